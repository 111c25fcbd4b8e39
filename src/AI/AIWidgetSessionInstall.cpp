// Installing a builder session's draft as a widget, applying it to the copy being changed, and undoing that.
#include "AI/AIWidgetSession.h"

#include "MCP/AIWidgetsFolder.h"
#include "MCP/MCPToolHost.h"
#include "MCP/WidgetApproval.h"
#include "Support/DocumentFile.h"
#include "Support/GLibPtr.h"
#include "Support/Text.h"
#include "Widgets/WidgetStore.h"

#include <glib.h>

#include <system_error>

namespace zembrio {

namespace fs = std::filesystem;

namespace {

// Shown by both installNew() and applyBuiltIn() when the user refuses consent: the folder has been
// copied by then, and neither of them removes it.
constexpr const char* notAdded
    = "Saved to your AI Widgets folder, but not added: it runs commands you didn't allow.";
// Covers two failures of applyBuiltIn(): the folder could not be copied, or the secret settings
// could not be.
constexpr const char* editedCopyFailed = "Couldn't save the edited copy.";

// The file's bytes as they are, for putting them back; none when it is not a regular file or cannot be read.
std::optional<std::string> readBytes(const fs::path& file)
{
    // With an error code the check gives false for a missing or unreachable path instead of
    // throwing.
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    GUniqueOutPtr<char> contents;
    gsize length = 0;
    if (!g_file_get_contents(file.c_str(), contents.out(), &length, nullptr))
        return std::nullopt;
    // Built from the length rather than up to the first zero byte, so a file with zero bytes in it
    // comes back whole.
    return std::string(contents.get(), length);
}

} // namespace

std::optional<Widget> AIWidgetSession::copyIntoAIFolder(
    const fs::path& source, const std::string& name, const std::string& entryName, const std::string& code)
{
    // The callback fills the new folder in two steps: the whole source folder is copied, so files
    // beside the entry file come along, then the entry file is overwritten with the given code.
    // Symbolic links are copied as links, not as what they point to.
    auto made
        = AIWidgetsFolder::add(m_services.store, name, entryName, [&](const fs::path& folder) -> Status {
              std::error_code error;
              fs::copy(source, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
              if (error || !fs::is_directory(folder))
                  return failure("The folder could not be copied.");
              // The staged file may already hold a newer version that was never checked: exactly the draft
              // goes.
              return writeFileAtomically(folder / entryName, code);
          });
    // A failed add and a widget that was not found afterwards both come back as none, so callers
    // can only report that saving failed.
    return made ? made.value() : std::nullopt;
}

// A draft with errors is ignored. If the store still finds the widget of an earlier install, that
// one is updated where it is and menuBar plays no part; otherwise a new folder is made.
void AIWidgetSession::install(MenuBar menuBar)
{
    if (!m_draft || !m_draft->errors.empty())
        return;
    // A copy, so the steps below work on one version even if m_draft is replaced meanwhile.
    auto draft = *m_draft;
    if (m_installedID) {
        if (auto installed = m_services.store.widget(*m_installedID))
            return updateInstalled(*installed, draft);
    }
    installNew(menuBar, draft);
}

// Saves first and asks afterwards: approve() needs the widget as the store lists it, and the
// widget is switched on only once the user agrees.
void AIWidgetSession::installNew(MenuBar menuBar, const Draft& draft)
{
    auto widget = copyIntoAIFolder(
        m_staging / "draft.widget", draft.name.value_or("AI Widget"), "index.jsx", draft.code);
    if (!widget) {
        addEntry(Entry::Kind::Error, "Couldn't save the widget.");
        return;
    }
    // The version is captured with the question, so the one recorded as applied is the one that
    // was copied, even when a newer draft exists by the time the answer comes. Capturing this
    // relies on approve() dropping answers for a session that is gone.
    approve(*widget, std::nullopt, [this, id = widget->id, menuBar, version = draft.version](bool approved) {
        if (!approved) {
            addEntry(Entry::Kind::Status, notAdded);
            // Remembered after a refusal too, so the next install() updates this widget instead of
            // making a second folder.
            setInstalledID(id);
            return;
        }
        m_services.store.updatePrefs(id, [menuBar](WidgetPrefs& prefs) {
            if (menuBar == MenuBar::Yes)
                prefs.menuBar = true;
            else
                prefs.enabled = true;
        });
        setInstalledID(id);
        setAppliedVersion(version);
        addEntry(Entry::Kind::Status,
            menuBar == MenuBar::Yes
                ? "Added to the menu bar."
                : "Added to your desktop. Drag it anywhere; right-click it for settings.");
    });
}

void AIWidgetSession::updateInstalled(const Widget& widget, const Draft& draft)
{
    auto file = m_services.store.root(widget) / widget.relativePath;
    // One lambda serves both paths below, at once or after consent. It holds its own copies of the
    // file path, code and version, because the answer may come after this call has returned.
    auto write = [this, widget, file, code = draft.code, version = draft.version] {
        if (!writeFileAtomically(file, code)) {
            addEntry(Entry::Kind::Error, "Couldn't save the widget.");
            return;
        }
        // The store's folder watcher sees the new text.
        setAppliedVersion(version);
        addEntry(Entry::Kind::Status, "Updated " + m_services.store.displayName(widget) + ".");
    };
    // The draft is compared with what the file holds now, not with the last draft installed, so
    // changes made to the file in between count.
    auto current = MCPToolHost::readWidgetFile(file);
    if (!WidgetApproval::reapprovalReason(current, draft.code, WidgetApproval::CommandsRule::WhenNew))
        return write();
    approve(widget, draft.code, [write](bool approved) {
        if (approved)
            write();
    });
}

void AIWidgetSession::apply()
{
    if (!m_mode.isEdit() || !m_draft || !m_draft->errors.empty())
        return;
    const auto& copy = *m_mode.edit;
    // A built-in widget's own file is left alone; its draft goes into a new folder instead.
    if (copy.widget.source == Widget::Source::Community)
        applyBuiltIn(copy, *m_draft);
    else
        applyInPlace(copy, *m_draft);
}

void AIWidgetSession::applyInPlace(const WidgetCopy& copy, const Draft& draft)
{
    const auto& widget = copy.widget;
    auto file = m_services.store.folder() / widget.relativePath;
    // The undo puts back the bytes as they were; the consent rule reads them as text.
    auto previous = readBytes(file).value_or(m_originalCode);
    auto write = [this, widget, file, previous, code = draft.code, version = draft.version] {
        if (auto written = writeFileAtomically(file, code, WriteFailure::ReasonOnly); !written) {
            addEntry(Entry::Kind::Error, "Couldn't save: " + written.error());
            return;
        }
        // Set only after the write succeeded, so a failed apply keeps the earlier undo. Each apply
        // replaces it: after versions 1 and 2 were applied in turn, undo brings back version 1.
        // The file is restored even if the session is gone; only the applied version needs the
        // session.
        setUndoAction([self = m_weakFactory.handle(), file, previous] {
            (void)writeFileAtomically(file, previous);
            if (auto* session = self.get())
                session->setAppliedVersion(std::nullopt);
        });
        addEntry(Entry::Kind::Status, "Applied to " + m_services.store.displayName(widget) + ".");
        setAppliedVersion(version);
    };
    // Asked wherever the copy is placed, the menu bar too.
    if (!WidgetApproval::reapprovalReason(
            validUTF8(previous), draft.code, WidgetApproval::CommandsRule::WhenNew))
        return write();
    approve(widget, draft.code, [write](bool approved) {
        if (approved)
            write();
    });
}

// The order is copy, consent, secrets, then preferences. Only placeEditedCopy() touches the
// built-in copy's preferences, so a refusal or failure before it leaves the built-in copy in
// place.
void AIWidgetSession::applyBuiltIn(const WidgetCopy& copy, const Draft& draft)
{
    auto& store = m_services.store;
    auto copyName = store.displayName(copy.widget) + " (edited)";
    auto staged = m_staging / m_entry;
    // The folder around the entry file is copied, not the whole staging folder: for the entry
    // "clock.widget/index.jsx" that is "clock.widget", with "index.jsx" as the entry name.
    auto edited = copyIntoAIFolder(staged.parent_path(), copyName, staged.filename().string(), draft.code);
    if (!edited) {
        addEntry(Entry::Kind::Error, editedCopyFailed);
        return;
    }
    approve(*edited, std::nullopt,
        [this, builtIn = copy.id, edited = *edited, copyName, version = draft.version](bool approved) {
            if (!approved) {
                addEntry(Entry::Kind::Status, notAdded);
                return;
            }
            // The secret settings live in the keyring under the copy's id: the edited copy gets its own
            // before it takes the preferences that point at them.
            m_services.store.copySecretSettings(builtIn, edited.id,
                [self = m_weakFactory.handle(), builtIn, edited, copyName, version](Status copied) {
                    // This answer comes from the store, outside the guard in approve(), so the
                    // session has to be looked up again.
                    auto* session = self.get();
                    if (!session)
                        return;
                    if (!copied) {
                        session->addEntry(Entry::Kind::Error, editedCopyFailed);
                        return;
                    }
                    session->placeEditedCopy(builtIn, edited, copyName, version);
                });
        });
}

void AIWidgetSession::placeEditedCopy(
    const std::string& builtIn, const Widget& edited, const std::string& copyName, int version)
{
    auto& store = m_services.store;
    // Read before the batch changes anything: these preferences go to the edited copy and are also
    // what the undo restores.
    auto old = store.prefs(builtIn);
    store.batchUpdate([&] {
        store.updatePrefs(edited.id, [&old](WidgetPrefs& prefs) {
            prefs = old;
            prefs.copyOf.reset();
        });
        store.updatePrefs(builtIn, [](WidgetPrefs& prefs) {
            prefs.enabled = false;
            prefs.menuBar = false;
        });
    });
    // Works without the session, since the store outlives it. The built-in copy gets its
    // preferences back before the edited copy is deleted.
    setUndoAction([self = m_weakFactory.handle(), store = &store, builtIn, edited, old] {
        store->updatePrefs(builtIn, [&old](WidgetPrefs& prefs) { prefs = old; });
        (void)store->deleteWidget(edited);
        if (auto* session = self.get())
            session->setAppliedVersion(std::nullopt);
    });
    addEntry(Entry::Kind::Status,
        "Built-in widgets aren't changed, so your edited copy \u201c" + copyName + "\u201d took its place.");
    setAppliedVersion(version);
}

void AIWidgetSession::undo()
{
    // Run from a copy, so the action and its captures stay alive even if m_undoAction is replaced
    // during the call.
    if (auto action = m_undoAction)
        action();
    setUndoAction({});
    addEntry(Entry::Kind::Status, "Undone: the widget is back to how it was.");
}

// Callers may capture this in done, because an answer that arrives after the session is gone is
// dropped here.
void AIWidgetSession::approve(
    const Widget& widget, const std::optional<std::string>& code, std::function<void(bool)> done)
{
    m_services.tools.approveShell(
        widget, code, [self = m_weakFactory.handle(), done = std::move(done)](bool approved) {
            if (self.get())
                done(approved);
        });
}

void AIWidgetSession::setInstalledID(std::optional<std::string> id)
{
    if (m_installedID == id)
        return;
    m_installedID = std::move(id);
    changed.emit(Change::Installed);
}

void AIWidgetSession::setAppliedVersion(std::optional<int> version)
{
    if (m_appliedVersion == version)
        return;
    m_appliedVersion = version;
    changed.emit(Change::Applied);
}

// Function objects cannot be compared with each other, so every call reports a change, clearing
// included.
void AIWidgetSession::setUndoAction(std::function<void()> action)
{
    m_undoAction = std::move(action);
    changed.emit(Change::Undo);
}

} // namespace zembrio

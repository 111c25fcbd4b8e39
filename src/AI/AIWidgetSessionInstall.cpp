// Installing a builder session's draft as a widget, applying it to the copy being changed, and undoing that.
#include "AI/AIWidgetSession.h"

#include "Gallery/WidgetImport.h"
#include "Gallery/WidgetInstaller.h"
#include "MCP/MCPToolHost.h"
#include "MCP/WidgetApproval.h"
#include "Support/DocumentFile.h"
#include "Widgets/WidgetDiscovery.h"
#include "Widgets/WidgetStore.h"

#include <fstream>
#include <system_error>

namespace zembrio {

namespace fs = std::filesystem;

namespace {

constexpr const char* aiWidgetsFolder = "AI Widgets";
constexpr const char* notAdded
    = "Saved to your AI Widgets folder, but not added: it runs commands you didn't allow.";

// The file's text, or none when it cannot be opened.
std::optional<std::string> readIfPossible(const fs::path& file)
{
    if (!std::ifstream(file, std::ios::binary))
        return std::nullopt;
    return MCPToolHost::readWidgetFile(file);
}

} // namespace

std::optional<Widget> AIWidgetSession::copyIntoAIFolder(
    const fs::path& source, const std::string& name, const std::string& entryName)
{
    auto& store = m_services.store;
    auto folder = store.folder() / aiWidgetsFolder;
    std::error_code error;
    fs::create_directories(folder, error);
    auto destination = WidgetInstaller::uniqueDestination(WidgetImport::slug(name) + ".widget", folder);
    auto id = WidgetDiscovery::widgetID(
        std::string(aiWidgetsFolder) + "/" + destination.filename().string() + "/" + entryName);
    // Off before the folder exists, so the store never shows it on the desktop when it finds it.
    store.updatePrefs(id, [](WidgetPrefs& prefs) { prefs.enabled = false; });
    error.clear();
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error || !fs::is_directory(destination))
        return std::nullopt;
    store.rescan();
    return store.widget(id);
}

void AIWidgetSession::install(MenuBar menuBar)
{
    if (!m_draft || !m_draft->errors.empty())
        return;
    auto draft = *m_draft;
    if (m_installedID) {
        if (auto installed = m_services.store.widget(*m_installedID))
            return updateInstalled(*installed, draft);
    }
    installNew(menuBar, draft);
}

void AIWidgetSession::installNew(MenuBar menuBar, const Draft& draft)
{
    auto widget = copyIntoAIFolder(m_staging / "draft.widget", draft.name.value_or("AI Widget"), "index.jsx");
    if (!widget) {
        addEntry(Entry::Kind::Error, "Couldn't save the widget.");
        return;
    }
    approve(*widget, std::nullopt, [this, id = widget->id, menuBar, version = draft.version](bool approved) {
        if (!approved) {
            addEntry(Entry::Kind::Status, notAdded);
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
    auto write = [this, widget, file, code = draft.code, version = draft.version] {
        if (!writeFileAtomically(file, code)) {
            addEntry(Entry::Kind::Error, "Couldn't save the widget.");
            return;
        }
        // The store's folder watcher sees the new text.
        setAppliedVersion(version);
        addEntry(Entry::Kind::Status, "Updated " + m_services.store.displayName(widget) + ".");
    };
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
    if (copy.widget.source == Widget::Source::Community)
        applyBuiltIn(copy, *m_draft);
    else
        applyInPlace(copy, *m_draft);
}

void AIWidgetSession::applyInPlace(const WidgetCopy& copy, const Draft& draft)
{
    const auto& widget = copy.widget;
    auto file = m_services.store.folder() / widget.relativePath;
    auto previous = readIfPossible(file).value_or(m_originalCode);
    auto write = [this, widget, file, previous, code = draft.code, version = draft.version] {
        if (auto written = writeFileAtomically(file, code); !written) {
            addEntry(Entry::Kind::Error, "Couldn't save: " + written.error());
            return;
        }
        setUndoAction([self = m_weakFactory.handle(), file, previous] {
            (void)writeFileAtomically(file, previous);
            if (auto* session = self.get())
                session->setAppliedVersion(std::nullopt);
        });
        addEntry(Entry::Kind::Status, "Applied to " + m_services.store.displayName(widget) + ".");
        setAppliedVersion(version);
    };
    // Asked wherever the copy is placed, the menu bar too.
    if (!WidgetApproval::reapprovalReason(previous, draft.code, WidgetApproval::CommandsRule::WhenNew))
        return write();
    approve(widget, draft.code, [write](bool approved) {
        if (approved)
            write();
    });
}

void AIWidgetSession::applyBuiltIn(const WidgetCopy& copy, const Draft& draft)
{
    auto& store = m_services.store;
    auto copyName = store.displayName(copy.widget) + " (edited)";
    auto staged = m_staging / m_entry;
    auto edited = copyIntoAIFolder(staged.parent_path(), copyName, staged.filename().string());
    if (!edited) {
        addEntry(Entry::Kind::Error, "Couldn't save the edited copy.");
        return;
    }
    approve(*edited, std::nullopt,
        [this, builtIn = copy.id, edited = *edited, copyName, version = draft.version](bool approved) {
            if (!approved) {
                addEntry(Entry::Kind::Status, notAdded);
                return;
            }
            auto& store = m_services.store;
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
            setUndoAction([self = m_weakFactory.handle(), store = &store, builtIn, edited, old] {
                store->updatePrefs(builtIn, [&old](WidgetPrefs& prefs) { prefs = old; });
                (void)store->deleteWidget(edited);
                if (auto* session = self.get())
                    session->setAppliedVersion(std::nullopt);
            });
            addEntry(Entry::Kind::Status,
                "Built-in widgets aren't changed, so your edited copy \u201c" + copyName
                    + "\u201d took its place.");
            setAppliedVersion(version);
        });
}

void AIWidgetSession::undo()
{
    if (auto action = m_undoAction)
        action();
    setUndoAction({});
    addEntry(Entry::Kind::Status, "Undone: the widget is back to how it was.");
}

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

void AIWidgetSession::setUndoAction(std::function<void()> action)
{
    m_undoAction = std::move(action);
    changed.emit(Change::Undo);
}

} // namespace zembrio

// A builder session's creation, its staging folder, the renders of its drafts and its end.
#include "AI/AIWidgetSession.h"

#include "Bridge/PreviewRenderer.h"
#include "MCP/MCPPreviews.h"
#include "MCP/MCPToolHost.h"
#include "Support/DocumentFile.h"
#include "Support/GLibPtr.h"
#include "Support/Text.h"
#include "Widgets/WidgetStore.h"

#include <glib.h>

#include <cctype>
#include <system_error>

namespace zembrio {

namespace fs = std::filesystem;

namespace {

// The folder part must match the one the constructor creates in the staging folder.
constexpr const char* createEntry = "draft.widget/index.jsx";
// So many of the commands a render saw are named in its report.
constexpr std::size_t reportedCommands = 6;

} // namespace

// The staging path is built from m_services and not from the parameter, which has been moved from
// by then; this needs m_services to be declared before m_staging. The random name gives each
// session a folder of its own.
AIWidgetSession::AIWidgetSession(Mode mode, AIWidgetSessionServices services)
    : m_mode(std::move(mode))
    , m_services(std::move(services))
    , m_staging(m_services.drafts / randomUUID())
{
    // Made without a client factory, the session answers every send with an error entry.
    if (!m_services.makeClient)
        m_services.makeClient = [](const AIEndpoint&) { return std::unique_ptr<AIModelClient>(); };
    if (!m_mode.isEdit()) {
        m_entry = createEntry;
        std::error_code ignored;
        // A failure is not reported here. If the draft cannot be written later, render says so in
        // its result.
        fs::create_directories(m_staging / "draft.widget", ignored);
        return;
    }
    // Has to run before the render is posted, since it sets the entry path and the original code
    // which that render uses.
    stageEdit(*m_mode.edit);
    // The first render shows the widget as it is, before anything has been asked; nothing holds it.
    m_services.queue.post([self = m_weakFactory.handle()] {
        // The session may be gone by the time the queue gets here, hence the handle. As the code
        // is the original, finishRender gives this draft version 0 when no other draft came first.
        if (auto* session = self.get())
            session->render(session->m_originalCode, [](MCPToolResult, Saved) {});
    });
}

// The staging folder stays on disk; removing it is the work of discard, which has to be called
// before the session is dropped.
AIWidgetSession::~AIWidgetSession() = default;

void AIWidgetSession::stageEdit(const WidgetCopy& copy)
{
    auto& store = m_services.store;
    const auto& widget = copy.widget;
    // relativePath is relative to the root of the widget's own source, so the root must be chosen
    // before the two are joined.
    auto root = widget.source == Widget::Source::Community ? store.communityFolder() : store.folder();
    auto file = root / widget.relativePath;
    auto folder = file.parent_path();
    std::error_code ignored;
    fs::create_directories(m_staging, ignored);
    // Only the folder that holds the file comes along: a widget of its own folder with its other files, or
    // every file beside a single-file widget in a subfolder.
    auto standardized = [](const fs::path& path) { return (path / "").lexically_normal(); };
    // A file directly in the root is copied alone, as copying its folder would bring every other
    // widget. The added empty part gives both paths a closing slash, so "/w" and "/w/" compare
    // equal. The comparison is on the text alone and resolves no links.
    if (standardized(folder) == standardized(root)) {
        m_entry = file.filename().string();
        fs::copy(file, m_staging / file.filename(), fs::copy_options::copy_symlinks, ignored);
    } else {
        // Only the last folder is kept in the entry: "clock.widget/index.jsx" stays as it is,
        // while "a/b/index.jsx" becomes "b/index.jsx", matching where the copy below puts it.
        m_entry = folder.filename().string() + "/" + file.filename().string();
        fs::copy(folder, m_staging / folder.filename(),
            fs::copy_options::recursive | fs::copy_options::copy_symlinks, ignored);
    }
    // Read from the installed file, not from the staged copy, so a failed copy does not affect it.
    // finishRender compares against this text to tell an unchanged widget from a first change.
    m_originalCode = MCPToolHost::readWidgetFile(file);
}

void AIWidgetSession::discard()
{
    // The run is ended and the flag raised before the folder goes, so that a render asked for
    // later returns at once instead of writing the draft again.
    cancelRun();
    m_discarded = true;
    std::error_code ignored;
    fs::remove_all(m_staging, ignored);
}

// Writes the code into the staging folder, has it rendered, and passes finishRender's report to
// `done`. The completion is not certain to run: it is dropped when the session has been discarded
// or is destroyed before the result arrives, so a caller must not depend on it for cleaning up.
void AIWidgetSession::render(const std::string& code, std::function<void(MCPToolResult, Saved)> done)
{
    // The atomic writer would make the removed folder again.
    if (m_discarded)
        return;
    auto& store = m_services.store;
    auto self = m_weakFactory.handle();
    if (auto written = writeFileAtomically(m_staging / m_entry, code, WriteFailure::ReasonOnly); !written) {
        auto result = MCPToolResult::error("Couldn't save the draft: " + written.error());
        // Posted instead of called directly, so `done` does not run inside render. The draft shown
        // so far stays as it was, because finishRender is not reached.
        m_services.queue.post([self, result = std::move(result), done = std::move(done)] {
            if (self.get())
                done(result, Saved::No);
        });
        return;
    }
    std::map<std::string, JSONValue> settings;
    auto theme = store.theme();
    // Only an installed widget has stored settings and possibly a theme of its own. A new one is
    // rendered with no settings and the general theme.
    if (m_mode.isEdit()) {
        // Secrets stay in the keyring: a preview gets the empty text for them.
        settings = store.resolvedSettings(m_mode.edit->id, WidgetStore::IncludeSecrets::No);
        theme = store.theme(m_mode.edit->id);
    }
    m_services.previews.render(m_staging, store.folder(), m_entry, settings, theme, PreviewAppearance::App,
        [self, code, done = std::move(done)](WidgetPreview preview) {
            // Saved::Yes says only that the code was written to the staging folder. Errors in the
            // widget itself travel in the result.
            if (auto* session = self.get())
                done(session->finishRender(code, preview), Saved::Yes);
        });
}

// Turns one preview into two things: the draft that the window shows, and a text report with the
// picture as the tool's result. The draft is set first, so it is already in place when render
// calls `done` with the report.
MCPToolResult AIWidgetSession::finishRender(const std::string& code, const WidgetPreview& preview)
{
    Draft next;
    next.code = code;
    if (preview.image)
        next.image = preview.image->png;
    if (preview.meta)
        next.name = preview.meta->name;
    next.errors = preview.errors;
    for (const auto& field : preview.settings)
        next.settings.push_back(field.label);
    next.commands = preview.attemptedCommands;
    // Editing starts at 0 for the untouched code and goes on with 1, 2 and so on; a first draft
    // that differs from the original starts at 1. Rendering the same code again still counts up,
    // so a version stands for one render, not for one text.
    next.version = m_draft ? m_draft->version + 1 : (code == m_originalCode ? 0 : 1);
    setDraft(std::move(next));

    std::vector<std::string> lines;
    const char* dash = "\u2013";
    // A name or size that meta leaves out is shown as a dash, so the line keeps its form: "meta:
    // name=Clock, size=–".
    if (preview.meta)
        lines.push_back("meta: name=" + preview.meta->name.value_or(dash)
            + ", size=" + preview.meta->size.value_or(dash));
    else
        lines.push_back("No `export const meta` found; add one with name, description, size and sdk: 1.");
    if (preview.settings.empty()) {
        lines.push_back("Settings: none. Put what people will want to change in `export const settings`.");
    } else {
        std::vector<std::string> items;
        for (const auto& field : preview.settings)
            items.push_back(field.key + " (" + field.typeDescription() + ")");
        lines.push_back("Settings: " + joined(items, ", "));
    }
    if (preview.errors.empty())
        lines.push_back("No errors.");
    else
        lines.push_back("Errors:\n" + joined(preview.errors, "\n\n"));
    if (!preview.attemptedCommands.empty()) {
        // The smaller count keeps the range inside the list: 2 commands are both named, and of 9
        // only the first 6. The draft above keeps them all.
        auto end = preview.attemptedCommands.begin()
            + static_cast<std::ptrdiff_t>(std::min(preview.attemptedCommands.size(), reportedCommands));
        lines.push_back("Shell commands it runs (the user must approve them): "
            + joined({ preview.attemptedCommands.begin(), end }, "; "));
    }
    for (auto& note : MCPToolHost::networkNotes(preview))
        lines.push_back(std::move(note));
    lines.push_back(preview.image ? screenshotAttached : "Nothing visible was rendered.");

    MCPToolResult result { joined(lines, "\n") };
    if (preview.image && !preview.image->png.empty())
        result.imagePNG = std::vector<std::uint8_t>(preview.image->png.begin(), preview.image->png.end());
    // Errors mark the result as failed, but the full report is still in its text and a picture may
    // still come with it.
    result.isError = !preview.errors.empty();
    return result;
}

// Returns the position at which finishEntry later finds the entry. It is taken after the signal,
// so a listener must not add an entry of its own while handling it, and it stays right only while
// earlier entries keep their places.
std::size_t AIWidgetSession::addEntry(Entry::Kind kind, std::string text, Entry::State state,
    std::optional<std::string> detail, std::string symbol)
{
    Entry entry;
    entry.id = randomUUID();
    entry.kind = kind;
    entry.text = std::move(text);
    entry.state = state;
    entry.detail = std::move(detail);
    entry.symbol = std::move(symbol);
    // Taken from the queue's clock, as is `finished` in finishEntry, so the two can be subtracted
    // to give the duration.
    entry.started = m_services.queue.now();
    m_entries.push_back(std::move(entry));
    changed.emit(Change::Entries);
    return m_entries.size() - 1;
}

void AIWidgetSession::finishEntry(std::size_t index, Entry::State state, std::optional<std::string> detail)
{
    // An index beyond the list is ignored without a signal, which covers entries that have gone in
    // the meantime.
    if (index >= m_entries.size())
        return;
    auto& entry = m_entries[index];
    entry.state = state;
    // Replaces the detail given at the start, so passing none clears it.
    entry.detail = std::move(detail);
    entry.finished = m_services.queue.now();
    changed.emit(Change::Entries);
}

void AIWidgetSession::setWorking(bool working)
{
    // This and the setters below signal only a real change, and only after storing it, so
    // listeners read the new value and setting the same one twice costs no redraw.
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    changed.emit(Change::Working);
}

void AIWidgetSession::setDraft(std::optional<Draft> draft)
{
    // The whole draft is compared, picture included. A draft from finishRender differs at least in
    // its version from the one before it, so each render is signalled.
    if (m_draft == draft)
        return;
    m_draft = std::move(draft);
    changed.emit(Change::Draft);
}

void AIWidgetSession::setMessages(std::vector<AIMessage> messages)
{
    // Compares the whole conversation, so the cost of this check grows with its length.
    if (m_messages == messages)
        return;
    m_messages = std::move(messages);
    changed.emit(Change::Messages);
}

void AIWidgetSession::setWithoutImages(bool without)
{
    if (m_withoutImages == without)
        return;
    m_withoutImages = without;
    changed.emit(Change::WithoutImages);
}

} // namespace zembrio

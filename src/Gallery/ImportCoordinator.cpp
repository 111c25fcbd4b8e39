// The import's road: staging and installing on the work queue, downloads through the downloader, the render
// through the previewer, and every result brought back to the main thread, where a result that a newer
// import overtook is dropped and its folders removed.
#include "Gallery/ImportCoordinator.h"

#include "Bridge/Downloader.h"
#include "Gallery/WorkingFolder.h"
#include "Support/GLibPtr.h"
#include "Support/Log.h"
#include "Widgets/Widget.h"
#include "Widgets/WidgetStore.h"

#include <glib.h>

#include <system_error>

namespace fs = std::filesystem;

namespace zembrio {

namespace {

// Links longer than this are no install links.
constexpr std::size_t maximumLinkLength = 64 * 1024;
// Compared with the decoded name's length in bytes, so 100 characters of three bytes each are
// already too long.
constexpr std::size_t maximumFileNameLength = 255;

// The percent-decoded text, or none when it has a bad escape or decodes to a NUL.
std::optional<std::string> unescaped(std::string_view text)
{
    // GLib needs NUL-terminated text, which a slice of a longer string is not.
    std::string copy(text);
    GUniquePtr<char> decoded(g_uri_unescape_string(copy.c_str(), nullptr));
    if (!decoded)
        return std::nullopt;
    return std::string(decoded.get());
}

void removeFolder(const fs::path& folder)
{
    // Clean-up only: a folder that is already gone or cannot be removed must not throw.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace

// The name in the rendered widget's meta wins. Before a render, or without such a name, a
// temporary Widget derives it from the entry path; with nothing staged it is the fixed word. The
// name can therefore change when the preview lands.
std::string Pending::name() const
{
    if (preview && preview->meta && preview->meta->name)
        return *preview->meta->name;
    if (!staged)
        return "Widget";
    Widget widget;
    widget.relativePath = staged->entryPath();
    return widget.name();
}

ImportCoordinator::ImportCoordinator(WidgetStore& store, ImportServices services)
    : m_store(store)
    , m_services(std::move(services))
{
}

ImportCoordinator::~ImportCoordinator()
{
    // Revoked first, so that work still under way finds no coordinator and cleans up its own
    // folder.
    m_weakFactory.revokeAll();
    // A folder being installed is left alone, because the job on the work queue still reads it.
    if (m_pending && m_pending->staged && m_pending->staged->root != m_installingRoot)
        removeFolder(m_pending->staged->root);
}

std::optional<std::string> ImportCoordinator::linkAddress(std::string_view link)
{
    if (link.size() > maximumLinkLength)
        return std::nullopt;
    auto question = link.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    auto query = link.substr(question + 1);
    // The query is split before it is decoded, so an escaped "&" stays part of its value:
    // "a=1&url=b%26c#top" loses "#top", splits into "a=1" and "url=b%26c", and the second value
    // decodes to "b&c".
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        auto ampersand = query.find('&');
        auto item = query.substr(0, ampersand);
        query = ampersand == std::string_view::npos ? std::string_view() : query.substr(ampersand + 1);
        auto equals = item.find('=');
        // The name is decoded too, so "%75rl" counts as "url"; a name that cannot be decoded is
        // skipped like any other item.
        auto name = unescaped(item.substr(0, equals));
        if (!name || *name != "url")
            continue;
        // Only the first "url" item counts, usable or not.
        if (equals == std::string_view::npos)
            return std::nullopt;
        // Cut at the first "=", so further ones belong to the value.
        auto value = unescaped(item.substr(equals + 1));
        if (!value || !Downloader::isWebAddress(*value))
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::string ImportCoordinator::downloadName(std::string_view address)
{
    std::string text(address);
    // The path stays encoded here, so that only real slashes separate its parts; the last part is
    // decoded afterwards.
    GUniquePtr<GUri> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED_PATH, nullptr));
    if (!uri)
        return fallbackFileName;
    std::string_view path = g_uri_get_path(uri.get());
    auto slash = path.rfind('/');
    auto last = unescaped(slash == std::string_view::npos ? path : path.substr(slash + 1));
    // importLink() appends this name to the download folder, so it has to be a single file name. A
    // path ending in "/" leaves an empty name, and "b%2Fc" decodes to "b/c"; both give the
    // fallback.
    if (!last || last->empty() || *last == "." || *last == ".." || last->find('/') != std::string::npos
        || last->find('\0') != std::string::npos || last->size() > maximumFileNameLength)
        return fallbackFileName;
    return *last;
}

void ImportCoordinator::importFile(const fs::path& file, RemoveAfterInstall remove)
{
    // Each file is recorded whatever the choice, but a repeat is refused only when the file is to
    // be removed after the install. Other files can be imported again.
    bool offeredBefore = !m_offered.insert(file.string()).second;
    if (offeredBefore && remove == RemoveAfterInstall::Yes)
        return;
    begin(file, remove, [file] { return WidgetImport::stage(file); });
}

void ImportCoordinator::importCode(std::string text)
{
    begin(std::nullopt, RemoveAfterInstall::No,
        [text = std::move(text)] { return WidgetImport::stageCode(text, std::nullopt); });
}

void ImportCoordinator::importLink(const std::string& link)
{
    // Raised before the link is checked, so that even an unusable link overtakes an import under
    // way, whose late result would otherwise replace the message shown here.
    auto generation = ++m_generation;
    auto address = linkAddress(link);
    if (!address) {
        show(Pending { .failure = noAddressText });
        return;
    }
    // The sheet shows the widget being fetched.
    show(Pending {});
    // A fresh private folder per download, so that nothing of another's name is ever in the way; it goes
    // once the file is staged, or with the last holder when the download is dropped.
    auto folder = WorkingFolder::make("zembrio-download-");
    if (!folder) {
        show(Pending { .failure = downloadFailedText + folder.error() });
        return;
    }
    auto download = std::make_shared<WorkingFolder>(std::move(folder).value());
    fs::path file = download->path() / downloadName(*address);
    Downloader::Request request { *address, Downloader::archiveLimit, file };
    m_services.downloader.download(std::move(request),
        [self = m_weakFactory.handle(), generation, download, file](Result<Downloader::Answer> answer) {
            auto* coordinator = self.get();
            if (!coordinator || generation != coordinator->m_generation)
                return;
            if (!answer) {
                coordinator->show(Pending { .failure = downloadFailedText + answer.error() });
                return;
            }
            // Whatever body came, an error page included, is staged; its content decides its kind.
            coordinator->begin(
                std::nullopt, RemoveAfterInstall::No, [file] { return WidgetImport::stage(file); }, download);
        });
}

// The common path of files, code and downloads: the stage function runs on the work queue, and its
// result is posted to staged() with the generation taken here. The queue is captured by itself, so
// the job can post without touching the coordinator.
void ImportCoordinator::begin(std::optional<fs::path> origin, RemoveAfterInstall remove, Stage stage,
    std::shared_ptr<void> keepUntilStaged)
{
    auto generation = ++m_generation;
    m_services.work.async(
        [self = m_weakFactory.handle(), &queue = m_services.queue, generation, origin = std::move(origin),
            remove, stage = std::move(stage), keep = std::move(keepUntilStaged)]() mutable {
            auto result = stage();
            // The download folder has to last until stage() has read the file, and no longer.
            keep.reset();
            Pending pending { .origin = std::move(origin), .removeOriginAfterInstall = remove };
            if (result)
                pending.staged = std::move(result).value();
            else
                pending.failure = result.error();
            queue.post([self, generation, pending = std::move(pending)]() mutable {
                if (auto* coordinator = self.get()) {
                    coordinator->staged(generation, std::move(pending));
                    return;
                }
                // With the coordinator gone nothing else knows this folder, so it is removed here.
                if (pending.staged)
                    removeFolder(pending.staged->root);
            });
        });
}

void ImportCoordinator::staged(std::uint64_t generation, Pending pending)
{
    // If this import began as generation 4 and another made it 5, the result is dropped, a failure
    // included, and its folder is removed on the work queue.
    if (generation != m_generation) {
        if (pending.staged) {
            m_services.work.async([root = pending.staged->root] { removeFolder(root); });
        }
        return;
    }
    // Read before the move, which leaves pending unusable; the render then takes its widget from
    // m_pending, where show() put it.
    bool rendering = pending.staged.has_value();
    show(std::move(pending));
    if (rendering)
        startRender(*m_pending->staged);
}

void ImportCoordinator::show(Pending pending)
{
    // Showing the same staging again must not delete the folder it still uses.
    bool sameStaging
        = m_pending && m_pending->staged && pending.staged && m_pending->staged->root == pending.staged->root;
    if (!sameStaging)
        discardPending();
    m_pending = std::move(pending);
    // Said in the log as well, for whoever reads it after the sheet is gone.
    if (m_pending->failure)
        logLine("Couldn't import the widget: ", *m_pending->failure);
    changed();
    // Made at the first show and reused by later imports until close(). By now m_pending is set,
    // so a new sheet finds its content.
    if (!m_sheet)
        m_sheet = m_services.makeSheet(*this);
    m_sheet->present();
}

void ImportCoordinator::startRender(const StagedWidget& staged)
{
    // Copied, because the staged widget lives in m_pending and may be replaced before the render
    // answers.
    fs::path root = staged.root;
    m_services.previews.render(root, staged.entryPath(), m_store.theme(),
        [self = m_weakFactory.handle(), root](WidgetPreview preview) {
            auto* coordinator = self.get();
            if (!coordinator)
                return;
            auto& pending = coordinator->m_pending;
            // A late render of an import that was installed, cancelled or replaced meanwhile is dropped.
            if (!pending || !pending->staged || pending->staged->root != root)
                return;
            pending->preview = std::move(preview);
            coordinator->changed();
        });
}

void ImportCoordinator::install()
{
    // One install at a time, even when a newer import is shown meanwhile.
    if (!m_pending || !m_pending->staged || m_installingRoot)
        return;
    // From here on discardPending() and the destructor spare this folder, until installed() clears
    // the mark.
    m_installingRoot = m_pending->staged->root;
    changed();
    // The job gets its own copy, since m_pending may be replaced or reset while it runs; it has no
    // use for the preview.
    Pending installing = *m_pending;
    installing.preview.reset();
    m_services.work.async(
        [self = m_weakFactory.handle(), &queue = m_services.queue, trash = m_services.moveToTrash,
            folder = m_store.folder(), installing = std::move(installing)]() mutable {
            auto result = WidgetImport::install(*installing.staged, folder);
            // The original goes to the Trash only after a successful install. A failure to move it
            // is ignored, as the widget is installed either way.
            if (result && installing.origin && installing.removeOriginAfterInstall == RemoveAfterInstall::Yes)
                (void)trash(*installing.origin);
            queue.post([self, installing = std::move(installing), result = std::move(result)]() mutable {
                if (auto* coordinator = self.get()) {
                    coordinator->installed(*installing.staged, std::move(result));
                    return;
                }
                if (!result)
                    removeFolder(installing.staged->root);
            });
        });
}

void ImportCoordinator::installed(const StagedWidget& staged, Result<fs::path> result)
{
    m_installingRoot.reset();
    // The user may have cancelled or started another import during the install, and that one's
    // sheet must not be closed or given this failure.
    bool current = m_pending && m_pending->staged && m_pending->staged->root == staged.root;
    if (!result) {
        logLine("Couldn't add the widget: ", result.error());
        // A current import keeps its staged folder along with the failure, so install() can be
        // called again. Otherwise discardPending() had spared the folder for the install, and it
        // has to go now.
        if (current)
            m_pending->failure = result.error();
        else
            m_services.work.async([root = staged.root] { removeFolder(root); });
        changed();
        return;
    }
    // Must come before the loop below, which finds the new widgets in the store's list.
    m_store.rescan();
    // "Imported/clock.widget": the installed folder with the widgets folder's path taken out.
    std::string relative = result->string();
    std::string prefix = m_store.folder().string() + "/";
    for (auto at = relative.find(prefix); at != std::string::npos; at = relative.find(prefix))
        relative.erase(at, prefix.size());
    // Every widget of the installed folder goes on the desktop, not only the first.
    for (const auto& widget : std::vector<Widget>(m_store.widgets())) {
        // The added slash keeps "Imported/clock.widget" from also matching a folder such as
        // "Imported/clock.widget2".
        if (widget.source == Widget::Source::User && widget.relativePath.starts_with(relative + "/"))
            m_store.updatePrefs(widget.id, [](WidgetPrefs& prefs) { prefs.enabled = true; });
    }
    if (current)
        close();
    else
        changed();
}

bool ImportCoordinator::installing() const
{
    // An empty m_installingRoot equals no path, so this is false when nothing is being installed,
    // and also while the install under way belongs to an import no longer shown.
    return m_pending && m_pending->staged && m_pending->staged->root == m_installingRoot;
}

void ImportCoordinator::cancel()
{
    // Goes first, because close() resets m_pending and with it the folder's path. An install
    // already under way is not stopped: it finishes, and its widgets still go on the desktop.
    discardPending();
    close();
}

void ImportCoordinator::discardPending()
{
    if (!m_pending || !m_pending->staged || m_pending->staged->root == m_installingRoot)
        return;
    m_services.work.async([root = m_pending->staged->root] { removeFolder(root); });
}

// Removes no folder itself: cancel() discards it beforehand, and installed() comes here only after
// a success.
void ImportCoordinator::close()
{
    // Work still under way for what was pending is dropped when it lands.
    ++m_generation;
    m_pending.reset();
    m_sheet.reset();
    // Signalled last, so that listeners find neither a pending import nor a sheet.
    changed();
}

} // namespace zembrio

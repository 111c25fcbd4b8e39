// The import coordinator over a real widget store and real files: staging and installs on a work queue the
// test runs, renders the test answers, a sheet that records what was done to it, and link downloads from a
// loopback server of the test's own.
#include "Bridge/Downloader.h"
#include "Bridge/LoopbackServer.h"
#include "Gallery/GalleryFixtures.h"
#include "Gallery/ImportCoordinator.h"
#include "Platform/Testing/InlineWorkQueue.h"
#include "Widgets/WidgetStoreTestSupport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// Takes ImportCoordinator through staging, rendering and installing, with the test deciding when
// each step runs. importFile and importCode put staging on m_work, and runWork runs it and
// delivers the results on the harness queue, which sets pending(), presents the sheet and asks for
// a render. answerRender supplies the preview, and install puts more work on m_work, so a runWork
// must follow it before the outcome is checked. Links first go through a real download, which is
// waited for with runUntil. SheetLog and m_trashed record the effects on the window and the Trash.
constexpr const char* clockCode
    = "export const meta = { name: \"Clock\" };\nexport const render = () => null;\n";
// Has no meta, so a widget made from it takes its folder name from the file.
constexpr const char* plainCode = "export const render = () => null;\n";

// Renders answered by the test, each with what it was asked.
class RecordingPreviewer final : public ImportPreviewer {
public:
    struct Render {
        fs::path root;
        std::string entry;
        WidgetTheme theme;
        Completion completion;
    };
    void render(const fs::path& root, const std::string& entry, WidgetTheme theme, Completion done) override
    {
        // The completion is kept and not called, so a render stays open until the test answers it.
        // This is what lets a test answer late, after a cancel or a replacement.
        renders.push_back({ root, entry, theme, std::move(done) });
    }
    std::vector<Render> renders;
};

// Kept outside the sheet because the counts are read after the sheet has been destroyed.
struct SheetLog {
    int made { 0 };
    int presented { 0 };
    int closed { 0 };
};

class RecordingSheet final : public InstallSheet {
public:
    explicit RecordingSheet(SheetLog& log)
        : m_log(log)
    {
        ++m_log.made;
    }
    // The coordinator closes a sheet by destroying it, so the destructor is where closing is
    // counted.
    ~RecordingSheet() override { ++m_log.closed; }
    void present() override { ++m_log.presented; }

private:
    SheetLog& m_log;
};

// Sets a meta even when there is no name, which keeps "meta without a name" apart from a default
// WidgetPreview, whose meta is left alone.
WidgetPreview previewNamed(std::optional<std::string> name)
{
    WidgetPreview preview;
    preview.meta = WidgetMeta {};
    preview.meta->name = std::move(name);
    return preview;
}

class ImportCoordinatorTest : public GalleryTest {
protected:
    ImportCoordinatorTest()
    {
        fs::create_directories(m_harness.widgetsFolder);
        // Must come before the coordinator is built, which takes a reference to the store.
        m_harness.make();
        m_coordinator = std::make_unique<ImportCoordinator>(*m_harness.store,
            ImportServices {
                .queue = m_harness.queue,
                .work = m_work,
                .downloader = m_downloader,
                .previews = m_previews,
                .makeSheet = [this](ImportCoordinator&) { return std::make_unique<RecordingSheet>(m_sheet); },
                .moveToTrash = [this](const fs::path& item) -> Status {
                    // Records the path and then really removes the item, so the widgets folder
                    // looks as it would after a move. fs::remove takes a file or an empty folder,
                    // which is enough for package files.
                    m_trashed.push_back(item);
                    fs::remove(item);
                    return {};
                },
            });
    }

    ImportCoordinator& coordinator() { return *m_coordinator; }
    WidgetStore& store() { return *m_harness.store; }
    const fs::path& widgets() const { return m_harness.widgetsFolder; }

    // Runs the work queue and what its results post, until neither has anything left.
    void runWork()
    {
        // Delivered results may queue further work, so the two queues are drained in turn until a
        // pass finds no work.
        while (m_work.runPending() > 0)
            m_harness.queue.advance(0);
        // Needed when no work was pending: the loop body has then not run, and results already
        // posted would stay undelivered.
        m_harness.queue.advance(0);
    }

    fs::path fileWith(const std::string& name, const std::string& text)
    {
        auto path = root() / name;
        writeText(path, text);
        return path;
    }

    // Answers the last render asked for.
    void answerRender(WidgetPreview preview)
    {
        ASSERT_FALSE(m_previews.renders.empty());
        // Copied, not moved out, so the recorded render stays whole and could be answered again.
        auto done = m_previews.renders.back().completion;
        done(std::move(preview));
    }

    // The staging and download folders left in the temporary folder.
    std::set<std::string> workingFolders() const
    {
        std::set<std::string> found;
        for (const auto& name : leftovers()) {
            // Folder names end in a varying part, so just the prefix is kept, less its final dash:
            // "zembrio-import-" is reported as "zembrio-import". Being a set, the result tells
            // which kinds remain and not how many of each.
            for (const char* prefix : { "zembrio-import-", "zembrio-download-", "zembrio-install-" }) {
                if (name.starts_with(prefix))
                    found.insert(std::string(prefix, std::string_view(prefix).size() - 1));
            }
        }
        return found;
    }

    bool enabled(const std::string& id) { return store().prefs(id).enabled; }

    StoreHarness m_harness;
    InlineWorkQueue m_work;
    Downloader m_downloader { m_harness.queue };
    RecordingPreviewer m_previews;
    SheetLog m_sheet;
    std::vector<fs::path> m_trashed;
    // Declared last and so destroyed first, while the store, queues, previewer and sheet log it
    // refers to still exist. A sheet that is still open writes to m_sheet as it goes.
    std::unique_ptr<ImportCoordinator> m_coordinator;
};

TEST(PendingTest, NameComesFromTheMetaThenTheStagedEntry)
{
    StagedWidget clock { "/tmp/x", "clock.widget", "index.jsx" };
    StagedWidget nested { "/tmp/x", "pack.widget", "weather/main.jsx" };
    struct Case {
        std::optional<StagedWidget> staged;
        std::optional<WidgetPreview> preview;
        std::string name;
    };
    // The meta's name wins whenever it is present, even if empty. Otherwise the name is made from
    // the staged folder without its extension, to which an entry not called index adds its own:
    // pack.widget with weather/main.jsx gives "pack / main". With neither, it is "Widget".
    const Case cases[] = {
        { std::nullopt, std::nullopt, "Widget" },
        { clock, std::nullopt, "clock" },
        { clock, WidgetPreview {}, "clock" },
        { clock, previewNamed(std::nullopt), "clock" },
        { clock, previewNamed("Big Clock"), "Big Clock" },
        { clock, previewNamed(""), "" },
        { std::nullopt, previewNamed("Named"), "Named" },
        { nested, std::nullopt, "pack / main" },
    };
    for (const auto& each : cases) {
        Pending pending { each.staged, each.preview };
        EXPECT_EQ(pending.name(), each.name);
    }
}

TEST(ImportLinkTest, OnlyTheFirstUrlItemWithAWebAddressCounts)
{
    struct Case {
        std::string link;
        std::optional<std::string> address;
    };
    // The first url item decides alone: ftp followed by http gives nothing, and http followed by
    // ftp gives the http address. The value is percent-decoded, and its scheme is matched without
    // regard to case but returned as written. A zero byte, a broken escape or an empty host
    // rejects the link. A "#" ends the link's own query, so "#fragment" never becomes part of the
    // address.
    const Case cases[] = {
        { "zembrio://install?url=https://example.com/clock.zbwidget", "https://example.com/clock.zbwidget" },
        { "zembrio://install?url=HTTP%3A%2F%2Fexample.com%2Fa%3Fb%3D1", "HTTP://example.com/a?b=1" },
        { "zembrio://install?name=x&url=http://h/w&url=ftp://h/w", "http://h/w" },
        { "zembrio://install?url=ftp://example.com/clock.zbwidget", std::nullopt },
        { "zembrio://install?url=file:///etc/passwd", std::nullopt },
        { "zembrio://install?url=javascript:alert(1)", std::nullopt },
        { "zembrio://install?url=ftp://h/w&url=http://h/w", std::nullopt },
        { "zembrio://install?url", std::nullopt },
        { "zembrio://install?url=", std::nullopt },
        { "zembrio://install?link=http://h/w", std::nullopt },
        { "zembrio://install", std::nullopt },
        { "zembrio://install?url=http://h/%00", std::nullopt },
        { "zembrio://install?url=http%3A%2F%2Fh%2F%00", std::nullopt },
        { "zembrio://install?url=http%ZZ", std::nullopt },
        { "zembrio://install?url=http:///nohost", std::nullopt },
        { "zembrio://install?url=https://h/a#fragment", "https://h/a" },
    };
    for (const auto& each : cases)
        EXPECT_EQ(ImportCoordinator::linkAddress(each.link), each.address) << each.link;
}

TEST(ImportLinkTest, TheDownloadKeepsOnlyAPlainLastPathComponent)
{
    struct Case {
        std::string address;
        std::string name;
    };
    // The query is dropped and the last component decoded before it is judged, so "%2E%2E" is
    // treated as ".." and "a%2F..%2F..%2Fetc" as holding slashes. These, an empty component and a
    // zero byte give the fixed name. So does a length of 256, while 255 characters are still kept.
    const Case cases[] = {
        { "https://example.com/widgets/clock.zbwidget", "clock.zbwidget" },
        { "https://example.com/widgets/my%20clock.zbwidget?x=1", "my clock.zbwidget" },
        { "https://example.com", "widget.zbwidget" },
        { "https://example.com/", "widget.zbwidget" },
        { "https://example.com/widgets/", "widget.zbwidget" },
        { "https://example.com/.", "widget.zbwidget" },
        { "https://example.com/..", "widget.zbwidget" },
        { "https://example.com/%2E%2E", "widget.zbwidget" },
        { "https://example.com/a%2F..%2F..%2Fetc", "widget.zbwidget" },
        { "https://example.com/evil%00.zbwidget", "widget.zbwidget" },
        { "https://example.com/" + std::string(256, 'a'), "widget.zbwidget" },
        { "https://example.com/" + std::string(255, 'a'), std::string(255, 'a') },
    };
    for (const auto& each : cases)
        EXPECT_EQ(ImportCoordinator::downloadName(each.address), each.name) << each.address;
}

TEST_F(ImportCoordinatorTest, AFileIsStagedOffTheMainThreadRenderedAndInstalledSwitchedOn)
{
    auto file = fileWith("clock.zbwidget", clockCode);
    coordinator().importFile(file, ImportRouter::RemoveAfterInstall::No);
    // Nothing is read on the main thread: the sheet waits for the staging.
    EXPECT_FALSE(coordinator().pending());
    // No sheet exists yet either: it is made when the staging result is delivered, not when the
    // import is asked for.
    EXPECT_EQ(m_sheet.made, 0);
    runWork();
    ASSERT_TRUE(coordinator().pending() && coordinator().pending()->staged);
    EXPECT_EQ(coordinator().pending()->origin, file);
    EXPECT_EQ(m_sheet.made, 1);
    EXPECT_EQ(m_sheet.presented, 1);
    ASSERT_EQ(m_previews.renders.size(), 1u);
    // The render reads the staged copy and not the opened file. The entry is relative to the
    // staging root, and its folder is named after the file: clock.zbwidget becomes clock.widget.
    EXPECT_EQ(m_previews.renders[0].root, coordinator().pending()->staged->root);
    EXPECT_EQ(m_previews.renders[0].entry, "clock.widget/index.jsx");
    EXPECT_EQ(m_previews.renders[0].theme, store().theme());

    // Adding before the render is allowed by the coordinator; the sheet holds its button back.
    answerRender(previewNamed("Clock"));
    EXPECT_EQ(coordinator().pending()->name(), "Clock");
    // Switched off under the id the widget will get, so the check after the install shows that
    // installing switches it on. The id is the path below the widgets folder with its separators
    // and dots turned into dashes.
    store().updatePrefs("Imported-clock-widget-index-jsx", [](WidgetPrefs& prefs) { prefs.enabled = false; });
    coordinator().install();
    // True from the call until the queued work has run and reported back.
    EXPECT_TRUE(coordinator().installing());
    runWork();
    EXPECT_FALSE(coordinator().pending());
    EXPECT_EQ(m_sheet.closed, 1);
    EXPECT_TRUE(fs::exists(widgets() / "Imported" / "clock.widget" / "index.jsx"));
    EXPECT_TRUE(enabled("Imported-clock-widget-index-jsx"));
    EXPECT_TRUE(fs::exists(file)) << "an opened file stays where it is";
    EXPECT_TRUE(m_trashed.empty());
    // The staging folder must be gone once its widget is installed.
    EXPECT_EQ(workingFolders(), std::set<std::string> {});
}

TEST_F(ImportCoordinatorTest, APackageFileOfTheWidgetsFolderIsOfferedOnceAndTrashedAfterItsInstall)
{
    auto package = widgets() / "gift.zbwidget";
    writeText(package, plainCode);
    // Yes stands for a package found in the widgets folder, which is to be trashed once installed
    // and is not offered a second time.
    coordinator().importFile(package, ImportRouter::RemoveAfterInstall::Yes);
    runWork();
    ASSERT_TRUE(coordinator().pending());
    coordinator().cancel();
    runWork();
    EXPECT_TRUE(fs::exists(package)) << "a cancelled package file stays";
    // Cancelling does not make the file new again: this second offer is ignored, no sheet is made,
    // and pending() stays empty.
    coordinator().importFile(package, ImportRouter::RemoveAfterInstall::Yes);
    runWork();
    EXPECT_FALSE(coordinator().pending()) << "offered once per run";
    EXPECT_EQ(m_sheet.made, 1);

    // Opened with the app, the same file is shown each time; installed, it stays.
    coordinator().importFile(package, ImportRouter::RemoveAfterInstall::No);
    runWork();
    ASSERT_TRUE(coordinator().pending());
    coordinator().install();
    runWork();
    // What happens to the file depends on the import that was installed. That was the one with No,
    // so the earlier offers with Yes do not lead to its removal.
    EXPECT_TRUE(fs::exists(package));

    // A second file is needed, as the first has already been offered in this run and would be
    // ignored.
    auto another = widgets() / "other.zbwidget";
    writeText(another, plainCode);
    coordinator().importFile(another, ImportRouter::RemoveAfterInstall::Yes);
    runWork();
    coordinator().install();
    runWork();
    EXPECT_EQ(m_trashed, std::vector<fs::path> { another });
    EXPECT_TRUE(fs::exists(widgets() / "Imported" / "other.widget"));
}

TEST_F(ImportCoordinatorTest, TheNextImportReplacesThePendingOneAndRemovesItsStaging)
{
    coordinator().importFile(fileWith("one.zbwidget", plainCode), ImportRouter::RemoveAfterInstall::No);
    runWork();
    // Copied, because the next import replaces the pending value this path comes from.
    auto firstRoot = coordinator().pending()->staged->root;
    coordinator().importFile(fileWith("two.zbwidget", plainCode), ImportRouter::RemoveAfterInstall::No);
    runWork();
    EXPECT_EQ(coordinator().pending()->staged->folderName, "two.widget");
    EXPECT_FALSE(fs::exists(firstRoot));
    EXPECT_EQ(m_sheet.made, 1) << "the same window shows the next import";
    EXPECT_EQ(m_sheet.presented, 2);

    // The first render lands late and is dropped.
    ASSERT_EQ(m_previews.renders.size(), 2u);
    // Called directly, since answerRender answers the latest render. The first belongs to an
    // import that is no longer pending, so its preview must not appear on the second.
    m_previews.renders[0].completion(previewNamed("Late"));
    EXPECT_FALSE(coordinator().pending()->preview);
    // The staging of the import on show is still needed and must remain.
    EXPECT_EQ(workingFolders(), std::set<std::string> { "zembrio-import" });
}

TEST_F(ImportCoordinatorTest, AStagingOvertakenByANewerImportIsDroppedAndRemoved)
{
    coordinator().importFile(fileWith("slow.zbwidget", plainCode), ImportRouter::RemoveAfterInstall::No);
    // Asked for before any work has run, so both stagings are queued and the first is out of date
    // by the time its result arrives.
    coordinator().importCode("```jsx\nexport const render = () => 1;\n```");
    runWork();
    ASSERT_TRUE(coordinator().pending() && coordinator().pending()->staged);
    // Pasted code has no file name, and this one has no meta, so the folder gets the general name.
    // It has no origin for the same reason.
    EXPECT_EQ(coordinator().pending()->staged->folderName, "widget.widget");
    EXPECT_FALSE(coordinator().pending()->origin);
    // One render for two stagings: the overtaken one is dropped before a preview is asked for.
    EXPECT_EQ(m_previews.renders.size(), 1u);
    EXPECT_EQ(workingFolders(), std::set<std::string> { "zembrio-import" });
}

TEST_F(ImportCoordinatorTest, CancelWhileRenderingClosesAtOnceAndDropsTheRender)
{
    coordinator().importFile(fileWith("clock.zbwidget", clockCode), ImportRouter::RemoveAfterInstall::No);
    runWork();
    coordinator().cancel();
    // No runWork is needed here: cancel clears the pending import and closes the sheet within the
    // call.
    EXPECT_FALSE(coordinator().pending());
    EXPECT_EQ(m_sheet.closed, 1);
    // The completion can still be called after the cancel. It must neither bring the import back
    // nor touch the closed sheet.
    answerRender(previewNamed("Clock"));
    runWork();
    EXPECT_FALSE(coordinator().pending());
    EXPECT_FALSE(fs::exists(widgets() / "Imported"));
    EXPECT_EQ(workingFolders(), std::set<std::string> {});

    // The next import gets a new window.
    coordinator().importFile(fileWith("clock.zbwidget", clockCode), ImportRouter::RemoveAfterInstall::No);
    runWork();
    // Contrast with replacing a pending import, where the open sheet is used again and the count
    // stays at 1.
    EXPECT_EQ(m_sheet.made, 2);
}

TEST_F(ImportCoordinatorTest, StagingFailuresAreShownWithNothingStaged)
{
    struct Case {
        std::string contents;
        std::string failure;
    };
    // The last text is given an explicit length because it holds a zero byte, at which a plain
    // literal would end.
    const Case cases[] = {
        { "   \n", WidgetImport::emptyText },
        { "<html>Not found</html>", WidgetImport::notAWidgetText },
        { std::string("\xff\xfe\x00", 3), WidgetImport::notTextOrZipText },
    };
    for (const auto& each : cases) {
        coordinator().importFile(
            fileWith("bad.zbwidget", each.contents), ImportRouter::RemoveAfterInstall::No);
        runWork();
        ASSERT_TRUE(coordinator().pending());
        EXPECT_FALSE(coordinator().pending()->staged);
        EXPECT_EQ(coordinator().pending()->failure, each.failure);
        // With nothing staged, install must leave the failure on show and not close the sheet as
        // if it had succeeded.
        coordinator().install();
        runWork();
        EXPECT_TRUE(coordinator().pending()) << "nothing to install";
    }
    // A staging that failed has nothing to render, so the previewer is not asked.
    EXPECT_TRUE(m_previews.renders.empty());
}

TEST_F(ImportCoordinatorTest, AFailedInstallKeepsTheSheetAndCanBeTriedAgain)
{
    // A plain file takes the name of the folder that installs go into, so the folder cannot be
    // created and the install fails.
    writeText(widgets() / "Imported", "a file where the folder should be");
    coordinator().importFile(fileWith("clock.zbwidget", clockCode), ImportRouter::RemoveAfterInstall::No);
    runWork();
    answerRender(previewNamed("Clock"));
    coordinator().install();
    runWork();
    ASSERT_TRUE(coordinator().pending());
    ASSERT_TRUE(coordinator().pending()->failure);
    EXPECT_NE(coordinator().pending()->failure->find("Imported"), std::string::npos);
    // The preview survives the failure, so the sheet still has everything needed for another try.
    EXPECT_TRUE(coordinator().pending()->preview);
    EXPECT_EQ(m_sheet.closed, 0);

    fs::remove(widgets() / "Imported");
    // Retries with the same staged widget and no new import, so a failed install must not remove
    // its staging.
    coordinator().install();
    runWork();
    EXPECT_FALSE(coordinator().pending());
    EXPECT_TRUE(fs::exists(widgets() / "Imported" / "clock.widget" / "index.jsx"));
}

TEST_F(ImportCoordinatorTest, EveryWidgetOfAnInstalledZipIsSwitchedOn)
{
    // lib/util.js is a helper and not a widget: it is installed with the folder but not listed,
    // hence two widgets below.
    auto zip = zipOf("pair.zip",
        { file("pair.widget/index.jsx", plainCode), file("pair.widget/second.jsx", plainCode),
            file("pair.widget/lib/util.js", "export const x = 1;") });
    coordinator().importFile(zip, ImportRouter::RemoveAfterInstall::No);
    runWork();
    ASSERT_TRUE(coordinator().pending() && coordinator().pending()->staged);
    answerRender(WidgetPreview {});
    coordinator().install();
    runWork();
    std::vector<std::string> installed;
    for (const auto& widget : store().widgets()) {
        if (widget.relativePath.starts_with("Imported/pair.widget/")) {
            installed.push_back(widget.id);
            EXPECT_TRUE(enabled(widget.id)) << widget.id;
        }
    }
    // Without this count the loop would also pass if it had matched no widget at all.
    EXPECT_EQ(installed.size(), 2u);
}

TEST_F(ImportCoordinatorTest, ALinkDownloadsIntoAPrivateFolderThatGoesOnceStaged)
{
    std::vector<std::string> targets;
    // The 404 carries an HTML page. The failure expected for it is that of the staging, so the
    // body is downloaded and judged by its content.
    LoopbackServer server([&](const LoopbackServer::Request& request) {
        if (request.target == "/missing.zbwidget")
            return LoopbackServer::Response { 404, {}, "<html>Not found</html>" };
        return LoopbackServer::Response { 200, {}, clockCode };
    });
    struct Case {
        std::string path;
        std::optional<std::string> folderName; // none: the failure below
        std::string failure;
    };
    // An address without a usable file name is saved as "widget.zbwidget", and the folder then
    // takes its name from the meta "Clock". The escaped "../" path ends the same way, which is why
    // it too gives clock.widget.
    const Case cases[] = {
        { "/dl/clock.zbwidget", "clock.widget", "" },
        { "/", "clock.widget", "" }, // named by its meta, the file being "widget.zbwidget"
        { "/dl/..%2F..%2Fescape.zbwidget", "clock.widget", "" },
        { "/missing.zbwidget", std::nullopt, WidgetImport::notAWidgetText },
    };
    for (const auto& each : cases) {
        coordinator().importLink("zembrio://install?url=" + server.url(each.path));
        // Unlike a file import, a link is pending at once, with neither staged nor failure set, so
        // the sheet has something to show during the download.
        ASSERT_TRUE(coordinator().pending());
        EXPECT_FALSE(coordinator().pending()->staged || coordinator().pending()->failure)
            << "getting the widget";
        // The download ends in its own time and only then queues the staging, so runWork is called
        // on every round of the wait.
        ASSERT_TRUE(runUntil(m_harness.queue, [&] {
            runWork();
            return coordinator().pending()
                && (coordinator().pending()->staged || coordinator().pending()->failure);
        }));
        const auto& pending = *coordinator().pending();
        if (each.folderName) {
            ASSERT_TRUE(pending.staged) << each.path;
            EXPECT_EQ(pending.staged->folderName, *each.folderName);
            EXPECT_FALSE(pending.origin);
        } else {
            EXPECT_EQ(pending.failure, each.failure);
        }
        EXPECT_EQ(workingFolders().count("zembrio-download"), 0u) << each.path;
        // The file name in the escaped path must not turn up outside the download's own folder.
        EXPECT_FALSE(fs::exists(temporary() / "escape.zbwidget"));
    }
    EXPECT_EQ(server.count("/dl/clock.zbwidget"), 1u);
}

TEST_F(ImportCoordinatorTest, ALinkWithAnotherSchemeSendsNoRequest)
{
    // A real server at a real port, so a request sent by mistake would be counted and not just
    // fail unseen.
    LoopbackServer server([](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, {}, clockCode };
    });
    for (std::string link :
        { "zembrio://install?url=ftp://127.0.0.1:" + std::to_string(server.port()) + "/c.zbwidget",
            std::string("zembrio://install"), std::string("zembrio://install?url=") }) {
        coordinator().importLink(link);
        runWork();
        ASSERT_TRUE(coordinator().pending());
        EXPECT_EQ(coordinator().pending()->failure, std::string(ImportCoordinator::noAddressText));
        EXPECT_FALSE(coordinator().pending()->staged);
    }
    // Lets anything scheduled for later run before the connections are counted.
    m_harness.queue.advance(1);
    EXPECT_EQ(server.connectionCount(), 0u);
    EXPECT_EQ(workingFolders(), std::set<std::string> {});
}

TEST_F(ImportCoordinatorTest, AFailedDownloadSaysSo)
{
    coordinator().importLink("zembrio://install?url=http://127.0.0.1:1/clock.zbwidget");
    // pending() can be read without a check because importLink sets it during the call.
    ASSERT_TRUE(runUntil(m_harness.queue, [&] { return coordinator().pending()->failure.has_value(); }));
    // Only the beginning is compared, as the text may go on with the reason for the failure.
    EXPECT_TRUE(coordinator().pending()->failure->starts_with(ImportCoordinator::downloadFailedText));
    EXPECT_EQ(workingFolders(), std::set<std::string> {});
}

TEST_F(ImportCoordinatorTest, ADownloadOvertakenByAFileImportIsDropped)
{
    // Keeps the download open until the file import has been staged, which fixes the order of the
    // two.
    Gate gate;
    LoopbackServer server([&](const LoopbackServer::Request&) {
        gate.wait();
        return LoopbackServer::Response { 200, {}, clockCode };
    });
    coordinator().importLink("zembrio://install?url=" + server.url("/clock.zbwidget"));
    coordinator().importFile(fileWith("other.zbwidget", plainCode), ImportRouter::RemoveAfterInstall::No);
    runWork();
    gate.open();
    ASSERT_TRUE(runUntil(m_harness.queue, [&] { return server.count("/clock.zbwidget") == 1; }));
    // Gives the outdated download time to be delivered, so the next check would notice if it
    // replaced the file import.
    m_harness.queue.advance(0.5);
    runWork();
    EXPECT_EQ(coordinator().pending()->staged->folderName, "other.widget");
    // The dropped download's folder may go a little later than its result, so its removal is
    // waited for.
    ASSERT_TRUE(runUntil(m_harness.queue, [&] { return workingFolders().count("zembrio-download") == 0; }));
}

} // namespace
} // namespace zembrio::testing

// Staging and the source-text tests: the tables of code extraction, slugs, shell, network and file use,
// declared hosts and meta names; staging text, files told apart by content and zips; installing into
// "Imported"; and no staging folder left after a success or a failure.
#include "Gallery/WidgetImport.h"
#include "GalleryFixtures.h"

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// Tests that touch the disk use this fixture; the source-text tests above them need no folders and
// use plain TEST.
class WidgetImportTest : public GalleryTest {
protected:
    fs::path widgets() const { return root() / "widgets"; }
};

// The closing fence follows the body directly, so callers that want it on its own line must end
// the body with a newline.
std::string fenced(const std::string& tag, const std::string& body)
{
    return "```" + tag + "\n" + body + "```";
}

TEST(WidgetImportText, ExtractsTheLongestFencedBlock)
{
    // With their newlines the blocks are 120 and 300 characters long. The longer one wins although
    // it comes second and has no language tag; the prose around it is dropped and its final
    // newline is kept.
    std::string shorter(119, 'a');
    std::string longer(299, 'b');
    EXPECT_EQ(WidgetImport::extractCode("Here you go:\n" + fenced("jsx", shorter + "\n") + "\nand\n"
                  + fenced("", longer + "\n") + "\nEnjoy."),
        longer + "\n");
    // Both bodies are six characters long, and on a tie the first block is kept.
    EXPECT_EQ(WidgetImport::extractCode(fenced("js", "first\n") + fenced("js", "other\n")), "first\n");
    // Counted in user-perceived characters: three flags beat five ASCII letters' bytes.
    EXPECT_EQ(
        WidgetImport::extractCode(fenced("", "abcd\n") + fenced("", "🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷\n")), "🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷🇫🇷\n");
    // Without a line break after the opening fence, without a closing fence, or without any fence,
    // there is no block to take and the text comes back unchanged.
    for (const std::string& whole : { std::string("```jsx export default 1```"),
             std::string("```jsx\nexport default 1\nnever closed"), std::string("plain text") })
        EXPECT_EQ(WidgetImport::extractCode(whole), whole);
}

TEST(WidgetImportText, TellsWidgetsApart)
{
    // The export keyword is required, so a bare "const render" doesn't count, and the name must
    // match as a whole word, which rules out "renderer".
    const std::pair<std::string, bool> cases[] = {
        { "export const render = () => null", true },
        { "export function render() {}", true },
        { "export let command = 'date'", true },
        { "export default function App() {}", true },
        { "const render = () => null", false },
        { "export const renderer = 1", false },
        { "", false },
    };
    for (const auto& [code, widget] : cases)
        EXPECT_EQ(WidgetImport::looksLikeWidget(code), widget) << code;
}

TEST(WidgetImportText, Slugs)
{
    // Letters are lowered, and runs of other characters, accented letters included, become one
    // hyphen that is trimmed at the ends: "ÉTÉ 2026" gives "t-2026". The cut to 40 characters
    // comes after the trimming, so 39 letters followed by " b" keep a hyphen at the end. A name
    // with nothing usable, such as "!!!", becomes "widget".
    const std::pair<std::string, std::string> cases[] = {
        { "My Clock.widget", "my-clock" },
        { "Café Menu", "caf-menu" },
        { "!!!", "widget" },
        { "", "widget" },
        { std::string(60, 'x'), std::string(40, 'x') },
        { "--Weather  Today--", "weather-today" },
        { std::string(39, 'a') + " b", std::string(39, 'a') + "-" },
        { "ÉTÉ 2026", "t-2026" },
    };
    for (const auto& [name, slug] : cases)
        EXPECT_EQ(WidgetImport::slug(name), slug) << name;
}

TEST(WidgetImportText, ShellNetworkAndFileUse)
{
    struct Case {
        std::string code;
        bool shell, network, files;
    };
    // All three checks run on each snippet, so a row also fails when a second check matches by
    // mistake. Shell use is matched broadly: "run" counts as a call, a property key, a quoted name
    // or a bare word. Names that merely contain a searched word, such as "rerun", "prefetchURL" or
    // "files.listing", must not match, while spaces before a bracket or around a dot make no
    // difference.
    const Case cases[] = {
        { "run('ls')", true, false, false },
        { "export const command = `date`", true, false, false },
        { "useCommand (\"uptime\")", true, false, false },
        { "await run as", true, false, false },
        { "{ run: doIt }", true, false, false },
        { "api['run']()", true, false, false },
        { "window.webkit.messageHandlers.x", true, false, false },
        { "postMessage({})", true, false, false },
        { "eval(code)", true, false, false },
        { "new Function('x')", true, false, false },
        { "rerun(1); prune(2); running: 3", false, false, false },
        { "useFetch(url)", false, true, false },
        { "fetchURL (u)", false, true, false },
        { "prefetchURL(u)", false, false, false },
        { "useFolder('~')", false, false, true },
        { "openPath(p); ", false, false, true },
        { "revealPath(p)", false, false, true },
        { "files . list(p)", false, false, true },
        { "files.listing", false, false, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WidgetImport::usesShell(c.code), c.shell) << c.code;
        EXPECT_EQ(WidgetImport::usesNetwork(c.code), c.network) << c.code;
        EXPECT_EQ(WidgetImport::usesFiles(c.code), c.files) << c.code;
    }
}

TEST(WidgetImportText, DeclaredHosts)
{
    using Hosts = std::vector<std::string>;
    EXPECT_EQ(WidgetImport::declaredHosts(
                  "meta = { network: [\"API.Example.COM\", 'https://data.example.org:8443/v1'] }"),
        (Hosts { "api.example.com", "data.example.org" }));
    // Blank entries are dropped and the list ends with the first network array, so "c.io" is not
    // included. Backticks quote a host as well as the other two marks do.
    EXPECT_EQ(WidgetImport::declaredHosts("network: [`a.io`, 'b.io/x', \" \"]; network: ['c.io']"),
        (Hosts { "a.io", "b.io" }));
    EXPECT_EQ(WidgetImport::declaredHosts("const x = 1"), Hosts {});
    // Unquoted identifiers have no value that can be read from the text, so they yield no hosts.
    EXPECT_EQ(WidgetImport::declaredHosts("network: [host, other]"), Hosts {});
    EXPECT_EQ(WidgetImport::declaredHosts("subnetwork: ['a.io']"), Hosts {});
}

TEST(WidgetImportText, MetaNames)
{
    // A name may have 60 characters but not 61, must stay on one line and must close with the
    // quote mark that opened it. "filename" is passed over for the real "name" key. A name 402
    // spaces after the brace is too far away to be found, and one outside meta is ignored.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        { "export const meta = { name: \"Weather Today\" }", "Weather Today" },
        { "meta={size:'small',name:`Clock`}", "Clock" },
        { "meta = { filename: \"a\", name: \"Clock\" }", "Clock" },
        { "meta = { name: \"" + std::string(60, 'n') + "\" }", std::string(60, 'n') },
        { "meta = { name: \"" + std::string(61, 'n') + "\" }", std::nullopt },
        { "meta = { name: \"two\nlines\" }", std::nullopt },
        { "meta = { name: \"mixed' }", std::nullopt },
        { "meta = { " + std::string(401, ' ') + "name: \"Far\" }", std::nullopt },
        { "const name = \"x\"", std::nullopt },
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(WidgetImport::metaName(code), name) << code;
}

TEST_F(WidgetImportTest, StagesTextUnderItsMetaNameAndInstallsIntoImported)
{
    std::string code
        = "export const meta = { name: \"Weather Today\" };\nexport const render = () => null;\n";
    // With nullopt as the name, the folder name comes from the code itself: "Weather Today"
    // becomes the slug "weather-today" plus ".widget".
    auto staged = WidgetImport::stageCode("Sure!\n```jsx\n" + code + "```\n", std::nullopt);
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(staged->folderName, "weather-today.widget");
    EXPECT_EQ(staged->entryPath(), "weather-today.widget/index.jsx");
    EXPECT_EQ(staged->source, code);
    EXPECT_FALSE(staged->usesShell);
    EXPECT_EQ(contentsOf(staged->folder() / "index.jsx"), code);
    EXPECT_TRUE(staged->root.filename().string().starts_with("zembrio-import-"));
    EXPECT_EQ(staged->root.parent_path(), temporary());

    // The plain name and number 2 are both taken, so install has to go on to 3. The number goes
    // before the extension, which keeps the folder a ".widget".
    fs::create_directories(widgets() / "Imported/weather-today.widget");
    fs::create_directories(widgets() / "Imported/weather-today 2.widget");
    auto installed = WidgetImport::install(*staged, widgets());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, widgets() / "Imported/weather-today 3.widget");
    EXPECT_EQ(contentsOf(*installed / "index.jsx"), code);
    // Nothing was discarded here, so a successful install must itself leave no staging folder
    // behind.
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WidgetImportTest, TextFailuresLeaveNoStagingFolder)
{
    // The block holds nothing but white space. That gets its own message, different from the one
    // for text that has code but isn't a widget.
    auto empty = WidgetImport::stageCode("```\n   \n```", std::nullopt);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "There's no widget code to import.");
    auto notAWidget = WidgetImport::stageCode("const render = () => null", std::nullopt);
    ASSERT_FALSE(notAWidget);
    EXPECT_EQ(notAWidget.error(), WidgetImport::notAWidgetText);
    auto named = WidgetImport::stageCode("export default 1", std::string());
    ASSERT_TRUE(named);
    EXPECT_EQ(named->folderName, "widget.widget");
    // A successful staging keeps its folder until it is installed or discarded. It has to go
    // before leftovers() is checked, so that what remains could come from the two failures alone.
    WidgetImport::discard(*named);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WidgetImportTest, FilesAreToldApartByContent)
{
    // The extensions mislead on purpose: this one is a real zip without a .zip name, and
    // "notes.zip" is plain text. The index file lies at the top of the archive, so the folder is
    // named after the archive.
    writeZip(root() / "clock.zbwidget", { file("index.jsx", "export default 1"), file("README.md") });
    writeText(root() / "notes.zip", "export default function Notes() {}");
    // A 61-character meta name is one too long to be accepted, so the name falls back to the
    // file's own, giving "long-name".
    writeText(root() / "Long Name.jsx",
        "export const meta = { name: \"" + std::string(61, 'n') + "\" };\nexport default 1");
    // In UTF-8 a 0xe9 byte must be followed by two continuation bytes, and another 0xe9 isn't one,
    // so the file is neither text nor a zip.
    writeText(root() / "latin1.jsx", "export default \xe9\xe9");

    auto zip = WidgetImport::stage(root() / "clock.zbwidget");
    ASSERT_TRUE(zip) << zip.error();
    EXPECT_EQ(zip->folderName, "clock.widget");
    EXPECT_EQ(zip->entry, "index.jsx");
    auto text = WidgetImport::stage(root() / "notes.zip");
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text->folderName, "notes.widget");
    auto fallback = WidgetImport::stage(root() / "Long Name.jsx");
    ASSERT_TRUE(fallback) << fallback.error();
    EXPECT_EQ(fallback->folderName, "long-name.widget");
    auto binary = WidgetImport::stage(root() / "latin1.jsx");
    ASSERT_FALSE(binary);
    EXPECT_EQ(binary.error(), "The file isn't text or a zip.");
    auto missing = WidgetImport::stage(root() / "missing.jsx");
    EXPECT_FALSE(missing);
    // The loop goes over pointers so that the results aren't copied into the list. The two failed
    // results are left out because they hold no value to discard.
    for (const auto* staged : { &zip, &text, &fallback })
        WidgetImport::discard(staged->value());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WidgetImportTest, StagesZipsByTheInstallersRules)
{
    // The __MACOSX and .DS_Store entries are ignored, which leaves Clock.widget as the single top
    // folder. Its name is kept as it is, capital included, and the fallback name "whatever" goes
    // unused.
    auto named
        = WidgetImport::stageZip(zipOf("a.zip",
                                     { file("__MACOSX/._Clock.widget"), file(".DS_Store"),
                                         file("Clock.widget/parts/util.jsx", "export const x = 1; run('ls')"),
                                         file("Clock.widget/index.jsx", "export default 1") }),
            "whatever");
    ASSERT_TRUE(named) << named.error();
    EXPECT_EQ(named->folderName, "Clock.widget");
    EXPECT_EQ(named->entry, "index.jsx");
    EXPECT_EQ(named->source, "export default 1");
    EXPECT_TRUE(named->usesShell); // the second file runs a command
    EXPECT_TRUE(fs::is_directory(named->root / "unpacked"));

    // A lone folder without the extension gets it added, so "x" becomes "x.widget". With no
    // index.jsx present, a.jsx is chosen although b.jsx comes first in the archive.
    auto nested = WidgetImport::stageZip(
        zipOf("b.zip", { file("x/b.jsx", "export default 2"), file("x/a.jsx", "export default 1") }), "B");
    ASSERT_TRUE(nested) << nested.error();
    EXPECT_EQ(nested->folderName, "x.widget");
    EXPECT_EQ(nested->entry, "a.jsx");

    WidgetImport::discard(*named);
    WidgetImport::discard(*nested);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WidgetImportTest, ZipFailuresLeaveNoStagingFolder)
{
    // Both entries are of the ignored kind, so the archive counts as empty even though it unpacks.
    auto empty = WidgetImport::stageZip(zipOf("e.zip", { file("__MACOSX/._x"), file(".hidden") }), "e");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "The download didn't contain any files.");
    // The archive does contain a file, but a .coffee file can't serve as the entry, so the error
    // is the not-a-widget text rather than the one about missing files.
    auto legacy = WidgetImport::stageZip(zipOf("l.zip", { file("clock.coffee", "command: 'date'") }), "l");
    ASSERT_FALSE(legacy);
    EXPECT_EQ(legacy.error(), WidgetImport::notAWidgetText);
    // The path "../x" climbs out of the folder being unpacked. That one entry fails the whole
    // import, although index.jsx alone would be a valid widget. Just the start of the message is
    // compared, which leaves the detail after it free to change.
    auto hostile = WidgetImport::stageZip(
        zipOf("h.zip", { file("index.jsx", "export default 1"), file("../x") }), "h");
    ASSERT_FALSE(hostile);
    EXPECT_TRUE(hostile.error().starts_with("Couldn't unpack the widget. ")) << hostile.error();
    // The text begins with the letters a zip file starts with, but no archive follows. Staging
    // must fail and still clean up after itself.
    writeText(root() / "junk.zbwidget", "PK but no zip");
    EXPECT_FALSE(WidgetImport::stage(root() / "junk.zbwidget"));
    EXPECT_FALSE(fs::exists(root() / "x"));
    EXPECT_TRUE(leftovers().empty());
}

} // namespace
} // namespace zembrio::testing

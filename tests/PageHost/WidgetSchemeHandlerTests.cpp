// The scheme handler's routes, file resolution and content types, asked directly (the engine's own URL
// parser never lets some of these addresses through, so they are tried here as text).
#include "PageHostFixtures.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// Checks WidgetSchemeHandler in layers: fileURL turns an address into a path or nothing, mimeType
// turns a file name into a content type, and answer combines status, headers and body into one
// response. The first three tests run tables of cases, each under SCOPED_TRACE so that a failure
// names its address or file. The last one changes a root between requests to the same handler.
// SchemeFixture supplies the folders, and the answers are compared directly, with no main loop to
// run.
TEST(WidgetSchemeHandlerTest, ResolvesFilesOnlyInsideTheirRoot)
{
    struct Case {
        const char* url;
        std::optional<std::string> expected; // relative to the fixture's root
    };
    // Query and fragment are dropped and percent escapes decoded before the file is looked up. A
    // ".." that stays inside the root is accepted: folder/../Clock.jsx gives widgets/Clock.jsx.
    // The widgets-evil case shows why comparing the start of the text is not enough, since that
    // folder's path also begins with the path of widgets. In widgets//etc/hostname the rest starts
    // with a slash, and joining an absolute path to a root with std::filesystem would discard the
    // root.
    const Case cases[] = {
        { "zembrio://app/widgets/Clock.jsx", "widgets/Clock.jsx" },
        { "zembrio://app/widgets/Clock.jsx?v=3#top", "widgets/Clock.jsx" },
        { "zembrio://app/widgets/My%20Tools/cpu%20meter.jsx", "widgets/My Tools/cpu meter.jsx" },
        { "zembrio://app/widgets/folder/../Clock.jsx", "widgets/Clock.jsx" },
        { "zembrio://app/widgets/link-in.jsx", "widgets/link-in.jsx" },
        { "zembrio://app/community/Weather.widget/index.jsx", "community/Weather.widget/index.jsx" },
        { "zembrio://app/runtime/index.html", "runtime/index.html" },
        { "zembrio://app/runtime/sub/inner.js", std::nullopt },
        { "zembrio://app/runtime/", std::nullopt },
        { "zembrio://app/runtime/escape.txt", std::nullopt },
        { "zembrio://app/runtime/..", std::nullopt },
        { "zembrio://app/widgets/", std::nullopt },
        { "zembrio://app/widgets/folder", std::nullopt },
        { "zembrio://app/widgets/missing.jsx", std::nullopt },
        { "zembrio://app/widgets/../outside/secret.txt", std::nullopt },
        { "zembrio://app/widgets/%2e%2e/outside/secret.txt", std::nullopt },
        { "zembrio://app/widgets/%2E%2E%2Foutside%2Fsecret.txt", std::nullopt },
        { "zembrio://app/widgets/folder/..%2f..%2foutside/secret.txt", std::nullopt },
        { "zembrio://app/widgets/%2e%2e/widgets-evil/x.jsx", std::nullopt },
        { "zembrio://app/widgets//etc/hostname", std::nullopt },
        { "zembrio://app/widgets/link-out.txt", std::nullopt },
        { "zembrio://app/widgets/linked-folder/secret.txt", std::nullopt },
        { "zembrio://app/Clock.jsx", std::nullopt },
        { "zembrio://app/unknown/Clock.jsx", std::nullopt },
        { "zembrio://other/widgets/Clock.jsx", std::nullopt },
        { "https://app/widgets/Clock.jsx", std::nullopt },
        { "not a url", std::nullopt },
    };
    SchemeFixture fixture;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        std::optional<std::filesystem::path> file
            = WidgetSchemeHandler::fileURL(testCase.url, fixture.roots(), fixture.runtimeFolder());
        if (!testCase.expected) {
            EXPECT_EQ(file, std::nullopt);
            continue;
        }
        // Stops the whole test when no path came back, because the next line dereferences it.
        ASSERT_TRUE(file);
        // The comparison works on the text of the paths and resolves no links, so the result must
        // be spelled under the fixture's root exactly as the table has it.
        EXPECT_EQ(file->lexically_relative(fixture.root()), *testCase.expected);
    }
}

TEST(WidgetSchemeHandlerTest, ContentTypesFollowTheExtension)
{
    struct Case {
        const char* file;
        const char* expected;
    };
    // APP.JS shows that the case of the extension does not matter, and .jsx and .coffee count as
    // JavaScript. An unknown extension and a name without one both fall back to
    // application/octet-stream.
    const Case cases[] = {
        { "Clock.jsx", "text/javascript; charset=utf-8" },
        { "APP.JS", "text/javascript; charset=utf-8" },
        { "module.mjs", "text/javascript; charset=utf-8" },
        { "old.coffee", "text/javascript; charset=utf-8" },
        { "data.json", "application/json; charset=utf-8" },
        { "style.css", "text/css; charset=utf-8" },
        { "index.html", "text/html; charset=utf-8" },
        { "logo.png", "image/png" },
        { "photo.jpeg", "image/jpeg" },
        { "notes.txt", "text/plain; charset=utf-8" },
        { "font.woff2", "font/woff2" },
        { "archive.zembrio-unknown", "application/octet-stream" },
        { "Makefile", "application/octet-stream" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.file);
        EXPECT_EQ(WidgetSchemeHandler::mimeType(testCase.file), testCase.expected);
    }
}

TEST(WidgetSchemeHandlerTest, EachRouteAnswersWithItsStatusAndHeaders)
{
    struct Case {
        const char* url;
        int status;
        const char* contentType;
        const char* cacheControl;
        const char* body;
    };
    // An empty file is still found: empty.json gives 200 with an empty body, unlike missing.jsx.
    // The picture routes keep their own content type and cache time even with a 404, so photos
    // answers image/jpeg with max-age=86400 and artwork max-age=3600. The host is checked before
    // the route: photos under "other" gets the plain 404 with no-store. The address
    // fileicon.pngs/more still gets the answer of the fileicon.png route.
    const Case cases[] = {
        { "zembrio://app/widgets/Clock.jsx", 200, "text/javascript; charset=utf-8", "no-store",
            "export const meta = { name: \"Clock\" };\n" },
        { "zembrio://app/widgets/empty.json", 200, "application/json; charset=utf-8", "no-store", "" },
        { "zembrio://app/runtime/app.js", 200, "text/javascript; charset=utf-8", "no-store",
            "export const answer = 42;\n" },
        { "zembrio://app/widgets/missing.jsx", 404, "text/plain", "no-store", "" },
        { "zembrio://app/widgets/folder", 404, "text/plain", "no-store", "" },
        { "zembrio://app/photos/ABC~L0~001?size=256", 404, "image/jpeg", "max-age=86400", "" },
        { "zembrio://app/userimage?path=/tmp/a.png", 404, "text/plain; charset=utf-8", "no-store", "" },
        { "zembrio://app/symbol/star.fill.png?size=32", 404, "image/png", "max-age=86400", "" },
        { "zembrio://app/appicon/org.gnome.Nautilus.png", 404, "image/png", "max-age=86400", "" },
        { "zembrio://app/fileicon.png?path=~", 404, "image/png", "max-age=86400", "" },
        { "zembrio://app/fileicon.pngs/more", 404, "image/png", "max-age=86400", "" },
        { "zembrio://app/nowplaying/artwork/7", 404, "image/jpeg", "max-age=3600", "" },
        { "zembrio://app/capture/preview.jpg?t=12", 404, "image/jpeg", "no-store", "" },
        { "zembrio://other/photos/x", 404, "text/plain", "no-store", "" },
        { "zembrio://other/widgets/Clock.jsx", 404, "text/plain", "no-store", "" },
    };
    SchemeFixture fixture;
    // The callback refers to the fixture, which therefore has to be declared first and outlive the
    // handler.
    WidgetSchemeHandler handler([&] { return fixture.roots(); }, fixture.runtimeFolder());
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        EXPECT_EQ(handler.answer(testCase.url),
            (SchemeResponse { testCase.status, testCase.contentType, testCase.cacheControl, testCase.body }));
    }
}

TEST(WidgetSchemeHandlerTest, FoldersAreAskedForOnEveryRequest)
{
    SchemeFixture fixture;
    // Captured by reference below, so that assigning to it later changes what the handler's
    // callback returns.
    std::filesystem::path widgets = fixture.root() / "widgets";
    WidgetSchemeHandler handler(
        [&] { return widgets; }, [&] { return fixture.root() / "community"; }, fixture.runtimeFolder());
    // Both roots answer before the switch, so the 404 further down can be put down to the changed
    // folder.
    EXPECT_EQ(handler.answer("zembrio://app/widgets/Clock.jsx").status, 200);
    EXPECT_EQ(handler.answer("zembrio://app/community/Weather.widget/index.jsx").status, 200);

    widgets = fixture.root() / "widgets-evil";
    EXPECT_EQ(handler.answer("zembrio://app/widgets/Clock.jsx").status, 404);
    // The same handler now finds a file in the new root, which shows that the 404 above came from
    // looking there and not from a handler that had stopped answering.
    EXPECT_EQ(handler.answer("zembrio://app/widgets/x.jsx").body, "evil\n");
}

} // namespace
} // namespace zembrio::testing

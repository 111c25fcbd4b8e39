// The scheme handler behind the real web view: the fixture runtime page is loaded from the scheme and
// fetches each route, so statuses, header fields and bodies are what the engine hands the page.
#include "PageHostFixtures.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// Fetches addresses from inside a loaded page and compares the answers with the fixture's files.
// The fixture, the handler and the page are made once and shared by the suite's tests. A test
// calls fetchFromPage, whose script runs in the page; the request comes back through answerScheme
// to the handler, and the script returns what it saw as Json. The page has to be loaded first,
// since relative addresses are resolved against it.
class SchemePageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_fixture = std::make_unique<SchemeFixture>();
        // The widgets and community folders are passed as functions that read s_fixture when
        // called, so the fixture has to outlive the handler's last request.
        s_handler = std::make_unique<WidgetSchemeHandler>([] { return s_fixture->root() / "widgets"; },
            [] { return s_fixture->root() / "community"; }, s_fixture->runtimeFolder());
        s_page = std::make_unique<TestPage>();
        // Set before the load, because TestPage answers 404 to scheme requests while answerScheme
        // is empty.
        s_page->answerScheme = servedBy(*s_handler);
        ASSERT_TRUE(s_page->loadAndWait("zembrio://app/runtime/index.html"));
    }
    static void TearDownTestSuite()
    {
        // Taken down in reverse order, so the page goes before the handler that answers it, and
        // the handler before its folders.
        s_page.reset();
        s_handler.reset();
        s_fixture.reset();
    }

    // What the page sees when it fetches the address.
    static Result<Json> fetchFromPage(const std::string& url)
    {
        // The body is read once, as bytes. The size is counted on those, because decoding replaces
        // bytes that are not UTF-8 and can change the length.
        return s_page->run(R"(
            const response = await fetch(url);
            const bytes = new Uint8Array(await response.arrayBuffer());
            return {
                status: response.status,
                headers: [...response.headers.keys()],
                contentType: response.headers.get("content-type"),
                cacheControl: response.headers.get("cache-control"),
                size: bytes.length,
                text: new TextDecoder().decode(bytes),
            };)",
            { { "url", url } });
    }

    static std::unique_ptr<SchemeFixture> s_fixture;
    static std::unique_ptr<WidgetSchemeHandler> s_handler;
    static std::unique_ptr<TestPage> s_page;
};

std::unique_ptr<SchemeFixture> SchemePageTest::s_fixture;
std::unique_ptr<WidgetSchemeHandler> SchemePageTest::s_handler;
std::unique_ptr<TestPage> SchemePageTest::s_page;

TEST_F(SchemePageTest, ThePageIsTheRuntimeFileServedFromTheScheme)
{
    Result<Json> title = s_page->run("return [document.title, location.href]");
    ASSERT_TRUE(title.ok()) << title.error();
    EXPECT_EQ(title.value(), Json({ "runtime", "zembrio://app/runtime/index.html" }));
}

TEST_F(SchemePageTest, FetchedRoutesGiveTheirStatusHeadersAndBody)
{
    struct Case {
        const char* url; // relative to the page
        int status;
        const char* contentType;
        const char* cacheControl;
        std::string text;
    };
    // "style.css" becomes /runtime/style.css. URL parsing takes %2e%2e for a parent step, so that
    // address is already /outside/secret.txt when it is requested. sub/inner.js and link-out.txt
    // exist on disk and still give 404. The picture routes at the end also give 404, as this
    // handler was built without picture services, but they keep their own content type and cache
    // time.
    const Case cases[] = {
        { "/runtime/app.js", 200, "text/javascript; charset=utf-8", "no-store",
            "export const answer = 42;\n" },
        { "style.css", 200, "text/css; charset=utf-8", "no-store", "body { margin: 0 }\n" },
        { "/widgets/Clock.jsx", 200, "text/javascript; charset=utf-8", "no-store",
            "export const meta = { name: \"Clock\" };\n" },
        { "/widgets/My%20Tools/cpu%20meter.jsx", 200, "text/javascript; charset=utf-8", "no-store",
            "export default () => null;\n" },
        { "/widgets/notes.txt", 200, "text/plain; charset=utf-8", "no-store", "notes\n" },
        { "/community/Weather.widget/index.jsx", 200, "text/javascript; charset=utf-8", "no-store",
            "export const meta = {};\n" },
        { "/widgets/missing.jsx", 404, "text/plain", "no-store", "" },
        { "/widgets/folder", 404, "text/plain", "no-store", "" },
        { "/runtime/sub/inner.js", 404, "text/plain", "no-store", "" },
        { "/widgets/%2e%2e/outside/secret.txt", 404, "text/plain", "no-store", "" },
        { "/widgets/link-out.txt", 404, "text/plain", "no-store", "" },
        { "/photos/ABC~L0~001?size=256", 404, "image/jpeg", "max-age=86400", "" },
        { "/userimage", 404, "text/plain; charset=utf-8", "no-store", "" },
        { "/symbol/star.png?size=32&weight=bold", 404, "image/png", "max-age=86400", "" },
        { "/nowplaying/artwork/7", 404, "image/jpeg", "max-age=3600", "" },
        { "/capture/preview.jpg?t=1", 404, "image/jpeg", "no-store", "" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        Result<Json> seen = fetchFromPage(testCase.url);
        ASSERT_TRUE(seen.ok()) << seen.error();
        EXPECT_EQ(seen->at("status"), testCase.status);
        // The whole list is compared, so an extra field fails the case. Headers iterates in name
        // order, hence cache-control first.
        EXPECT_EQ(seen->at("headers"), Json({ "cache-control", "content-type" }));
        EXPECT_EQ(seen->at("contentType"), testCase.contentType);
        EXPECT_EQ(seen->at("cacheControl"), testCase.cacheControl);
        EXPECT_EQ(seen->at("text"), testCase.text);
    }
}

TEST_F(SchemePageTest, BinaryFilesArriveWhole)
{
    Result<Json> seen = fetchFromPage("/widgets/assets/logo.png");
    ASSERT_TRUE(seen.ok()) << seen.error();
    EXPECT_EQ(seen->at("status"), 200);
    EXPECT_EQ(seen->at("contentType"), "image/png");
    // Counts the NUL and the byte after it; a body cut at the NUL would give 8.
    EXPECT_EQ(seen->at("size"), 10);
}

} // namespace
} // namespace zembrio::testing

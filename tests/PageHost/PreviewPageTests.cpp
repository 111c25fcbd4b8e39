// Preview pages in the real web process: drawn offscreen at the preview size, cut to the rectangle asked for,
// loading nothing from the network whatever they try, keeping nothing that a later preview could find, and
// telling when their process ends or their messages reach nobody any more.
#include "Bridge/LoopbackServer.h"
#include "PagePictures.h"
#include "Platform/Linux/WebKitPreviewPages.h"
#include "TestPage.h"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

const std::string pageURL = "zembrio://app/runtime/index.html?preview=1";

// A preview page serving one document for every scheme request, with what it sent back.
struct Preview {
    std::vector<Json> messages; // the bodies posted, parsed
    int processEnds { 0 };
    std::unique_ptr<PreviewPage> page;

    bool waitForMessage(const std::string& type)
    {
        return waitUntil([&] {
            return std::any_of(messages.begin(), messages.end(),
                [&](const Json& message) { return message.value("type", "") == type; });
        });
    }

    // The call's answer, or a text saying why there is none, which no expected answer equals.
    Json run(const std::string& script)
    {
        std::optional<Result<Json>> answer;
        page->page().callAsyncFunction(
            script, Json::object(), [&](Result<Json> result) { answer = std::move(result); });
        if (!waitUntil([&] { return answer.has_value(); }))
            return "The call was never answered.";
        if (!*answer)
            return "The call failed: " + answer->error();
        return **answer;
    }

    // None when the snapshot was never answered; otherwise its answer.
    std::optional<std::optional<PagePicture>> snapshot(const ScreenRect& rect)
    {
        std::optional<std::optional<PagePicture>> answer;
        page->page().snapshot(rect, [&](std::optional<PagePicture> picture) { answer = std::move(picture); });
        waitUntil([&] { return answer.has_value(); });
        return answer;
    }
};

// Every message is answered with "heard"; every navigation is allowed, so that only the offline rule stands
// between the page and the network.
std::unique_ptr<Preview> makePreview(PreviewPages& pages, std::string html)
{
    auto preview = std::make_unique<Preview>();
    PreviewPage::Handlers handlers;
    handlers.receive = [target = preview.get()](PageMessage message) {
        message.reply(PageReply::withValue("heard"));
        if (auto body = parseJson(message.body))
            target->messages.push_back(std::move(*body));
    };
    handlers.answer = servingHTML(std::move(html));
    handlers.decide = [](const NavigationAction&) { return NavigationDecision::Allow; };
    handlers.processEnded = [target = preview.get()] { ++target->processEnds; };
    preview->page = pages.make(PreviewAppearance::App, std::move(handlers));
    return preview;
}

// A box at 100, 50 of 200 × 100 points on nothing; it says "drawn" once a frame has been drawn.
const std::string boxPage = R"(<!doctype html>
<style>
    html, body { margin: 0; background: transparent; }
    #box { position: absolute; left: 100px; top: 50px; width: 200px; height: 100px; background: rgb(32, 160, 96); }
</style>
<div id="box"></div>
<script>
    addEventListener("load", () => requestAnimationFrame(() => requestAnimationFrame(() =>
        window.__zembrioPost(JSON.stringify({ type: "drawn", width: innerWidth, height: innerHeight })))));
</script>)";

TEST(PreviewPageTest, IsDrawnOffscreenAtThePreviewSizeAndCutToTheRectangle)
{
    WebKitPreviewPages pages;
    auto preview = makePreview(pages, boxPage);
    preview->page->orderIn();
    preview->page->page().load(pageURL);
    ASSERT_TRUE(preview->waitForMessage("drawn"));
    EXPECT_EQ(preview->messages.back().value("width", 0), 900);
    EXPECT_EQ(preview->messages.back().value("height", 0), 700);

    // The box and 10 points of nothing around it.
    auto answer = preview->snapshot({ 90, 40, 220, 120 });
    ASSERT_TRUE(answer && *answer) << "no picture of the box";
    const PagePicture& picture = **answer;
    EXPECT_EQ(picture.width, 220);
    EXPECT_EQ(picture.height, 120);
    auto decoded = decodePNG(picture.png);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(gdk_pixbuf_get_width(decoded.get()), 220);
    ASSERT_EQ(gdk_pixbuf_get_height(decoded.get()), 120);
    Pixel box { 32, 160, 96, 255 };
    for (auto [x, y] : { std::pair { 10, 10 }, { 110, 60 }, { 209, 109 } })
        EXPECT_EQ(pixelAt(decoded.get(), x, y), box) << "at " << x << ", " << y;
    for (auto [x, y] : { std::pair { 0, 0 }, { 9, 60 }, { 110, 9 }, { 210, 110 }, { 219, 119 } })
        EXPECT_EQ(pixelAt(decoded.get(), x, y).alpha, 0) << "at " << x << ", " << y;

    // Rectangles reaching out of the view keep the part inside; none of it inside, or no area, gives none.
    struct Case {
        ScreenRect rect;
        std::optional<std::pair<int, int>> size;
        std::optional<std::pair<int, int>> inBox; // a pixel of the picture that the box covers
    };
    for (const Case& test : std::vector<Case> {
             { { 850, 650, 100, 100 }, std::pair { 50, 50 } },
             { { -10, -20, 130, 90 }, std::pair { 120, 70 }, std::pair { 110, 60 } },
             { { -100, -100, 2000, 2000 }, std::pair { 900, 700 }, std::pair { 299, 149 } },
             { { 900, 0, 10, 10 }, std::nullopt },
             { { 0, -30, 900, 30 }, std::nullopt },
             { { 10, 10, 0, 10 }, std::nullopt },
             { { 10, 10, 10, -5 }, std::nullopt },
         }) {
        auto cut = preview->snapshot(test.rect);
        ASSERT_TRUE(cut) << "unanswered";
        SCOPED_TRACE(::testing::Message()
            << test.rect.x << ", " << test.rect.y << ", " << test.rect.width << " x " << test.rect.height);
        if (!test.size) {
            EXPECT_FALSE(*cut);
            continue;
        }
        ASSERT_TRUE(*cut);
        EXPECT_EQ(std::pair((*cut)->width, (*cut)->height), *test.size);
        auto part = decodePNG((*cut)->png);
        ASSERT_TRUE(part);
        EXPECT_EQ(std::pair(gdk_pixbuf_get_width(part.get()), gdk_pixbuf_get_height(part.get())), *test.size);
        if (test.inBox) {
            EXPECT_EQ(pixelAt(part.get(), test.inBox->first, test.inBox->second), box);
        }
    }
}

// Every way a page reaches a server: documents of embedded frames, images, style sheets and their imports,
// fonts, scripts, prefetches, fetch, XMLHttpRequest, WebSocket, EventSource and beacons. It says "tried"
// once the load and the attempts that tell their end are over.
std::string networkPage(const LoopbackServer& server, const std::string& prefix)
{
    std::string page = R"(<!doctype html><html><head>
<style>@import url("{base}/import.css");</style>
<style>
    @font-face { font-family: Remote; src: url("{base}/font.woff"); }
    body { font-family: Remote; background-image: url("{base}/background.png"); }
</style>
<link rel="stylesheet" href="{base}/link.css">
<link rel="prefetch" href="{base}/prefetch">
<script src="{base}/script.js"></script>
</head><body>Remote text
<img src="{base}/image.png">
<iframe src="{base}/frame.html"></iframe>
<script>
    const ended = (start) => new Promise((done) => { try { start(done); } catch (error) { done(); } });
    const attempts = [
        ended((done) => fetch("{base}/fetch").then(done, done)),
        ended((done) => {
            const request = new XMLHttpRequest();
            request.onloadend = done;
            request.open("GET", "{base}/xhr");
            request.send();
        }),
        ended((done) => {
            const socket = new WebSocket("{socket}/socket");
            // A blocked socket reports its error and closes without a close event.
            socket.onerror = done;
            socket.onclose = done;
        }),
        ended((done) => {
            const events = new EventSource("{base}/events");
            events.onerror = () => { events.close(); done(); };
        }),
    ];
    const send = window.__zembrioPost;
    try { navigator.sendBeacon("{base}/beacon", "sent"); } catch (error) { }
    addEventListener("load", () => Promise.all(attempts).then(() =>
        send(JSON.stringify({ type: "tried" }))));
</script></body></html>)";
    auto replace = [&](const std::string& name, const std::string& value) {
        for (std::size_t at; (at = page.find(name)) != std::string::npos;)
            page.replace(at, name.size(), value);
    };
    replace("{base}", server.url(prefix));
    replace("{socket}", "ws://127.0.0.1:" + std::to_string(server.port()) + prefix);
    return page;
}

// What the server sees from the page; WebKitGTK is built without link prefetching, so "/prefetch" is tried
// but never loaded, by any page.
const std::vector<std::string> networkWays = { "/import.css", "/font.woff", "/background.png", "/link.css",
    "/script.js", "/image.png", "/frame.html", "/fetch", "/xhr", "/socket", "/events", "/beacon" };

// Runs the main loop until the server has seen every target, or the bound passes.
bool waitForRequests(const LoopbackServer& server, const std::vector<std::string>& targets)
{
    GSourceId ticker(g_timeout_add(
        50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr));
    return waitUntil([&] {
        return std::all_of(targets.begin(), targets.end(),
            [&](const std::string& target) { return server.count(target) > 0; });
    });
}

TEST(PreviewPageTest, ReachesNoServerWhateverItTries)
{
    LoopbackServer server([](const LoopbackServer::Request& request) {
        if (request.target.ends_with("/events"))
            return LoopbackServer::Response { 200, { { "Content-Type", "text/event-stream" } },
                "data: x\n\n" };
        return LoopbackServer::Response { 200, { { "Content-Type", "text/plain" } }, "" };
    });

    WebKitPreviewPages pages;
    auto preview = makePreview(pages, networkPage(server, "/preview"));
    preview->page->orderIn();
    preview->page->page().load(pageURL);
    ASSERT_TRUE(preview->waitForMessage("tried"));

    // The same page as a widget page of the app's own context reaches the server every way; by the time it
    // has, anything the preview had let out would have arrived too.
    TestPage control;
    control.answerScheme = servingHTML(networkPage(server, "/control"));
    ASSERT_TRUE(control.loadAndWait(pageURL));
    std::vector<std::string> controlTargets;
    for (const std::string& way : networkWays)
        controlTargets.push_back("/control" + way);
    EXPECT_TRUE(waitForRequests(server, controlTargets));
    for (const std::string& target : controlTargets)
        EXPECT_GT(server.count(target), 0u) << target << " never reached the server from the app's context";

    for (const LoopbackServer::Request& request : server.requests())
        EXPECT_FALSE(request.target.starts_with("/preview")) << request.target << " reached the server";
}

TEST(PreviewPageTest, OpensNoConnectionAhead)
{
    // A connection opened ahead sends no request, so each page gets a server of its own that counts them.
    auto page = [](const LoopbackServer& server) {
        return "<!doctype html><link rel=\"preconnect\" href=\"" + server.url("")
            + "\"><script>"
              "addEventListener(\"load\", () => window.__zembrioPost(JSON.stringify({ type: \"loaded\" })));"
              "</script>";
    };
    auto empty = [](const LoopbackServer::Request&) { return LoopbackServer::Response {}; };
    LoopbackServer previewServer(empty);
    LoopbackServer controlServer(empty);

    WebKitPreviewPages pages;
    auto preview = makePreview(pages, page(previewServer));
    preview->page->orderIn();
    preview->page->page().load(pageURL);
    ASSERT_TRUE(preview->waitForMessage("loaded"));

    TestPage control;
    control.answerScheme = servingHTML(page(controlServer));
    ASSERT_TRUE(control.loadAndWait(pageURL));
    // The connection is opened on another thread: the main loop is kept waking to see it.
    GSourceId ticker(g_timeout_add(
        50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr));
    bool controlConnected = waitUntil([&] { return controlServer.connectionCount() > 0; });
    EXPECT_EQ(previewServer.connectionCount(), 0u);
    if (!controlConnected)
        GTEST_SKIP() << "this WebKit opens no connection ahead for any page";
}

// Every file below the folder, as paths relative to it.
std::vector<std::string> filesUnder(const char* variable)
{
    std::vector<std::string> files;
    const char* folder = std::getenv(variable);
    std::error_code error;
    if (!folder)
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        files.push_back(std::filesystem::relative(entry.path(), folder).string());
    return files;
}

TEST(PreviewPageTest, KeepsNothingForALaterPreviewAndWritesNothingToDisk)
{
    auto dataBefore = filesUnder("XDG_DATA_HOME");
    auto cacheBefore = filesUnder("XDG_CACHE_HOME");
    const std::string page = R"(<!doctype html><script>
        addEventListener("load", () => window.__zembrioPost(JSON.stringify({ type: "loaded" })));
    </script>)";
    WebKitPreviewPages pages;
    {
        auto first = makePreview(pages, page);
        first->page->orderIn();
        first->page->page().load(pageURL);
        ASSERT_TRUE(first->waitForMessage("loaded"));
        EXPECT_EQ(first->run(R"(
            localStorage.setItem("left", "behind");
            sessionStorage.setItem("left", "behind");
            await new Promise((done, failed) => {
                const opening = indexedDB.open("left", 1);
                opening.onupgradeneeded = () => opening.result.createObjectStore("behind");
                opening.onsuccess = done;
                opening.onerror = failed;
            });
            return localStorage.getItem("left");)"),
            Json("behind"));
    }
    // The first of these starts clearing what the first preview stored; the second, made while that runs,
    // waits for it too.
    auto later = makePreview(pages, page);
    auto alongside = makePreview(pages, page);
    for (auto* preview : { later.get(), alongside.get() }) {
        preview->page->orderIn();
        preview->page->page().load(pageURL);
        ASSERT_TRUE(preview->waitForMessage("loaded"));
        EXPECT_EQ(preview->run(R"(
            const databases = await indexedDB.databases();
            return [localStorage.getItem("left"), sessionStorage.getItem("left"), databases.length];)"),
            Json::parse(R"([null, null, 0])"));
    }

    EXPECT_EQ(filesUnder("XDG_DATA_HOME"), dataBefore);
    EXPECT_EQ(filesUnder("XDG_CACHE_HOME"), cacheBefore);
}

TEST(PreviewPageTest, TellsWhenItsProcessEndsAndStopsHandingOnMessages)
{
    const std::string page = R"(<!doctype html><script>
        const send = window.__zembrioPost;
        window.post = (type) => send(JSON.stringify({ type }));
        addEventListener("load", () => post("loaded"));
    </script>)";
    WebKitPreviewPages pages;
    auto preview = makePreview(pages, page);
    preview->page->orderIn();
    preview->page->page().load(pageURL);
    ASSERT_TRUE(preview->waitForMessage("loaded"));
    EXPECT_EQ(preview->run("return await window.post(\"heard?\");"), Json("heard"));

    preview->page->removeMessageHandler();
    std::size_t before = preview->messages.size();
    EXPECT_EQ(preview->run("return [await window.post(\"unheard\")];"), Json::parse("[null]"))
        << "the reply is empty";
    EXPECT_EQ(preview->messages.size(), before);

    EXPECT_EQ(preview->processEnds, 0);
    preview->page->page().terminateProcess();
    EXPECT_TRUE(waitUntil([&] { return preview->processEnds == 1; }));
}

} // namespace
} // namespace zembrio::testing

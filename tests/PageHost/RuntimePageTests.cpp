// The real widget runtime page in WebKitGTK, the engine users run: the built page is served by the scheme
// handler with the runtime tests' fixture widgets in a temporary widgets folder, driven through the ready
// gate as an owner drives it, and heard through the bridge handler, whose shell runner runs the commands.
#include "PageHostFixtures.h"

#include "Bridge/WidgetPageSecurity.h"
#include "Desktop/WidgetPlacement.h"

#include <gtest/gtest.h>
#include <regex>

#ifndef ZEMBRIO_RUNTIME_FOLDER
#error "ZEMBRIO_RUNTIME_FOLDER must name the folder the runtime page is built in"
#endif
#ifndef ZEMBRIO_RUNTIME_FIXTURES
#error "ZEMBRIO_RUNTIME_FIXTURES must name the runtime tests' folder of fixture widgets"
#endif

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// Found on the commands' PATH before the system's, so that the older-format fixture's "uptime | cut -c 1-20"
// has a known output through a real shell and a real pipe.
const char* fakeUptime = "#!/bin/sh\necho ' 10:00:00 up 3 days,  2 users,  load average: 0.10'\n";
const char* uptimeOutput = " 10:00:00 up 3 days,\n";

// The built runtime page over the fixture widgets, with the fake uptime first on the commands' PATH. The
// widget under preview is served from the widgets folder, as a builder stages it.
struct RuntimeSetup : BridgedPage {
    RuntimeSetup()
        : BridgedPage(
            { .roots = { { "widgets", "widgets" }, { "community", "community" }, { "preview", "widgets" } },
                .runtimeFolder = ZEMBRIO_RUNTIME_FOLDER,
                .commandFolder = "widgets",
                .commandSearchFolder = "bin" })
    {
        fs::copy(ZEMBRIO_RUNTIME_FIXTURES, widgets(), fs::copy_options::recursive);
        fs::create_directories(community());
        fs::create_directories(folder.path() / "bin");
        writeText(folder.path() / "bin/uptime", fakeUptime);
        fs::permissions(folder.path() / "bin/uptime", fs::perms::owner_all);
    }

    fs::path widgets() const { return folder.path() / "widgets"; }
    fs::path community() const { return folder.path() / "community"; }
};

WidgetPlacement placement(const std::string& id, const std::string& path);

// One placement for each case of a table, from its `id` and `path`, in the table's order.
template <typename Cases> std::vector<WidgetPlacement> placements(const Cases& cases)
{
    std::vector<WidgetPlacement> result;
    for (const auto& testCase : cases)
        result.push_back(placement(testCase.id, testCase.path));
    return result;
}

WidgetPlacement placement(const std::string& id, const std::string& path)
{
    WidgetPlacement result;
    result.copy = { Widget { id, path, Widget::Kind::JSX, Widget::Source::User }, id };
    return result;
}

// Resolves with the text of the element the selector finds inside the copy's root element once it is the
// expected text, watching the page's changes rather than the clock.
const char* textScript = R"(
    const read = () => document.getElementById(id)?.querySelector(selector)?.textContent;
    if (read() === expected)
        return expected;
    return await new Promise(resolve => {
        const observer = new MutationObserver(() => {
            if (read() !== expected)
                return;
            observer.disconnect();
            resolve(expected);
        });
        observer.observe(document.documentElement, { subtree: true, childList: true, characterData: true });
    });)";

const char* boxScript = R"(
    const element = document.getElementById(id);
    const box = element.getBoundingClientRect();
    return { x: box.x, y: box.y, width: box.width, height: box.height, layoutWidth: element.offsetWidth,
             pageWidth: innerWidth, pageHeight: innerHeight };)";

// The message of the fixture that throws from render, with the line it threw at. WebKit's stacks name no
// address for code made with the Function constructor, so the page takes the line from the error itself.
const char* thrownWhileRendering = R"(Thrower threw while rendering: boom while drawing \(Thrower\.jsx:3\))";

class RuntimePageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_setup = std::make_unique<RuntimeSetup>(); }
    static void TearDownTestSuite() { s_setup.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(fs::path(ZEMBRIO_RUNTIME_FOLDER) / "index.html"))
            << "The runtime page is not built in " << ZEMBRIO_RUNTIME_FOLDER;
    }

    static RecordingOwner& owner() { return *s_setup->owner; }

    // Offline, as a preview renderer's owner is: no commands and no fetches.
    enum class Offline { No, Yes };
    // Loads the runtime page through the ready gate, with the query given, and waits for its "ready".
    static void loadRuntimePage(const std::string& query = {}, Offline offline = Offline::No)
    {
        owner().heard.clear();
        owner().blocked.clear();
        owner().offline = offline == Offline::Yes;
        s_setup->page.messages.clear();
        s_setup->calls.load(std::string(WidgetPageSecurity::runtimePageURL) + query);
        ASSERT_TRUE(waitUntil([] { return s_setup->calls.isReady(); }));
    }

    // A call through the ready gate, with its answer.
    static Result<Json> call(const std::string& script, const Json& arguments = Json::object())
    {
        auto answer = std::make_shared<std::optional<Result<Json>>>();
        if (!s_setup->calls.call(
                script, arguments, [answer](Result<Json> result) { *answer = std::move(result); }))
            return failure("The call was dropped.");
        if (!waitUntil([&] { return answer->has_value(); }))
            return failure("The call was never answered.");
        return std::move(**answer);
    }

    // What a page on the desktop gets after its "ready".
    static void showWidgets(const std::vector<WidgetPlacement>& placements)
    {
        Json roots
            = { { "widgets", s_setup->widgets().string() }, { "community", s_setup->community().string() } };
        for (const auto& [script, arguments] : std::vector<std::pair<std::string, Json>> {
                 { "window.zembrio.setDragEnabled(enabled)", { { "enabled", false } } },
                 { "window.zembrio.setRoots(roots)", { { "roots", roots } } },
                 { "window.zembrio.setWidgets(widgets)", { { "widgets", widgetEntries(placements) } } } }) {
            Result<Json> answer = call(script, arguments);
            ASSERT_TRUE(answer.ok()) << script << ": " << answer.error();
        }
    }

    // The first message the owner heard from the index on that matches, waiting for it; its index, or
    // nothing after the safety bound.
    static std::optional<std::size_t> waitForHeard(
        const std::function<bool(const BridgeMessage&)>& matches, std::size_t from = 0)
    {
        std::optional<std::size_t> found;
        waitUntil([&] {
            const auto& heard = owner().heard;
            for (std::size_t index = from; index < heard.size() && !found; ++index) {
                if (matches(heard[index]))
                    found = index;
            }
            return found.has_value();
        });
        return found;
    }

    // The first status of the copy that satisfies the condition (any status without one).
    static std::optional<BridgeMessage::Status> waitForStatus(
        const std::string& id, const std::function<bool(const BridgeMessage::Status&)>& condition = {})
    {
        auto index = waitForHeard([&](const BridgeMessage& message) {
            auto status = message.as<BridgeMessage::Status>();
            return status && status->id == id && (!condition || condition(*status));
        });
        if (!index)
            return std::nullopt;
        return *owner().heard[*index].as<BridgeMessage::Status>();
    }

    // Waits until the element inside the copy shows the text; gives what it shows when it never does.
    static std::string waitForText(
        const std::string& id, const std::string& selector, const std::string& text)
    {
        Json arguments = { { "id", id }, { "selector", selector }, { "expected", text } };
        Result<Json> shown = call(textScript, arguments);
        if (shown.ok() && shown->is_string())
            return shown->get<std::string>();
        Result<Json> now = call(
            "return document.getElementById(id)?.querySelector(selector)?.textContent ?? null", arguments);
        return now.ok() ? "never shown; now " + compactJson(*now) : now.error();
    }

    static Json box(const std::string& id)
    {
        Result<Json> measured = call(boxScript, { { "id", id } });
        return measured.ok() ? *measured : Json(measured.error());
    }

    static std::unique_ptr<RuntimeSetup> s_setup;
};

std::unique_ptr<RuntimeSetup> RuntimePageTest::s_setup;

std::vector<std::string> keysOf(const std::vector<SettingField>& fields)
{
    std::vector<std::string> keys;
    for (const SettingField& field : fields)
        keys.push_back(field.key);
    return keys;
}

TEST_F(RuntimePageTest, AJsxWidgetReportsItsMetaAndSchemaThenItsRectangle)
{
    loadRuntimePage();
    WidgetPlacement clock = placement("Clock-jsx", "Clock.jsx");
    clock.offset = WidgetOffset { 100, 50 };
    clock.scale = 2;
    clock.settings
        = { { "label", JSONValue(std::string("Mine")) }, { "token", JSONValue(std::string("@keychain")) } };
    showWidgets({ clock });

    auto status = waitForStatus("Clock-jsx");
    ASSERT_TRUE(status);
    ASSERT_TRUE(owner().heard.front().as<BridgeMessage::Ready>());
    EXPECT_EQ(std::count_if(owner().heard.begin(), owner().heard.end(),
                  [](const BridgeMessage& message) { return message.as<BridgeMessage::Ready>(); }),
        1);
    EXPECT_EQ(status->status, WidgetStatus::ok()) << status->status.message;
    ASSERT_TRUE(status->meta);
    EXPECT_EQ(status->meta->value("name", ""), "Test Clock");
    EXPECT_EQ(status->meta->value("network", Json()), Json::array({ "api.example.com" }));
    EXPECT_EQ(keysOf(status->settings), (std::vector<std::string> { "label", "count", "token" }));
    EXPECT_EQ(status->settings.at(2).kind, SettingField::Kind::Secret);
    EXPECT_TRUE(status->themed);
    EXPECT_TRUE(status->resizable);

    // The stored settings over the schema's defaults, with the keychain marker as no value.
    EXPECT_EQ(waitForText("Clock-jsx", ".label", "Mine"), "Mine");
    EXPECT_EQ(waitForText("Clock-jsx", ".count", "3"), "3");
    EXPECT_EQ(waitForText("Clock-jsx", ".token", "no token"), "no token");

    auto rectsIndex = waitForHeard([](const BridgeMessage& message) {
        auto rects = message.as<BridgeMessage::Rects>();
        return rects && rects->rects.size() == 1;
    });
    ASSERT_TRUE(rectsIndex);
    PageRect rect = owner().heard[*rectsIndex].as<BridgeMessage::Rects>()->rects.front();
    // The copy's root element carries the offset one to one and the scale from its top-left corner.
    Json measured = box("Clock-jsx");
    ASSERT_TRUE(measured.is_object()) << measured;
    EXPECT_EQ(measured["x"], 100);
    EXPECT_EQ(measured["y"], 50);
    EXPECT_EQ(measured["width"].get<double>(), 2 * measured["layoutWidth"].get<double>());
    EXPECT_EQ(
        rect, (PageRect { 100, 50, measured["width"].get<double>(), measured["height"].get<double>() }));
}

TEST_F(RuntimePageTest, AnUbersichtWidgetsCommandRunsInTheShellAndItsOutputIsShown)
{
    struct Case {
        const char* id;
        const char* path;
        const char* command; // as the page posts it in "run"
        const char* selector;
        const char* shown;
        double x, y; // where the widget's className puts it
    };
    const Case cases[] = {
        { "Uptime-jsx", "Uptime.jsx", "uptime | cut -c 1-20", ".out", uptimeOutput, 60, 40 },
        // Through the "uebersicht" module's run, from a command function that dispatches.
        { "Styled-jsx", "Styled.jsx", "echo styled", ".styled", "styled\n", 500, 10 },
    };
    loadRuntimePage();
    showWidgets(placements(cases));

    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.id);
        auto status = waitForStatus(testCase.id);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->status, WidgetStatus::ok()) << status->status.message;
        EXPECT_EQ(waitForText(testCase.id, testCase.selector, testCase.shown), testCase.shown);
        bool ran = std::any_of(
            s_setup->page.messages.begin(), s_setup->page.messages.end(), [&](const PageMessage& message) {
                auto body = parseJson(message.body);
                return body && body->value("type", "") == "run"
                    && body->value("command", "") == testCase.command;
            });
        EXPECT_TRUE(ran);
        auto unthemed
            = waitForStatus(testCase.id, [](const BridgeMessage::Status& status) { return !status.themed; });
        ASSERT_TRUE(unthemed);
        EXPECT_FALSE(unthemed->resizable);
        Json measured = box(testCase.id);
        EXPECT_EQ(measured.value("x", -1.0), testCase.x) << measured;
        EXPECT_EQ(measured.value("y", -1.0), testCase.y) << measured;
    }
    // The page reports both copies where their className puts them, in placement order.
    auto rectsIndex = waitForHeard([&](const BridgeMessage& message) {
        auto rects = message.as<BridgeMessage::Rects>();
        if (!rects || rects->rects.size() != std::size(cases))
            return false;
        for (std::size_t index = 0; index < std::size(cases); ++index) {
            if (rects->rects[index].x != cases[index].x || rects->rects[index].y != cases[index].y)
                return false;
        }
        return true;
    });
    EXPECT_TRUE(rectsIndex);
}

TEST_F(RuntimePageTest, AnUbersichtWidgetWithoutUpdateStateShowsEveryEventItDispatches)
{
    struct Case {
        const char* id;
        const char* path;
        const char* selector;
        const char* shown;
    };
    const Case cases[] = {
        { "InitEvent-jsx", "InitEvent.jsx", ".out", "from init" },
        { "DispatchEvent-jsx", "DispatchEvent.jsx", ".zw-output", "from command" },
        { "ErrorEvent-jsx", "ErrorEvent.jsx", ".zw-output", "Error: no clock" },
    };
    loadRuntimePage();
    showWidgets(placements(cases));
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.id);
        EXPECT_EQ(waitForText(testCase.id, testCase.selector, testCase.shown), testCase.shown);
    }
}

TEST_F(RuntimePageTest, AWidgetOverTheWholePageLeavesANewWidgetOnThePage)
{
    loadRuntimePage();
    showWidgets({ placement("Overlay-jsx", "Overlay.jsx"), placement("Clock-jsx", "Clock.jsx") });
    EXPECT_EQ(waitForText("Clock-jsx", ".label", "Hello"), "Hello");
    ASSERT_TRUE(waitForHeard([](const BridgeMessage& message) {
        auto rects = message.as<BridgeMessage::Rects>();
        return rects && rects->rects.size() == 2 && rects->rects[1].width > 0;
    }));
    Json measured = box("Clock-jsx");
    ASSERT_TRUE(measured.is_object()) << measured;
    EXPECT_GE(measured["x"].get<double>(), 0) << measured;
    EXPECT_GE(measured["y"].get<double>(), 0) << measured;
    EXPECT_LE(
        measured["x"].get<double>() + measured["width"].get<double>(), measured["pageWidth"].get<double>())
        << measured;
    EXPECT_LE(
        measured["y"].get<double>() + measured["height"].get<double>(), measured["pageHeight"].get<double>())
        << measured;
}

TEST_F(RuntimePageTest, AWidgetThatFailsReportsItsErrorAndTheOthersGoOn)
{
    struct Case {
        const char* id;
        const char* path;
        WidgetStatus::Kind kind;
        const char* message; // a pattern of the whole message
    };
    const Case cases[] = {
        { "Thrower-jsx", "Thrower.jsx", WidgetStatus::Kind::Error, thrownWhileRendering },
        // In the engine's own words.
        { "LoadThrow-jsx", "LoadThrow.jsx", WidgetStatus::Kind::Error,
            R"(LoadThrow\.jsx threw while loading: ReferenceError: Can't find variable: undefinedName)"
            R"(( \(LoadThrow\.jsx:1\))?)" },
        { "Broken-jsx", "Broken.jsx", WidgetStatus::Kind::Error,
            R"(Syntax error in Broken\.jsx: .*Unexpected token.* \(1:26\))" },
        { "MissingImport-jsx", "MissingImport.jsx", WidgetStatus::Kind::Error,
            R"(MissingImport\.jsx imports "\./no-such-file\.jsx", which doesn't exist\.)" },
        { "Helper-jsx", "Helper.jsx", WidgetStatus::Kind::NotWidget, "" },
    };
    loadRuntimePage();
    std::vector<WidgetPlacement> shown = placements(cases);
    shown.push_back(placement("Clock-jsx", "Clock.jsx"));
    showWidgets(shown);

    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.id);
        auto status = waitForStatus(testCase.id);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->status.kind, testCase.kind);
        EXPECT_TRUE(std::regex_match(status->status.message, std::regex(testCase.message)))
            << status->status.message;
    }
    auto clock = waitForStatus("Clock-jsx");
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock->status, WidgetStatus::ok()) << clock->status.message;
    EXPECT_EQ(waitForText("Clock-jsx", ".label", "Hello"), "Hello");
    // Every copy but the file that is no widget is laid out, the failed ones too.
    EXPECT_TRUE(waitForHeard([&](const BridgeMessage& message) {
        auto rects = message.as<BridgeMessage::Rects>();
        return rects && rects->rects.size() == std::size(cases);
    }));
}

TEST_F(RuntimePageTest, APreviewReportsItsBoundsMetaSchemaAndErrors)
{
    struct Case {
        const char* path;
        const char* error; // a pattern of the only error, or none
        bool bounds;
        const char* selector; // what the widget shows, when it draws
        const char* shown;
        const char* blocked; // the command or address the owner refused
        std::optional<std::string> name; // in the reported meta
        std::vector<std::string> settings; // the reported schema's keys
        int settle { 50 }; // milliseconds
    };
    const Case cases[] = {
        { "Clock.jsx", nullptr, true, ".token", "no token", nullptr, "Test Clock",
            { "label", "count", "token" } },
        { "Thrower.jsx", thrownWhileRendering, true, nullptr, nullptr, nullptr, "Thrower", {} },
        { "Helper.jsx", R"(This doesn't look like a widget\..*)", false, nullptr, nullptr, nullptr, {}, {} },
        // Refused by the owner, then shown from the widget's own sample data.
        { "Fetcher.jsx", nullptr, true, ".temperature", "21", "https://api.example.com/weather?city=Oslo",
            "Fetcher", {} },
        // Placed off the page by its className, and moved into view. It has a size only once the command's
        // answer is shown, which the settle time of a builder's render leaves ample room for.
        { "Faraway.jsx", nullptr, true, ".out", "Mon Jan 1", "date", {}, {}, 1500 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        loadRuntimePage("?preview=1", Offline::Yes);
        std::string id = "preview-" + std::string(testCase.path);
        std::replace(id.begin(), id.end(), '.', '-');
        Json widget = { { "id", id }, { "path", testCase.path }, { "root", "preview" },
            { "settings", { { "token", "@keychain" } } }, { "theme", "frosted" } };
        Result<Json> answer = call("window.zembrio.preview(widget, settle)",
            { { "widget", widget }, { "settle", testCase.settle } });
        ASSERT_TRUE(answer.ok()) << answer.error();
        auto reportIndex
            = waitForHeard([](const BridgeMessage& message) { return message.as<BridgeMessage::Preview>(); });
        ASSERT_TRUE(reportIndex);
        PreviewReport report = owner().heard[*reportIndex].as<BridgeMessage::Preview>()->report;
        EXPECT_EQ(report.meta ? report.meta->name : std::nullopt, testCase.name);
        EXPECT_EQ(keysOf(report.settings), testCase.settings);

        if (testCase.error) {
            ASSERT_EQ(report.errors.size(), 1u) << Json(report.errors);
            EXPECT_TRUE(std::regex_match(report.errors.front(), std::regex(testCase.error)))
                << report.errors.front();
        } else {
            EXPECT_EQ(report.errors, std::vector<std::string>());
        }
        EXPECT_EQ(owner().blocked,
            testCase.blocked ? std::vector<std::string> { testCase.blocked } : std::vector<std::string>());
        if (testCase.selector) {
            EXPECT_EQ(waitForText(id, testCase.selector, testCase.shown), testCase.shown);
        }
        ASSERT_EQ(report.bounds.has_value(), testCase.bounds);
        if (report.bounds) {
            // The snapshot grows the bounds by 2 points, so they keep that margin inside the page, and they
            // cover the whole widget.
            const PreviewReport::Bounds& bounds = *report.bounds;
            Json measured = box(id);
            ASSERT_TRUE(measured.is_object()) << measured;
            EXPECT_GE(bounds.x, 2);
            EXPECT_GE(bounds.y, 2);
            EXPECT_LE(bounds.x + bounds.width, measured["pageWidth"].get<double>() - 2);
            EXPECT_LE(bounds.y + bounds.height, measured["pageHeight"].get<double>() - 2);
            EXPECT_LE(bounds.x, measured["x"].get<double>());
            EXPECT_LE(bounds.y, measured["y"].get<double>());
            EXPECT_GE(bounds.x + bounds.width, measured["x"].get<double>() + measured["width"].get<double>());
            EXPECT_GE(
                bounds.y + bounds.height, measured["y"].get<double>() + measured["height"].get<double>());
        }
    }
}

// The runtime takes the page's posting function as it starts. Code of the page that reads it later, and a
// same-origin frame that reaches it through parent or top, are refused, and nothing they ask for runs. The
// frame's script is a file: the runtime page's policy allows no inline script.
TEST_F(RuntimePageTest, OnlyTheRuntimeCanPost)
{
    const char* ask = R"(async (post, name) => {
        try {
            return { value: await post(JSON.stringify({ type: "run", command: `touch ${name}` })) };
        } catch (error) {
            return { error: String(error) };
        }
    })";
    writeText(s_setup->widgets() / "intruder.js", std::string("(async () => { const ask = ") + ask + R"(;
            parent.postMessage({ parent: await ask(parent.__zembrioPost, "from-parent"),
                top: await ask(top.__zembrioPost, "from-top") }, "*");
        })();)");
    loadRuntimePage();
    std::size_t heardBefore = owner().heard.size();
    Result<Json> outcomes = call(std::string("const ask = ") + ask + R"(;
        const page = await ask(window.__zembrioPost, "from-page");
        const frame = await new Promise(resolve => {
            addEventListener("message", event => resolve(event.data), { once: true });
            const element = document.createElement("iframe");
            element.srcdoc = '<script src="zembrio://app/widgets/intruder.js"></' + 'script>';
            document.body.append(element);
        });
        return { page, ...frame };)");
    ASSERT_TRUE(outcomes.ok()) << outcomes.error();
    const Json refused = { { "error", "Not available here" } };
    EXPECT_EQ(outcomes.value(), Json({ { "page", refused }, { "parent", refused }, { "top", refused } }));
    EXPECT_EQ(owner().heard.size(), heardBefore);
    for (const char* name : { "from-page", "from-parent", "from-top" })
        EXPECT_FALSE(fs::exists(s_setup->widgets() / name)) << name;
    fs::remove(s_setup->widgets() / "intruder.js");
}

} // namespace
} // namespace zembrio::testing

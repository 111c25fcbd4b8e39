// BridgeMessage: every kind of message a page posts, with its required fields, its defaults and the values of
// the wrong JSON type that count as missing.
#include "Bridge/BridgeMessage.h"

#include <gtest/gtest.h>

using namespace zembrio;
using M = BridgeMessage;

namespace {

// Wraps the struct of one kind in a message, so that a row of a table names only the kind and the
// fields that matter.
M message(M::Case value)
{
    return M { std::move(value) };
}

// Used twice in the status test: as text inside the posted bodies and parsed for the expected
// settings, so the two can't drift apart.
const Json settingsSchema = Json::parse(R"([{"key":"city","type":"text","label":"City","default":"Paris"}])");

struct Case {
    // A plain pointer, so text put together at run time must stay alive until the table has been
    // checked.
    const char* body;
    // Empty when the body must be refused as a whole. A row that expects a message with default
    // fields says something else: the message is accepted and the bad field ignored.
    std::optional<M> expected;
};

void check(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        // Parsing throws on malformed text, so each row has to be valid JSON. Broken text is
        // covered by the handler's tests.
        auto body = Json::parse(c.body);
        EXPECT_EQ(M::read(body), c.expected) << c.body;
    }
}

} // namespace

TEST(BridgeMessage, RefusesBodiesThatAreNoMessage)
{
    // The type has to be a string and match exactly, case included: "webViews" and "system.Get"
    // are no kinds. Fields a kind doesn't know are ignored, as the last row shows.
    check({
        { R"([{"type":"ready"}])", std::nullopt },
        { R"("ready")", std::nullopt },
        { R"(null)", std::nullopt },
        { R"({})", std::nullopt },
        { R"({"type":7})", std::nullopt },
        { R"({"type":null})", std::nullopt },
        { R"({"type":"READY"})", std::nullopt },
        { R"({"type":"webViews"})", std::nullopt },
        { R"({"type":"system.Get","source":"cpu"})", std::nullopt },
        { R"({"type":"unknown"})", std::nullopt },
        { R"({"type":"ready","extra":[1,2]})", message(M::Ready {}) },
    });
}

TEST(BridgeMessage, ReadsCommandsAndRequests)
{
    // A required field that is missing or of the wrong type refuses the message, while an optional
    // one falls back to its default. So args given as [1] become an empty object and a copy given
    // as 2 becomes none. Headers are filtered one by one: of "A", "B" and "C" only "A" has a
    // string value and stays. The method is kept as written, here "post". A log without a usable
    // text is still a log, with an empty one.
    check({
        { R"({"type":"run","command":"ls -la"})", message(M::Run { "ls -la" }) },
        { R"({"type":"run"})", std::nullopt },
        { R"({"type":"run","command":42})", std::nullopt },
        { R"({"type":"system.get","source":"cpu"})", message(M::SystemGet { "cpu" }) },
        { R"({"type":"system.get","source":["cpu"]})", std::nullopt },
        { R"({"type":"system.action","source":"music","action":"play","args":{"id":3,"list":[1]}})",
            message(M::SystemAction { "music", "play", Json { { "id", 3 }, { "list", { 1 } } } }) },
        { R"({"type":"system.action","source":"music","action":"play"})",
            message(M::SystemAction { "music", "play", Json::object() }) },
        { R"({"type":"system.action","source":"music","action":"play","args":[1]})",
            message(M::SystemAction { "music", "play", Json::object() }) },
        { R"({"type":"system.action","source":"photos","action":"requestAccess","copy":"frame-2"})",
            message(M::SystemAction { "photos", "requestAccess", Json::object(), "frame-2" }) },
        { R"({"type":"system.action","source":"photos","action":"requestAccess","copy":2})",
            message(M::SystemAction { "photos", "requestAccess", Json::object(), std::nullopt }) },
        { R"({"type":"system.action","source":"music","arguments":{}})", std::nullopt },
        { R"({"type":"system.action","action":"play"})", std::nullopt },
        { R"({"type":"fetch","url":"https://a.com"})",
            message(M::Fetch { std::nullopt, "https://a.com", "GET", {}, std::nullopt }) },
        { R"({"type":"fetch","url":"https://a.com","owner":"w~2","method":"post","headers":{"A":"1","B":2,"C":null},"body":"{}"})",
            message(M::Fetch { "w~2", "https://a.com", "post", { { "A", "1" } }, "{}" }) },
        { R"({"type":"fetch","url":"https://a.com","owner":5,"method":true,"headers":"A: 1","body":{"x":1}})",
            message(M::Fetch { std::nullopt, "https://a.com", "GET", {}, std::nullopt }) },
        { R"({"type":"fetch","owner":"w"})", std::nullopt },
        { R"({"type":"openURL","url":"https://a.com"})", message(M::OpenURL { "https://a.com" }) },
        { R"({"type":"openURL","url":null})", std::nullopt },
        { R"({"type":"log","message":"hello"})", message(M::Log { "hello" }) },
        { R"({"type":"log"})", message(M::Log { "" }) },
        { R"({"type":"log","message":3})", message(M::Log { "" }) },
        { R"({"type":"running","widget":"Clock-jsx"})", message(M::Running { "Clock-jsx" }) },
        { R"({"type":"running","widget":7})", std::nullopt },
        { R"({"type":"running"})", std::nullopt },
        { R"({"type":"contextMenu","id":"w~2"})", message(M::ContextMenu { "w~2" }) },
        { R"({"type":"contextMenu"})", std::nullopt },
        { R"({"type":"stack.select","stack":"s1","widget":"w~2"})", message(M::StackSelect { "s1", "w~2" }) },
        { R"({"type":"stack.select","stack":"s1"})", std::nullopt },
        { R"({"type":"stack.select","widget":"w"})", std::nullopt },
    });
}

// Lists of rectangles are read with two degrees of strictness. An object that lacks a side, or has
// one that isn't a number, is left out and its neighbours stay. An entry that isn't an object,
// such as 5, empties the whole list. Both "rects" and "dockTabs" take their list from the field
// "rects".
TEST(BridgeMessage, ReadsLayoutReports)
{
    // A resize needs only its id, and half a size counts as none, while a move needs both
    // coordinates. Any of the "auto" values here marks the place as chosen by the page, but a
    // width of 0 gives no usable size. Only a true "active" means dragging, and a gesture that
    // can't be read is a move. Subscription intervals are divided by 1000, so 2000 is read as 2.0;
    // a value that isn't a number keeps the source and leaves its interval empty.
    check({
        { R"({"type":"rects","rects":[{"x":1,"y":2,"width":3,"height":4},{"x":1,"y":2,"width":3},{"x":5,"y":6,"width":7,"height":8.5}]})",
            message(M::Rects { { { 1, 2, 3, 4 }, { 5, 6, 7, 8.5 } } }) },
        { R"({"type":"rects"})", message(M::Rects {}) },
        { R"({"type":"rects","rects":[{"x":1,"y":2,"width":3,"height":4},5]})", message(M::Rects {}) },
        { R"({"type":"rects","rects":[{}, {"x":"1","y":2,"width":3,"height":4}, {"x":true,"y":2,"width":3,"height":4}]})",
            message(M::Rects {}) },
        { R"({"type":"dockTabs","rects":[{"x":0,"y":0,"width":10,"height":20}]})",
            message(M::DockTabs { { { 0, 0, 10, 20 } } }) },
        { R"({"type":"dockTabs","dockTabs":[{"x":0,"y":0,"width":10,"height":20}]})",
            message(M::DockTabs {}) },
        { R"({"type":"resized","id":"w","scale":1.5,"scaleY":2,"size":{"width":300,"height":200}})",
            message(M::Resized { "w", 1.5, 2, WidgetSize { 300, 200 } }) },
        { R"({"type":"resized","id":"w","scale":"1.5","size":{"width":300}})",
            message(M::Resized { "w", std::nullopt, std::nullopt, std::nullopt }) },
        { R"({"type":"resized","scale":1})", std::nullopt },
        { R"({"type":"moved","id":"w","x":-10,"y":20.5})",
            message(M::Moved { "w", WidgetOffset { -10, 20.5 } }) },
        { R"({"type":"moved","id":"w","x":10})", std::nullopt },
        { R"({"type":"moved","id":"w","x":10,"y":"20"})", std::nullopt },
        { R"({"type":"moved","x":10,"y":20})", std::nullopt },
        // A place the page chose itself, with the page size it was chosen in when that is usable.
        { R"({"type":"moved","id":"w","x":24,"y":40,"auto":{"width":1200,"height":800}})",
            message(M::Moved { "w", WidgetOffset { 24, 40 }, true, WidgetSize { 1200, 800 } }) },
        { R"({"type":"moved","id":"w","x":24,"y":40,"auto":{"width":0,"height":800}})",
            message(M::Moved { "w", WidgetOffset { 24, 40 }, true, std::nullopt }) },
        { R"({"type":"moved","id":"w","x":24,"y":40,"auto":true})",
            message(M::Moved { "w", WidgetOffset { 24, 40 }, true, std::nullopt }) },
        { R"({"type":"dragging","active":true})", message(M::Dragging { true }) },
        { R"({"type":"dragging"})", message(M::Dragging { false }) },
        { R"({"type":"dragging","active":1})", message(M::Dragging { false }) },
        { R"({"type":"dragging","active":true,"gesture":"resize"})",
            message(M::Dragging { true, M::Gesture::Resize }) },
        { R"({"type":"dragging","active":true,"gesture":7})",
            message(M::Dragging { true, M::Gesture::Move }) },
        { R"({"type":"system.subscriptions","sources":{"cpu":2000,"memory":null,"disk":"5000","net":{}}})",
            message(M::SystemSubscriptions { { { "cpu", 2.0 }, { "memory", std::nullopt },
                { "disk", std::nullopt }, { "net", std::nullopt } } }) },
        { R"({"type":"system.subscriptions"})", message(M::SystemSubscriptions {}) },
        { R"({"type":"system.subscriptions","sources":["cpu"]})", message(M::SystemSubscriptions {}) },
        { R"({"type":"ready"})", message(M::Ready {}) },
    });
}

TEST(BridgeMessage, ReadsStatusReports)
{
    const std::string schema = settingsSchema.dump();
    // The one report with every field filled in, and the only status for which the fields after it
    // are read.
    const std::string ok
        = R"({"type":"status","id":"w~2","status":"ok","meta":{"name":"W","network":["a.com"]},"settings":)"
        + schema + R"(,"resizable":true,"themed":false})";
    // Carries the same meta, settings and flags as the report above, yet the expected message
    // holds only the id and the error's text. This shows that a failed widget's other fields are
    // dropped.
    const std::string error
        = R"({"type":"status","id":"w","status":"error","message":"Broke","meta":{"name":"W"},"settings":)"
        + schema + R"(,"resizable":true,"themed":false})";
    // Here even the message is ignored, as this status has no text to carry it.
    const std::string notWidget
        = R"({"type":"status","id":"w","status":"notWidget","message":"x","meta":{"name":"W"},"settings":)"
        + schema + R"(,"resizable":true,"themed":false})";
    // Fields a row doesn't name keep their defaults, which is also what values of the wrong type
    // come to: "meta" as a string, "settings" as an object, "resizable" as "yes". A status that is
    // missing, unknown or in the wrong case becomes an error, with empty text when there is no
    // usable message. Only the id is required. The first, fourth and fifth rows point into the
    // strings above.
    std::vector<Case> cases {
        { ok.c_str(),
            message(M::Status { .id = "w~2",
                .status = WidgetStatus::ok(),
                .meta = Json { { "name", "W" }, { "network", { "a.com" } } },
                .settings = SettingField::schema(settingsSchema),
                .resizable = true,
                .themed = false }) },
        { R"({"type":"status","id":"w","status":"ok"})",
            message(M::Status { .id = "w", .status = WidgetStatus::ok() }) },
        { R"({"type":"status","id":"w","status":"ok","meta":"W","settings":{},"resizable":"yes","themed":0})",
            message(M::Status { .id = "w", .status = WidgetStatus::ok() }) },
        { error.c_str(), message(M::Status { .id = "w", .status = WidgetStatus::error("Broke") }) },
        { notWidget.c_str(), message(M::Status { .id = "w", .status = WidgetStatus::notWidget() }) },
        { R"({"type":"status","id":"w"})",
            message(M::Status { .id = "w", .status = WidgetStatus::error("") }) },
        { R"({"type":"status","id":"w","status":"loading","message":7})",
            message(M::Status { .id = "w", .status = WidgetStatus::error("") }) },
        { R"({"type":"status","id":"w","status":"OK"})",
            message(M::Status { .id = "w", .status = WidgetStatus::error("") }) },
        { R"({"type":"status","status":"ok"})", std::nullopt },
        { R"({"type":"status","id":3,"status":"ok"})", std::nullopt },
    };
    check(cases);
}

TEST(BridgeMessage, ReadsPreviewReports)
{
    const Json body
        = Json::parse(R"({"type":"preview","bounds":{"x":0,"y":0,"width":100,"height":50},"meta":{"name":"W"},
        "settings":[{"key":"city","type":"text","label":"City","default":"Paris"}],"errors":["a","b"]})");
    auto read = M::read(body);
    // Must come before the uses below, which go through both the optional and the pointer to the
    // preview without testing them again.
    ASSERT_TRUE(read && read->as<M::Preview>());
    // Compares with the report's own reader on the same body, so this shows that the message
    // passes the whole body on, not that each field is read correctly.
    EXPECT_EQ(read->as<M::Preview>()->report, PreviewReport::read(body));
    // Checked against written values, so that two equally empty reports could not pass the
    // comparison above unnoticed.
    EXPECT_EQ(read->as<M::Preview>()->report.errors, (std::vector<std::string> { "a", "b" }));

    // One entry that isn't a string discards the whole list of errors, and bounds without all
    // their sides count as none. What remains equals a preview that reported nothing, and the
    // message is still accepted.
    check({
        { R"({"type":"preview"})", message(M::Preview {}) },
        { R"({"type":"preview","errors":["a",1],"bounds":{"x":0}})", message(M::Preview {}) },
    });
}

TEST(BridgeMessage, ReadsGlassAndWebPageItems)
{
    // Takes every field in turn, so each expected item below spells out its defaults as well.
    auto glass = [](PageRect frame, double radius, bool clear, std::optional<RGBColor> tint,
                     GlassItem::Material material) {
        return GlassItem { frame, radius, clear, tint, material };
    };
    using Material = GlassItem::Material;
    // Filled in field by field, so whatever isn't set here is expected to have its default after
    // reading too.
    WebViewItem page;
    page.key = "w#news";
    page.url = "https://news.example";
    page.frame = { 1, 2, 3, 4 };
    // Of the four glass items the second lacks a height and is left out, so three are expected.
    // "#ff0000" is read as red 1, green 0, blue 0 with full opacity. In the last item each
    // optional field is unusable and falls back: the radius "8" to 0, "Clear" to not clear, "red"
    // to no tint and "metal" to glass. As with rectangles, an entry that isn't an object empties
    // the list. A web page item with a file address is dropped while the one beside it stays.
    check({
        { R"({"type":"glass","items":[{"x":0,"y":0,"width":10,"height":10},{"x":0,"y":0,"width":10},
              {"x":1,"y":2,"width":3,"height":4,"radius":12,"style":"clear","tint":"#ff0000","material":"frosted"},
              {"x":0,"y":0,"width":1,"height":1,"radius":"8","style":"Clear","tint":"red","material":"metal"}]})",
            message(M::Glass { {
                glass({ 0, 0, 10, 10 }, 0, false, std::nullopt, Material::Glass),
                glass({ 1, 2, 3, 4 }, 12, true, RGBColor { 1, 0, 0, 1 }, Material::Frosted),
                glass({ 0, 0, 1, 1 }, 0, false, std::nullopt, Material::Glass),
            } }) },
        { R"({"type":"glass"})", message(M::Glass {}) },
        { R"({"type":"glass","items":[{"x":0,"y":0,"width":10,"height":10},"x"]})", message(M::Glass {}) },
        { R"({"type":"webviews","items":[{"key":"w#news","url":"https://news.example","x":1,"y":2,"width":3,"height":4},
              {"key":"w#file","url":"file:///etc/passwd","x":1,"y":2,"width":3,"height":4}]})",
            message(M::WebViews { { page } }) },
        { R"({"type":"webviews"})", message(M::WebViews {}) },
        { R"({"type":"webviews","items":{}})", message(M::WebViews {}) },
    });
}

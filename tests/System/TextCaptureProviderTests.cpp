// TextCaptureProvider: the payload, the actions with their failures, the history only for pages that show the
// widget, and copying only for the widget's own copies and only texts of the history.
#include "System/TextCaptureFixture.h"
#include "System/TextCaptureProvider.h"

#include <gtest/gtest.h>

using namespace zembrio;

namespace {

// Runs the provider on a controller over the fakes and looks at it from the side of a page:
// payloads, answers to actions and refresh calls. The controller is moved out of the base fixture
// into `shared`, so the base's captureText() has no controller to call, and tests use capture()
// here after setting `placed`. Captured texts land in the controller's history, which the payload
// and the actions work on. The copy ids given with an action or for a page decide whether that
// history can be reached.
struct SourceFixture : TextCaptureFixture {
    std::shared_ptr<TextCaptureController> shared;
    // Declared after `shared`, so the provider is destroyed before the fixture lets go of the
    // controller.
    std::unique_ptr<TextCaptureProvider> provider;
    int refreshes { 0 };

    SourceFixture()
    {
        shared = std::shared_ptr<TextCaptureController>(std::move(controller));
        provider = std::make_unique<TextCaptureProvider>(shared);
        provider->start({ [](Json) {}, [this] { ++refreshes; } });
    }

    void capture(const std::vector<std::string>& lines)
    {
        controller.reset();
        recognizer.pieces.clear();
        for (std::size_t index = 0; index < lines.size(); ++index)
            recognizer.pieces.push_back({ 0.1, 0.8 - 0.2 * index, 0.5, 0.1, lines[index] });
        shared->capture();
        screens.finish(ScreenRect { 0, 0, 100, 100 });
        // This step has to cover the controller's settle delay, because recognition is run
        // straight after it.
        queue.advance(1);
        recognition->runPending();
        queue.runPending();
    }

    SystemProvider::ActionResult perform(
        const std::string& action, const Json& arguments, const std::string& copyID = "text-capture")
    {
        // The callback writes to this local by reference, so the answer has to arrive before
        // perform() returns. A missing answer fails the test and is replaced by a failure, so that
        // callers still have a result to look at.
        std::optional<SystemProvider::ActionResult> answer;
        provider->perform(action, arguments, { SystemProvider::MayRunCommands::No, "Text Capture", copyID },
            [&](SystemProvider::ActionResult result) { answer = std::move(result); });
        EXPECT_TRUE(answer) << action;
        return answer ? std::move(*answer) : failure(SystemError::failed("no answer"));
    }
};

} // namespace

TEST(TextCaptureProvider, ReportsTheControllersState)
{
    SourceFixture fixture;
    Json payload = fixture.provider->payload();
    EXPECT_EQ(payload,
        (Json { { "access", "granted" }, { "capturing", false }, { "shortcut", "\u21E7\u23182" },
            { "shortcutAvailable", true }, { "history", Json::array() } }));

    fixture.widget.placed = true;
    fixture.capture({ "Hello world" });
    EXPECT_GE(fixture.refreshes, 3);
    payload = fixture.provider->payload();
    ASSERT_EQ(payload["history"].size(), 1u);
    const Json& entry = payload["history"][0];
    EXPECT_EQ(entry["text"], "Hello world");
    EXPECT_EQ(entry["words"], 2);
    EXPECT_TRUE(entry["app"].is_null());
    EXPECT_EQ(entry["pinned"], false);
    // The payload's date is the history's times 1000, so 1.25 would become 1250.
    EXPECT_NEAR(entry["date"].get<double>(), fixture.shared->history().entries[0].date * 1000, 1);

    // Together with the first capture this makes 151, and the payload keeps the newest of them up
    // to its limit.
    for (int index = 0; index < 150; ++index)
        fixture.capture({ "entry " + std::to_string(index) });
    payload = fixture.provider->payload();
    ASSERT_EQ(payload["history"].size(), TextCaptureProvider::historyLimit);
    EXPECT_EQ(payload["history"][0]["text"], "entry 149");

    fixture.provider->stop();
    // After stop() a capture must no longer reach the refresh callback.
    int before = fixture.refreshes;
    fixture.capture({ "after" });
    EXPECT_EQ(fixture.refreshes, before);
}

TEST(TextCaptureProvider, RunsItsActions)
{
    SourceFixture fixture;
    fixture.widget.placed = true;
    fixture.capture({ "first" });
    fixture.capture({ "second" });
    std::string first = fixture.shared->history().entries[1].id;

    struct Case {
        const char* action;
        Json arguments;
        std::optional<std::string> error;
    };
    // The rows run in order on one history, so the first pin still counts when "clear" comes. An
    // unknown id is no error for "pin" and "remove", but an id that is not text is. For "copy" an
    // id goes before the text: the row with id "none" fails although "first" was captured.
    const Case cases[] = {
        { "requestAccess", Json::object(), std::nullopt },
        { "pin", { { "id", first } }, std::nullopt },
        { "pin", { { "id", "none" } }, std::nullopt },
        { "remove", { { "id", "none" } }, std::nullopt },
        { "pin", { { "id", 42 } }, "pin needs `id`" },
        { "remove", Json::array(), "remove needs `id`" },
        { "copy", { { "text", 42 } }, TextCaptureProvider::copyNeedsEntryText },
        { "copy", { { "text", "not captured" } }, TextCaptureProvider::copyNeedsEntryText },
        { "copy", { { "id", "none" }, { "text", "first" } }, TextCaptureProvider::copyNeedsEntryText },
        { "copy", { { "id", first } }, std::nullopt },
        { "copy", { { "text", "second" } }, std::nullopt },
        { "clear", Json::object(), std::nullopt },
        { "paste", Json::object(), "\"textCapture\" has no action \"paste\"" },
    };
    for (const auto& c : cases) {
        auto result = fixture.perform(c.action, c.arguments);
        if (c.error) {
            EXPECT_FALSE(result) << c.action << " " << c.arguments;
            // EXPECT_FALSE does not stop the test, so error() is read only when there is one.
            if (!result) {
                EXPECT_EQ(result.error().description(), *c.error) << c.action;
            }
        } else {
            EXPECT_TRUE(result && result.value() == Json(true)) << c.action << " " << c.arguments;
        }
    }
    // The pinned first entry survives "clear"; the copies were the history's texts.
    ASSERT_EQ(fixture.shared->history().entries.size(), 1u);
    EXPECT_EQ(fixture.shared->history().entries[0].text, "first");
    EXPECT_EQ(std::vector<std::string>(fixture.clipboard.texts.end() - 2, fixture.clipboard.texts.end()),
        (std::vector<std::string> { "first", "second" }));

    // "capture" while the widget is not placed starts nothing.
    fixture.widget.placed = false;
    std::size_t begun = fixture.screens.begun;
    EXPECT_TRUE(fixture.perform("capture", Json::object()));
    EXPECT_EQ(fixture.screens.begun, begun);
}

TEST(TextCaptureProvider, OnlyPagesShowingTheWidgetReadTheHistory)
{
    SourceFixture fixture;
    fixture.widget.placed = true;
    fixture.capture({ "secret" });
    Json payload = fixture.provider->payload();
    ASSERT_EQ(payload["history"].size(), 1u);

    struct Case {
        std::vector<std::string> copies;
        bool readsHistory;
    };
    // Ids must match a copy exactly: a longer name with the same start and the unknown ~9 do not
    // count.
    const Case cases[] = {
        { {}, false }, { { "weather", "text-capture-evil", "text-capture~9", "" }, false },
        { { "text-capture~2" }, true },
        { { "weather", "text-capture" }, true }, // one copy on the page is enough: it shares one context
    };
    for (const auto& c : cases) {
        // No value means that the page may get the payload as it is; a value is the payload to use
        // instead.
        auto readable = fixture.provider->payloadFor(payload, c.copies);
        if (c.readsHistory) {
            EXPECT_FALSE(readable) << Json(c.copies);
            continue;
        }
        ASSERT_TRUE(readable) << Json(c.copies);
        Json expected = payload;
        // Null, not an empty list, stands for a withheld history; the other keys stay as they
        // were.
        expected["history"] = nullptr;
        EXPECT_EQ(*readable, expected) << Json(c.copies);
    }
}

TEST(TextCaptureProvider, ActsOnItsTextsOnlyForTheWidgetsOwnCopies)
{
    SourceFixture fixture;
    fixture.widget.placed = true;
    fixture.capture({ "secret" });
    std::size_t copied = fixture.clipboard.texts.size();
    std::string id = fixture.shared->history().entries.at(0).id;
    for (const char* copy : { "", "weather", "text-capture~9", "text-capture-evil" }) {
        for (const char* action : { "copy", "remove", "pin", "clear", "capture" }) {
            // The text and the id both belong to a captured entry, so only the copy can be the
            // reason for a refusal.
            auto result = fixture.perform(action, { { "text", "secret" }, { "id", id } }, copy);
            ASSERT_FALSE(result) << action << " from " << copy;
            EXPECT_EQ(result.error().description(), TextCaptureProvider::notAvailableText);
        }
    }
    // A refusal must leave no trace: clipboard, entry count and pin are as they were.
    EXPECT_EQ(fixture.clipboard.texts.size(), copied);
    ASSERT_EQ(fixture.shared->history().entries.size(), 1u);
    EXPECT_FALSE(fixture.shared->history().entries[0].pinned);
    EXPECT_TRUE(fixture.perform("copy", { { "text", "secret" } }, "text-capture~2"));
}

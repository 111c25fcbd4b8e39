// ScreenCaptureProvider and its frames: consent, the listed windows, window ids, the stream's payloads, the
// throttle on the virtual clock and the frame store.
#include "System/ScreenCaptureProvider.h"

#include "Platform/Linux/PixbufPictureCoder.h"
#include "Platform/Testing/FakeConsent.h"
#include "Platform/Testing/FakeRunningApps.h"
#include "Platform/Testing/FakeWindowCapture.h"
#include "Platform/Testing/VirtualMainQueue.h"

#include <gtest/gtest.h>

using namespace zembrio;

namespace {

// Takes the provider through its whole path on fakes: consent decides whether windows are listed,
// a sample lists them and keeps them for "select", and a selection starts a stream. The frames of
// that stream are thinned out, encoded and put in a store whose frame number goes out with each
// published payload. Starting needs a subscriber, and selecting needs an earlier sample that
// listed the window. The checks of window ids and of the throttle also run on their own, from
// tables.
constexpr std::int64_t ownProcess = 77;

struct Fixture {
    VirtualMainQueue queue;
    FakeConsent consent;
    FakeRunningApps apps;
    FakeWindowCapture capture;
    PixbufPictureCoder coder;
    // Shared with the provider, so that the tests can look at the stored frame directly.
    std::shared_ptr<ScreenCaptureFrameStore> frames { std::make_shared<ScreenCaptureFrameStore>() };
    ScreenCaptureProvider provider { { queue, consent, apps, capture, coder, frames, ownProcess } };
    std::vector<Json> published;

    Fixture()
    {
        apps.apps = { RunningApp { 10, "org.gnome.Mail", "Mail" }, RunningApp { 11, "safari", "Safari" } };
        // Each window tests one rule of the list. Window 4, at 81 by 51, is just large enough,
        // while 5 is too narrow at 80 and 6 too low at 50. Window 3 belongs to this process and 7
        // isn't showing. Window 8 has neither a process nor an app name and 4 has no title, so
        // both need a substitute text.
        capture.listed = {
            { 1, 11, "Safari", "Start Page", 800, 600, true },
            { 2, 10, "Mail", "Inbox", 800, 600, true },
            { 3, ownProcess, "zembrio", "Zembrio", 800, 600, true },
            { 4, 12, "mpv", std::nullopt, 81, 51, true },
            { 5, 13, "narrow", "Edge", 80, 600, true },
            { 6, 14, "short", "Edge", 600, 50, true },
            { 7, 15, "hidden", "Minimised", 600, 600, false },
            { 8, std::nullopt, std::nullopt, "Lost", 300, 300, true },
        };
    }

    // Payloads that the provider sends by itself collect in published, apart from the answers to
    // sample.
    void subscribe()
    {
        provider.start({ [this](Json payload) { published.push_back(std::move(payload)); }, [] {} });
    }
    // Runs no queue, so it relies on the provider answering before sample returns. The callback
    // writes to a local variable.
    Json sample()
    {
        Json answer;
        provider.sample([&](Json payload) { answer = std::move(payload); });
        return answer;
    }
    // Delivering the consent after the call answers the question that the action may have put. The
    // name passed here is the one the question shows as its asker.
    SystemProvider::ActionResult perform(const std::string& action, const Json& arguments = Json::object())
    {
        std::optional<SystemProvider::ActionResult> answer;
        provider.perform(action, arguments, { SystemProvider::MayRunCommands::No, "Window Peek" },
            [&](SystemProvider::ActionResult result) { answer = std::move(result); });
        consent.deliver();
        EXPECT_TRUE(answer) << action;
        return answer ? std::move(*answer) : failure(SystemError::failed("no answer"));
    }
    // A plain grey picture of 64 by 36 pixels at three bytes each, 6912 bytes in all.
    PictureCoder::Picture picture() { return { 64, 36, false, std::vector<std::uint8_t>(64 * 36 * 3, 128) }; }
};

} // namespace

TEST(ScreenCaptureProvider, AsksOnceBeforeListingWindows)
{
    Fixture fixture;
    fixture.subscribe();
    EXPECT_EQ(fixture.sample(),
        (Json { { "access", "needed" }, { "active", false }, { "selecting", false }, { "frameID", 0 },
            { "windows", Json::array() } }));
    EXPECT_TRUE(fixture.consent.questions.empty()) << "sampling asks nothing";

    fixture.consent.answer = ConsentState::Denied;
    auto refused = fixture.perform("start");
    ASSERT_TRUE(refused);
    // A refusal is a successful action with the value false, not an error.
    EXPECT_EQ(refused.value(), false);
    ASSERT_EQ(fixture.consent.questions.size(), 1u);
    EXPECT_EQ(fixture.consent.questions[0].asker, "Window Peek");
    EXPECT_EQ(fixture.consent.questions[0].source, ConsentSource::ScreenCapture);
    // The answer is kept: asking again puts no question.
    EXPECT_EQ(fixture.perform("start").value(), false);
    EXPECT_EQ(fixture.consent.questions.size(), 1u);
    // No window has been listed without consent, so even an id that the capture does have counts
    // as gone.
    EXPECT_EQ(fixture.perform("select", { { "windowID", 1 } }).error().description(),
        ScreenCaptureProvider::windowGoneText);

    // Forgets the refusal. While it is kept no question is put, and the new answer would never be
    // used.
    fixture.consent.states.clear();
    fixture.consent.answer = ConsentState::Granted;
    EXPECT_EQ(fixture.perform("start").value(), true);
    EXPECT_EQ(
        fixture.published.back(), (Json { { "active", false }, { "selecting", true }, { "frameID", 0 } }));
}

TEST(ScreenCaptureProvider, ListsOtherAppsWindowsInOrder)
{
    Fixture fixture;
    fixture.consent.states[ConsentSource::ScreenCapture] = ConsentState::Granted;
    Json payload = fixture.sample();
    EXPECT_EQ(payload["access"], "granted");
    // With consent and no stream the source is choosing a window, even though "start" was never
    // performed.
    EXPECT_EQ(payload["selecting"], true);
    // The app names ascend with capitals before small letters, which puts "mpv" after "Unknown
    // App".
    EXPECT_EQ(payload["windows"],
        (Json { { { "id", 2 }, { "app", "Mail" }, { "title", "Inbox" } },
            { { "id", 1 }, { "app", "Safari" }, { "title", "Start Page" } },
            { { "id", 8 }, { "app", "Unknown App" }, { "title", "Lost" } },
            { { "id", 4 }, { "app", "mpv" }, { "title", "Untitled Window" } } }));

    // A failed listing keeps the windows of the last one for "select".
    fixture.capture.listingFailure = "The window manager lists no windows.";
    payload = fixture.sample();
    EXPECT_EQ(payload["error"], "The window manager lists no windows.");
    EXPECT_EQ(payload["windows"], Json::array());
    // A failed listing is no loss of consent, so the access stays as it was next to the error.
    EXPECT_EQ(payload["access"], "granted");
    fixture.subscribe();
    // The app's own window was listed in the map, though not offered.
    EXPECT_TRUE(fixture.perform("select", { { "windowID", 3 } }));
}

TEST(ScreenCaptureProvider, TakesOnlyWholeWindowIDsInRange)
{
    struct Case {
        Json arguments;
        std::optional<std::uint32_t> id;
    };
    // An id is a whole number from 0 to 4294967295, and a whole floating-point value will do.
    // Range and fraction have to be checked before converting: 4294967297 would wrap to 1, -0.5
    // would be cut to 0, and 1e300 fits no integer type.
    const Case cases[] = {
        { { { "windowID", 5 } }, 5 },
        { { { "windowID", 5.0 } }, 5 },
        { { { "windowID", 4294967295.0 } }, 4294967295u },
        { { { "windowID", 4294967295ull } }, 4294967295u },
        { { { "windowID", 0 } }, 0 },
        { { { "windowID", 4294967296ull } }, std::nullopt },
        { { { "windowID", 4294967297.0 } }, std::nullopt },
        { { { "windowID", -1 } }, std::nullopt },
        { { { "windowID", -0.5 } }, std::nullopt },
        { { { "windowID", 2.5 } }, std::nullopt },
        { { { "windowID", 1e300 } }, std::nullopt },
        { { { "windowID", "5" } }, std::nullopt },
        { { { "windowID", nullptr } }, std::nullopt },
        { Json::object(), std::nullopt },
        { Json::array(), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenCaptureProvider::windowID(c.arguments), c.id) << c.arguments;

    Fixture fixture;
    fixture.consent.states[ConsentSource::ScreenCapture] = ConsentState::Granted;
    fixture.subscribe();
    fixture.sample();
    // Several of these come close to window 2, which is listed: 2.5 would be cut to it and
    // 4294967298 would wrap to it. 99 is a proper id that no listed window has.
    for (const Json& id : { Json(2.5), Json(-2), Json(4294967298ull), Json(99), Json("2") }) {
        auto result = fixture.perform("select", { { "windowID", id } });
        ASSERT_FALSE(result) << id;
        EXPECT_EQ(result.error().description(), ScreenCaptureProvider::windowGoneText);
    }
    EXPECT_TRUE(fixture.capture.started.empty());
}

TEST(ScreenCaptureProvider, StreamsThrottledFrames)
{
    Fixture fixture;
    fixture.consent.states[ConsentSource::ScreenCapture] = ConsentState::Granted;
    EXPECT_EQ(fixture.perform("start").error().description(), ScreenCaptureProvider::notSubscribedText);
    fixture.subscribe();
    // Fills the map of windows that "select" looks in. Without it window 2 would count as gone.
    fixture.sample();
    ASSERT_TRUE(fixture.perform("select", { { "windowID", 2 } }));
    ASSERT_EQ(fixture.capture.started.size(), 1u);
    // The stream is asked for at 640 by 360, although the window measures 800 by 600.
    EXPECT_EQ(fixture.capture.started[0].width, 640);
    EXPECT_EQ(fixture.capture.started[0].height, 360);
    EXPECT_EQ(
        fixture.published.back(), (Json { { "active", true }, { "selecting", false }, { "frameID", 0 } }));
    EXPECT_EQ(fixture.sample()["active"], true);

    // Frames at 0, 0.10, 0.15 and 0.20 s of the virtual clock: the first and the third are kept.
    double origin = fixture.queue.now();
    for (double at : { 0.0, 0.1, 0.15, 0.2 }) {
        // Advance takes a step, not a time, so the step is what is left until the wanted moment:
        // from 0.10 to 0.15 it is 0.05.
        fixture.queue.advance(origin + at - fixture.queue.now());
        fixture.capture.frame(fixture.picture(), fixture.queue.now());
    }
    // The kept frames reach the store and the subscriber through the main queue, so it has to run
    // before the checks.
    fixture.queue.runPending();
    EXPECT_EQ(fixture.frames->frameID(), 2);
    auto jpeg = fixture.frames->data();
    ASSERT_TRUE(jpeg);
    // Decoding the stored bytes shows that they are a picture of the frame's own size.
    EXPECT_EQ(fixture.coder.pixelSize(*jpeg), (PictureCoder::Size { 64, 36 }));
    EXPECT_EQ(
        fixture.published.back(), (Json { { "active", true }, { "selecting", false }, { "frameID", 2 } }));

    // The window goes: the error is published and the stream stays until "stop".
    fixture.capture.end("The window is no longer there.");
    EXPECT_EQ(fixture.published.back()["error"], "The window is no longer there.");
    EXPECT_TRUE(fixture.perform("stop"));
    // The payload goes back to frame 0 at once, while the store still holds the last picture.
    EXPECT_EQ(
        fixture.published.back(), (Json { { "active", false }, { "selecting", false }, { "frameID", 0 } }));
    EXPECT_FALSE(fixture.capture.streaming());
    EXPECT_TRUE(fixture.frames->data()) << "the store keeps its last frame until the source stops";
    // A late frame of the stopped stream is stored but published by nobody.
    std::size_t count = fixture.published.size();
    fixture.capture.frame(fixture.picture(), origin + 5);
    fixture.queue.runPending();
    EXPECT_EQ(fixture.published.size(), count);

    // Stopping the source empties the store, which the "stop" action above doesn't do.
    fixture.provider.stop();
    EXPECT_EQ(fixture.frames->frameID(), 0);
    EXPECT_FALSE(fixture.frames->data());
    EXPECT_EQ(fixture.perform("paste").error().description(), "\"screenCapture\" has no action \"paste\"");
}

TEST(ScreenCaptureFrameThrottle, AcceptsFramesAtLeastTheIntervalApart)
{
    struct Case {
        std::vector<double> times;
        std::vector<bool> accepted;
    };
    // The distance is measured from the last accepted frame: 0.2 is refused because 0.15 was
    // accepted just before it. A frame exactly 0.15 later passes and one 0.149 later doesn't. A
    // time that runs backwards, 0.5 after 1, is refused and the next frame is still accepted.
    const Case cases[] = {
        { { 0, 0.1, 0.15, 0.2 }, { true, false, true, false } },
        { { 0, 0.15, 0.3, 0.45 }, { true, true, true, true } },
        { { 5, 5.149, 5.3 }, { true, false, true } },
        { { 1, 0.5, 1.2 }, { true, false, true } },
    };
    for (const auto& c : cases) {
        // A new throttle for each case, so that no accepted time carries over from the one before.
        VirtualMainQueue queue;
        ScreenCaptureFrameThrottle throttle;
        std::vector<bool> accepted;
        double origin = queue.now();
        for (double time : c.times) {
            // The clock can't go back, so for the frame at 0.5 it stands still at 1 and only the
            // frame's own time is earlier.
            queue.advance(std::max(0.0, origin + time - queue.now()));
            accepted.push_back(throttle.accept(origin + time));
        }
        EXPECT_EQ(accepted, c.accepted);
    }
}

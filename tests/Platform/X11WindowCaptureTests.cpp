// X11WindowCapture: pictures fitted to the frame size, and on a headless desktop the test window listed and
// streamed as frames that encode to JPEG within 640 × 360.
// gtest before Xlib, whose macros clash with its names.
#include <gtest/gtest.h>

#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/PixbufPictureCoder.h"
#include "Platform/Linux/X11WindowCapture.h"
#include "Support/GLibPtr.h"

#include <gdk/gdk.h>
#include <mutex>
#include <signal.h>

using namespace zembrio;

// Checks window capture in two parts. The first test calls the static fitting step on plain
// pictures and needs no display. The live test starts a small program with a known window, waits
// until the capture lists it, streams it by the id found there, and then ends the program to see
// the stream close. Waits go through runUntil, which iterates the default main loop so that queued
// work gets its turn.
TEST(X11WindowCapture, FitsPicturesKeepingTheirAspect)
{
    struct Case {
        int width;
        int height;
        int fittedWidth;
        int fittedHeight;
    };
    // Pictures shrink by the smaller of the two ratios and do not grow: 400 × 1200 takes 360 /
    // 1200 = 0.3 and becomes 120 × 360, while 200 × 120 stays. 5000 × 1 scales by 0.128, and the
    // height that would fall to 0 is held at 1.
    const Case cases[] = {
        { 1280, 400, 640, 200 },
        { 1920, 1080, 640, 360 },
        { 400, 1200, 120, 360 },
        { 200, 120, 200, 120 },
        { 640, 360, 640, 360 },
        { 5000, 1, 640, 1 },
    };
    for (const auto& c : cases) {
        PictureCoder::Picture picture { c.width, c.height, false,
            std::vector<std::uint8_t>(std::size_t(c.width) * c.height * 3, 200) };
        auto fitted = X11WindowCapture::fitted(std::move(picture), 640, 360);
        EXPECT_EQ(fitted.width, c.fittedWidth) << c.width << "×" << c.height;
        EXPECT_EQ(fitted.height, c.fittedHeight) << c.width << "×" << c.height;
        EXPECT_EQ(fitted.pixels.size(), std::size_t(fitted.width) * fitted.height * 3);
    }
}

class X11WindowCaptureLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // gdk_init_check returns false where gdk_init would end the whole test program.
        if (!std::getenv("DISPLAY") || !gdk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "needs an X display with a window manager";
        const gchar* argv[]
            = { ZEMBRIO_TEST_WINDOW, "zembrio-capture", "ZembrioCapture", "Captured window", nullptr };
        // Left unreaped, the child keeps its process id, so the signals sent later cannot hit an
        // unrelated process.
        ASSERT_TRUE(g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
            nullptr, nullptr, &m_pid, nullptr));
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when the id is still 0, and kill(0, …) would
        // signal the test's own process group.
        if (m_pid) {
            kill(m_pid, SIGTERM);
            g_spawn_close_pid(m_pid);
        }
    }

    // Runs the main loop until the condition holds, ten seconds at most.
    bool runUntil(const std::function<bool()>& condition)
    {
        gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
        while (!condition()) {
            if (g_get_monotonic_time() > deadline)
                return false;
            // Does not block, so the condition and the deadline are looked at again even when
            // nothing happens on the loop.
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(2000);
        }
        return true;
    }

    GPid m_pid { 0 };
};

TEST_F(X11WindowCaptureLive, StreamsTheFramesOfAListedWindow)
{
    GLibMainQueue queue;
    X11WindowCapture capture(queue);
    std::optional<CapturableWindow> found;
    // A failed listing counts as not found yet and is tried again. A window can be listed before
    // it is shown, hence the check of onScreen.
    ASSERT_TRUE(runUntil([&] {
        auto windows = capture.windows();
        if (!windows)
            return false;
        for (const auto& window : windows.value()) {
            if (window.title == "Captured window" && window.onScreen)
                found = window;
        }
        return found.has_value();
    })) << "the test window was never listed as shown";
    EXPECT_EQ(found->pid, m_pid);
    EXPECT_EQ(found->className, "ZembrioCapture");
    EXPECT_TRUE(found->onScreen);
    EXPECT_GT(found->width, 80);

    std::mutex lock;
    std::vector<PictureCoder::Picture> frames;
    std::vector<double> times;
    std::optional<std::string> ended;
    auto stream = capture.start(
        found->id, 640, 360,
        [&](PictureCoder::Picture picture, double timestamp) {
            // The frame handler shares the lists with this thread under the lock; the end handler
            // needs none, since it runs on the loop that this thread iterates.
            std::lock_guard guard(lock);
            frames.push_back(std::move(picture));
            times.push_back(timestamp);
        },
        [&](std::string reason) { ended = reason; });
    ASSERT_TRUE(stream);
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard guard(lock);
        return frames.size() >= 3;
    }));
    {
        std::lock_guard guard(lock);
        EXPECT_GT(times[2], times[1]);
        // Pixels are three bytes each, row after row. In a 640 × 360 frame the middle one checked
        // below starts at (640 × 180 + 320) × 3 = 346560.
        const auto& frame = frames.back();
        EXPECT_LE(frame.width, 640);
        EXPECT_LE(frame.height, 360);
        // The test window is white inside.
        EXPECT_EQ(frame.pixels[(frame.width * (frame.height / 2) + frame.width / 2) * 3], 255);
        PixbufPictureCoder coder;
        auto jpeg = coder.encodeJPEG(frame, 0.72);
        ASSERT_TRUE(jpeg);
        auto size = coder.pixelSize(*jpeg);
        ASSERT_TRUE(size);
        EXPECT_LE(size->width, 640);
        EXPECT_LE(size->height, 360);
    }

    // The window goes: the stream says so once, on the main loop.
    kill(m_pid, SIGTERM);
    g_spawn_close_pid(m_pid);
    // Keeps TearDown from signalling the same process again.
    m_pid = 0;
    EXPECT_TRUE(runUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(ended, X11WindowCapture::windowGoneText);
    stream.reset();
}

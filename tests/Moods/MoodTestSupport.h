// What the mood controller's tests make it with: a real widget store in a temporary folder, and recording
// fakes of the desktop layer, the screens, the session, the backdrop windows and the alerts, all on the
// store harness's virtual main queue.
#pragma once

#include "App/AlertPresenter.h"
#include "App/AppServices.h"
#include "Desktop/DesktopWindowController.h"
#include "Moods/MoodController.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Testing/FakeDesktopPlatform.h"
#include "Widgets/WidgetStoreTestSupport.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zembrio::testing {

// Each call with the virtual time it came at, as "0.30 arrange bento left".
using TimedCalls = std::vector<std::string>;

inline std::string at(double time, const std::string& call)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.2f ", time);
    return stamp + call;
}

class RecordingMoodDesktop final : public DesktopSurfaces {
public:
    RecordingMoodDesktop(MainQueue& queue, TimedCalls& calls)
        : m_queue(queue)
        , m_calls(calls)
    {
    }
    void start() override { }
    void refreshAll() override { }
    void arrange(const std::string& mode, const std::string& anchor, const std::vector<ScreenRect>&) override
    {
        m_calls.push_back(at(m_queue.now(), "arrange " + mode + " " + anchor));
    }
    void undoArrange() override { }
    void resetToSavedPositions() override { }
    void setStaged(Staged staged, Animated animated) override
    {
        m_calls.push_back(at(m_queue.now(),
            std::string("staged ") + (staged == Staged::Yes ? "yes" : "no")
                + (animated == Animated::Yes ? " animated" : "")));
    }
    std::size_t loadedWidgetCount() const override { return loaded; }

    std::size_t loaded { 0 };

private:
    MainQueue& m_queue;
    TimedCalls& m_calls;
};

// Windows that record what is done to them, as "KEY show focus", "KEY alpha 1 over 0.80", "KEY out".
class RecordingBackdrops final : public BackdropWindows {
public:
    class Window final : public BackdropWindow {
    public:
        Window(RecordingBackdrops& owner, std::string key)
            : m_owner(owner)
            , m_key(std::move(key))
        {
        }
        void setFrame(const ScreenRect& frame) override
        {
            record("frame " + std::to_string(static_cast<int>(frame.width)));
        }
        void show(const Mood& mood) override { record("show " + mood.id); }
        double alpha() const override { return m_alpha; }
        void setAlpha(double alpha, double seconds) override
        {
            m_alpha = alpha;
            char text[64];
            std::snprintf(text, sizeof text, "alpha %g over %.2f", alpha, seconds);
            record(text);
        }
        void orderFront() override { record("front"); }
        void orderOut() override { record("out"); }

    private:
        void record(const std::string& call)
        {
            m_owner.calls.push_back(at(m_owner.m_queue.now(), m_key + " " + call));
        }

        RecordingBackdrops& m_owner;
        std::string m_key;
        double m_alpha { 1 };
    };

    explicit RecordingBackdrops(MainQueue& queue)
        : m_queue(queue)
    {
    }
    std::unique_ptr<BackdropWindow> makeWindow(const DesktopScreen& screen, MoodController&) override
    {
        calls.push_back(at(m_queue.now(), screen.key + " made"));
        return std::make_unique<Window>(*this, screen.key);
    }

    TimedCalls calls;

private:
    MainQueue& m_queue;
};

class RecordingAlerts final : public AlertPresenter {
public:
    void activateApp() override { }
    std::size_t runModal(const Alert& alert) override
    {
        shown.push_back(alert.message);
        return 0;
    }
    std::vector<std::string> shown;
};

// The fakes a mood controller is made with, on the given queue.
class MoodFakes {
public:
    explicit MoodFakes(MainQueue& queue)
        : desktop(queue, desktopCalls)
        , backdrops(queue)
    {
        screens.screens = { { "screen-1", { 0, 0, 1280, 800 }, { 0, 30, 1280, 770 }, { 0, 30, 1280, 770 } } };
    }

    MoodServices moodServices(
        UserDefaults& defaults, WidgetStore& store, std::filesystem::path folder, MainQueue& queue)
    {
        return { defaults, store, std::move(folder), queue, desktop, screens, session, backdrops, alerts };
    }

    TimedCalls desktopCalls;
    RecordingMoodDesktop desktop;
    FakeDesktopScreens screens;
    FakeSessionEvents session;
    RecordingBackdrops backdrops;
    RecordingAlerts alerts;
};

// The store harness with the fakes.
class MoodHarness : public StoreHarness, public MoodFakes {
public:
    MoodHarness()
        : MoodFakes(queue)
    {
    }

    MoodController& makeController()
    {
        controller.reset();
        controller = std::make_unique<MoodController>(moodServices(defaults, *store, moodsFolder, queue));
        return *controller;
    }

    std::filesystem::path moodsFolder { temporary.path() / "support" / "Moods" };
    std::unique_ptr<MoodController> controller;
};

} // namespace zembrio::testing

// The desktop platform for tests: screens, windows with recording pages, a window stack, session events
// and a pointer that the test sets and drives.
#pragma once

#include "Platform/DesktopPlatform.h"
#include "Support/Json.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zembrio {

// A page that records its loads, calls and deliveries; each call succeeds at once with null and each
// delivery is taken, or fails with `failure` while that is set.
class RecordingWebPage final : public WebPage {
public:
    struct Call {
        std::string script;
        Json arguments;
    };
    struct Delivery {
        std::string functionPath;
        Json argument;
    };

    void load(const std::string& url) override { loads.push_back(url); }
    void callAsyncFunction(
        const std::string& script, const Json& arguments, CallCompletion completion) override
    {
        calls.push_back({ script, arguments });
        if (!completion)
            return;
        if (holdsCalls)
            heldCalls.push_back({ script, std::move(completion) });
        else if (failure)
            completion(zembrio::failure(*failure));
        else
            completion(answer);
    }
    void deliver(
        const std::string& functionPath, const Json& argument, DeliveryCompletion completion = {}) override
    {
        deliveries.push_back({ functionPath, argument });
        if (!completion)
            return;
        if (failure)
            completion(zembrio::failure(*failure));
        else
            completion(Status());
    }
    // Answers with `picture` at once, or keeps the completion while `holdsSnapshots` is set.
    void snapshot(const ScreenRect& rect, SnapshotCompletion completion) override
    {
        snapshots.push_back(rect);
        if (holdsSnapshots)
            heldSnapshots.push_back(std::move(completion));
        else
            completion(picture);
    }
    void checkResponsiveness() override { ++responsivenessChecks; }
    void terminateProcess() override { ++terminations; }

    // The calls of the script text, in order.
    std::vector<Json> argumentsOf(const std::string& script) const
    {
        std::vector<Json> found;
        for (const Call& call : calls) {
            if (call.script == script)
                found.push_back(call.arguments);
        }
        return found;
    }
    std::vector<std::string> scripts() const
    {
        std::vector<std::string> found;
        for (const Call& call : calls)
            found.push_back(call.script);
        return found;
    }

    // The arguments delivered to the function, in order.
    std::vector<Json> argumentsDeliveredTo(const std::string& functionPath) const
    {
        std::vector<Json> found;
        for (const Delivery& delivery : deliveries) {
            if (delivery.functionPath == functionPath)
                found.push_back(delivery.argument);
        }
        return found;
    }

    std::vector<std::string> loads;
    std::vector<Call> calls;
    std::vector<Delivery> deliveries;
    std::optional<std::string> failure;
    Json answer; // what every call answers with unless it fails
    bool holdsCalls { false }; // keeps the completions of the calls, to answer them later
    std::vector<std::pair<std::string, CallCompletion>> heldCalls; // with the script text
    std::vector<ScreenRect> snapshots;
    std::optional<PagePicture> picture;
    bool holdsSnapshots { false };
    std::vector<SnapshotCompletion> heldSnapshots;
    int responsivenessChecks { 0 };
    int terminations { 0 };
};

// The state of one fake window. It outlives the window its owner holds, so that a test can still look at
// a window whose screen went away; once that window is destroyed, nothing reaches its handlers.
class FakeDesktopWindow {
public:
    FakeDesktopWindow(ScreenRect frame, DesktopWindow::Handlers handlers, std::uint64_t id)
        : frame(frame)
        , id(id)
        , m_handlers(std::move(handlers))
    {
    }

    // The runtime page posts a message (its JSON text) from its main frame; gives the reply.
    std::optional<PageReply> post(
        const std::string& body, FrameIdentity frame = { true, "zembrio://app/runtime/index.html" })
    {
        std::optional<PageReply> reply;
        if (destroyed || closed || !m_handlers.receive)
            return reply;
        m_handlers.receive({ body, std::move(frame), [&reply](PageReply answer) { reply = answer; } });
        return reply;
    }
    std::optional<PageReply> post(const Json& body) { return post(body.dump()); }
    void endProcess()
    {
        if (!destroyed && !closed && m_handlers.processEnded)
            m_handlers.processEnded();
    }
    // The page's web process stops answering, or answers again.
    void report(PageResponsiveness responsiveness)
    {
        if (!destroyed && !closed && m_handlers.responsivenessChanged)
            m_handlers.responsivenessChanged(responsiveness);
    }
    const DesktopWindow::Handlers& handlers() const { return m_handlers; }

    RecordingWebPage webPage;
    ScreenRect frame;
    std::uint64_t id;
    DesktopWindowLevel madeAt { DesktopWindowLevel::Desktop };
    std::optional<DesktopWindowLevel> level; // none until the owner sets one
    std::vector<ScreenRect> inputRegion;
    // Width and height; none until the window's owner sets one (the whole window is drawn).
    std::optional<std::pair<double, double>> drawnSize;
    std::vector<BackdropPanel> backdrops;
    double opacity { 1 };
    bool closed { false };
    bool destroyed { false };

private:
    DesktopWindow::Handlers m_handlers;
};

class FakeDesktopWindows final : public DesktopWindows {
public:
    std::unique_ptr<DesktopWindow> makeWindow(
        const ScreenRect& frame, DesktopWindowLevel level, DesktopWindow::Handlers handlers) override
    {
        auto state = std::make_shared<FakeDesktopWindow>(frame, std::move(handlers), ++m_nextID);
        state->madeAt = level;
        made.push_back(state);
        return std::make_unique<Window>(state);
    }

    // Every window made, in order.
    std::vector<std::shared_ptr<FakeDesktopWindow>> made;

private:
    class Window final : public DesktopWindow {
    public:
        explicit Window(std::shared_ptr<FakeDesktopWindow> state)
            : m_state(std::move(state))
        {
        }
        ~Window() override { m_state->destroyed = true; }

        WebPage& page() override { return m_state->webPage; }
        std::uint64_t windowID() const override { return m_state->id; }
        ScreenRect frame() const override { return m_state->frame; }
        void setFrame(const ScreenRect& frame) override { m_state->frame = frame; }
        void setLevel(DesktopWindowLevel level) override { m_state->level = level; }
        void setInputRegion(const std::vector<ScreenRect>& region) override { m_state->inputRegion = region; }
        void setOpacity(double opacity, Animated) override { m_state->opacity = opacity; }
        void setDrawnSize(double width, double height) override { m_state->drawnSize = { width, height }; }
        void setBackdrops(const std::vector<BackdropPanel>& panels) override { m_state->backdrops = panels; }
        void close() override { m_state->closed = true; }

    private:
        std::shared_ptr<FakeDesktopWindow> m_state;
    };

    std::uint64_t m_nextID { 100 };
};

class FakeDesktopScreens final : public DesktopScreens {
public:
    std::vector<DesktopScreen> current() override
    {
        ++reads;
        return screens;
    }
    void announceChange() { changed.emit(); }

    std::vector<DesktopScreen> screens;
    int reads { 0 };
};

class FakeWindowStack final : public WindowStack {
public:
    bool isCovered(ScreenPoint point, std::uint64_t) override
    {
        for (const ScreenRect& rect : covering) {
            if (rect.contains(point))
                return true;
        }
        return false;
    }
    bool isFullyCovered(std::uint64_t window) override { return fullyCovered.count(window) > 0; }

    std::vector<ScreenRect> covering;
    std::set<std::uint64_t> fullyCovered;
};

class FakeSessionEvents final : public SessionEvents {
public:
    bool isLowPowerModeEnabled() override { return lowPower; }
    void send(SessionEvent event) { events.emit(event); }

    bool lowPower { false };
};

class FakePointerMonitor final : public PointerMonitor {
public:
    ScreenPoint location() override { return position; }
    bool buttonPressed() override { return pressed; }
    bool commandHeld() override { return command; }
    std::unique_ptr<Watch> watch(std::function<void()> callback) override
    {
        auto watch = std::make_unique<FakeWatch>(*this, std::move(callback));
        return watch;
    }
    // The pointer moves to the point and every watch is told.
    void moveTo(ScreenPoint point)
    {
        position = point;
        auto callbacks = m_callbacks;
        for (const auto& [watch, callback] : callbacks)
            callback();
    }
    std::size_t watchCount() const { return m_callbacks.size(); }

    ScreenPoint position;
    bool pressed { false };
    bool command { false };

private:
    class FakeWatch final : public Watch {
    public:
        FakeWatch(FakePointerMonitor& monitor, std::function<void()> callback)
            : m_monitor(monitor)
        {
            m_monitor.m_callbacks[this] = std::move(callback);
        }
        ~FakeWatch() override { m_monitor.m_callbacks.erase(this); }

    private:
        FakePointerMonitor& m_monitor;
    };

    std::map<const Watch*, std::function<void()>> m_callbacks;
};

// All of the above in one place.
struct FakeDesktopPlatform {
    FakeDesktopScreens screens;
    FakeDesktopWindows windows;
    FakeWindowStack stack;
    FakeSessionEvents session;
    FakePointerMonitor pointer;

    DesktopPlatform platform() { return { screens, windows, stack, session, pointer }; }
};

} // namespace zembrio

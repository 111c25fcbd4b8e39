// The screen-capture source: consent, the window list, the stream and its frames.
#include "System/ScreenCaptureProvider.h"

#include <algorithm>
#include <cmath>

namespace zembrio {

// What a stream's frames are handled with on the worker: a throttle of its own, and only what outlives it.
struct ScreenCaptureProvider::FrameSink {
    MainQueue& queue;
    PictureCoder& coder;
    std::shared_ptr<ScreenCaptureFrameStore> frames;
    WeakHandle<ScreenCaptureProvider> provider;
    // The number m_streamNumber had when this stream was started; a mismatch later marks its
    // frames as stale.
    std::uint64_t stream;
    ScreenCaptureFrameThrottle throttle { frameSpacing, std::nullopt };

    // Runs on the capture's worker, so it uses the provider only inside the task posted to the
    // main queue.
    void frame(const PictureCoder::Picture& picture, double timestamp)
    {
        // The finite test comes first because an infinite time kept as the last one would make the
        // throttle reject every later frame. With a spacing of 0.15, frames at 1.00, 1.10 and 1.20
        // seconds leave the first and the third.
        if (!std::isfinite(timestamp) || !throttle.accept(timestamp))
            return;
        auto jpeg = coder.encodeJPEG(picture, jpegQuality);
        if (!jpeg)
            return;
        // The bytes are stored before their number is posted, so a page that reacts to the number
        // finds this frame or a newer one.
        std::int64_t number = frames->replace(std::move(*jpeg));
        queue.post([provider = provider, stream = stream, number] {
            auto* source = provider.get();
            // The stream may have been stopped or replaced while this task waited in the queue;
            // its frame then publishes nothing.
            if (!source || source->m_streamNumber != stream || !source->m_stream)
                return;
            source->publish({ { "active", true }, { "selecting", false }, { "frameID", number } });
        });
    }
};

ScreenCaptureProvider::ScreenCaptureProvider(ScreenCaptureServices services)
    : m_services(std::move(services))
{
}

ScreenCaptureProvider::~ScreenCaptureProvider()
{
    // Handles are revoked before the stream is torn down, so a callback that comes during the
    // teardown finds no source.
    m_weakFactory.revokeAll();
    m_stream.reset();
}

bool ScreenCaptureProvider::granted() const
{
    return m_services.consent.state(ConsentSource::ScreenCapture) == ConsentState::Granted;
}

void ScreenCaptureProvider::start(ProviderContext context)
{
    // Only keeps the context; a stream begins with the "select" action.
    m_context = std::move(context);
}

void ScreenCaptureProvider::stop()
{
    // The stream ends first, so frame tasks still queued are stale by the time the store is
    // emptied. Without a context publish() drops its payloads, and with no windows kept "select"
    // needs a new sample first.
    stopStream();
    m_context.reset();
    m_windows.clear();
    m_services.frames->clear();
}

Json ScreenCaptureProvider::windowObjects(const std::vector<CapturableWindow>& windows)
{
    std::map<std::int64_t, std::string> appNames;
    for (const auto& app : m_services.apps.running()) {
        // The first name seen for a process wins, as emplace leaves an existing entry alone.
        if (app.name && !app.name->empty())
            appNames.emplace(app.pid, *app.name);
    }
    struct Listed {
        std::uint32_t id;
        std::string app;
        std::string title;
    };
    std::vector<Listed> listed;
    for (const auto& window : windows) {
        // Written as "not larger", so a size that is not a number is left out as well, as is a
        // window exactly 80 wide.
        if (!window.onScreen || !(window.width > smallestWidth) || !(window.height > smallestHeight))
            continue;
        if (window.pid && *window.pid == m_services.ownProcess)
            continue;
        std::string app = "Unknown App";
        // The running app's name is preferred, then the window's class name, then the placeholder.
        if (auto named = window.pid ? appNames.find(*window.pid) : appNames.end(); named != appNames.end())
            app = named->second;
        else if (window.className && !window.className->empty())
            app = *window.className;
        std::string title = window.title && !window.title->empty() ? *window.title : "Untitled Window";
        listed.push_back({ window.id, std::move(app), std::move(title) });
    }
    // Compares bytes, so "Zed" comes before "apple"; equal labels keep the order of the capture's
    // list.
    std::stable_sort(listed.begin(), listed.end(),
        [](const Listed& a, const Listed& b) { return a.app + " " + a.title < b.app + " " + b.title; });
    Json list = Json::array();
    for (auto& window : listed)
        list.push_back(
            { { "id", window.id }, { "app", std::move(window.app) }, { "title", std::move(window.title) } });
    return list;
}

void ScreenCaptureProvider::sample(SampleCallback done)
{
    std::int64_t frameID = m_services.frames->frameID();
    if (!granted()) {
        return done({ { "access", "needed" }, { "active", false }, { "selecting", false },
            { "frameID", frameID }, { "windows", Json::array() } });
    }
    bool streaming = m_stream != nullptr;
    auto windows = m_services.capture.windows();
    // A failed listing returns before m_windows is touched, so the ids of the last successful one
    // stay selectable.
    if (!windows) {
        return done({ { "access", "granted" }, { "active", streaming }, { "selecting", !streaming },
            { "frameID", frameID }, { "windows", Json::array() }, { "error", windows.error() } });
    }
    // Replaced rather than merged, so the id of a window that has closed since the last listing no
    // longer passes the check in "select".
    m_windows.clear();
    for (const auto& window : windows.value())
        m_windows[window.id] = window;
    done({ { "access", "granted" }, { "active", streaming }, { "selecting", !streaming },
        { "frameID", frameID }, { "windows", windowObjects(windows.value()) } });
}

std::optional<std::uint32_t> ScreenCaptureProvider::windowID(const Json& arguments)
{
    if (!arguments.is_object())
        return std::nullopt;
    auto found = arguments.find("windowID");
    if (found == arguments.end() || !found->is_number())
        return std::nullopt;
    // Tested before the signed case because is_number_integer is true for unsigned values too, and
    // one above the signed range would not survive the signed read. 4294967295 passes, 4294967296
    // does not.
    if (found->is_number_unsigned()) {
        auto value = found->get<std::uint64_t>();
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }
    if (found->is_number_integer()) {
        auto value = found->get<std::int64_t>();
        if (value < 0 || value > 0xFFFFFFFFll)
            return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }
    // Accepts whole numbers written as fractions: 42.0 gives 42, 42.5 gives none. The range is
    // checked before the cast, since converting a double that does not fit is undefined.
    double value = found->get<double>();
    if (!std::isfinite(value) || value < 0 || value > 4294967295.0 || std::floor(value) != value)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

void ScreenCaptureProvider::perform(
    const std::string& action, const Json& arguments, const ActionCaller& caller, ActionCallback done)
{
    if (action == "start") {
        // Selection is announced by a push, which needs the context that start() kept.
        if (!m_context)
            return done(failure(SystemError::failed(notSubscribedText)));
        if (granted()) {
            publish(
                { { "active", false }, { "selecting", true }, { "frameID", m_services.frames->frameID() } });
            return done(Json(true));
        }
        // Asked once, on behalf of the widget; a kept answer comes back without a question.
        m_services.consent.request({ ConsentSource::ScreenCapture, caller.widgetName },
            [self = m_weakFactory.handle(), done = std::move(done)](ConsentState answer) {
                // The answer may come after the source is gone; the caller is still answered, with
                // false.
                auto* source = self.get();
                if (!source || answer != ConsentState::Granted)
                    return done(Json(false));
                source->publish({ { "active", false }, { "selecting", true },
                    { "frameID", source->m_services.frames->frameID() } });
                done(Json(true));
            });
        return;
    }
    if (action == "select") {
        auto id = windowID(arguments);
        // The id must come from the last successful listing, and consent is read again because it
        // may have changed since then.
        if (!id || !m_windows.count(*id) || !granted())
            return done(failure(SystemError::invalidArgument(windowGoneText)));
        startStream(*id);
        // True means the request was accepted; a capture that fails to start is reported through
        // the payload startStream publishes.
        return done(Json(true));
    }
    if (action == "stop") {
        stopStream();
        publish({ { "active", false }, { "selecting", false }, { "frameID", 0 } });
        return done(Json(true));
    }
    done(failure(SystemError::unknownAction(name(), action)));
}

void ScreenCaptureProvider::startStream(std::uint32_t window)
{
    stopStream();
    // Replacing a stream raises the number twice: with stream 1 running, stopStream makes it 2 and
    // the new stream gets 3, so callbacks carrying 1 no longer match.
    std::uint64_t number = ++m_streamNumber;
    // Shared, so that copies of the frame callback use one sink and therefore one throttle.
    auto sink = std::make_shared<FrameSink>(
        FrameSink { m_services.queue, m_services.coder, m_services.frames, m_weakFactory.handle(), number });
    m_stream = m_services.capture.start(
        window, frameWidth, frameHeight,
        [sink](PictureCoder::Picture picture, double timestamp) { sink->frame(picture, timestamp); },
        [self = m_weakFactory.handle(), number](std::string reason) {
            if (auto* source = self.get(); source && source->m_streamNumber == number)
                source->publishError(reason);
        });
    if (!m_stream) {
        publishError(streamFailedText);
        return;
    }
    publish({ { "active", true }, { "selecting", false }, { "frameID", m_services.frames->frameID() } });
}

void ScreenCaptureProvider::stopStream()
{
    if (!m_stream)
        return;
    // Raised before the reset, so whatever the old stream delivers while it is torn down is
    // already stale.
    ++m_streamNumber;
    m_stream.reset();
}

void ScreenCaptureProvider::publish(Json payload)
{
    // Without a subscription the payload is dropped, so callers need not check for one.
    if (m_context && m_context->publish)
        m_context->publish(std::move(payload));
}

void ScreenCaptureProvider::publishError(const std::string& description)
{
    publish({ { "active", false }, { "selecting", false }, { "frameID", m_services.frames->frameID() },
        { "error", description } });
}

} // namespace zembrio

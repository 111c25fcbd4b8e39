// The data source "screenCapture": the windows a widget may show a live picture of, and a stream of one of
// them as small JPEG frames kept in the frame store, which the pages load from "/capture/preview.jpg" when a
// pushed payload raises "frameID". Reading other windows needs the user's consent, asked once by "start".
#pragma once

#include "Platform/Consent.h"
#include "Platform/MainQueue.h"
#include "Platform/PictureCoder.h"
#include "Platform/RunningApps.h"
#include "Platform/WindowCapture.h"
#include "Support/WeakHandle.h"
#include "System/ScreenCaptureFrames.h"
#include "System/SystemProvider.h"

#include <cstdint>
#include <map>
#include <memory>

namespace zembrio {

// Everything but the frame store is borrowed and outlives the source and its frames.
struct ScreenCaptureServices {
    MainQueue& queue;
    Consent& consent;
    RunningApps& apps;
    WindowCapture& capture;
    // Encodes the frames on the capture's worker.
    PictureCoder& coder;
    std::shared_ptr<ScreenCaptureFrameStore> frames;
    // This app's process, whose own windows are not offered.
    std::int64_t ownProcess { 0 };
};

// Main thread only, but for the frames, which are throttled and encoded on the capture's worker.
class ScreenCaptureProvider final : public SystemProvider {
public:
    static constexpr int frameWidth = 640;
    static constexpr int frameHeight = 360;
    static constexpr double frameSpacing = 0.15;
    static constexpr double jpegQuality = 0.72;
    // Windows must be larger than this, in points, to be offered.
    static constexpr double smallestWidth = 80;
    static constexpr double smallestHeight = 50;
    static constexpr const char* notSubscribedText = "Screen capture is not subscribed";
    static constexpr const char* windowGoneText
        = "That window is no longer available. Refresh the window list and try again.";
    static constexpr const char* streamFailedText = "The window could not be captured.";

    explicit ScreenCaptureProvider(ScreenCaptureServices);
    ~ScreenCaptureProvider() override;

    std::string name() const override { return "screenCapture"; }
    double minimumInterval() const override { return 1; }

    void start(ProviderContext) override;
    void stop() override;

    // {"access", "active", "selecting", "frameID", "windows": [{"id", "app", "title"}, ...]} and "error"
    // when the windows could not be listed; no windows without consent.
    void sample(SampleCallback) override;

    using SystemProvider::perform;
    // "start" asks for consent once and enters window selection; "select" {"windowID"} streams a listed
    // window; "stop" ends the stream.
    void perform(
        const std::string& action, const Json& arguments, const ActionCaller&, ActionCallback) override;

    // The window id a "windowID" argument names: a whole number from 0 to 2³²−1; none for anything else.
    static std::optional<std::uint32_t> windowID(const Json& arguments);

private:
    struct FrameSink;

    bool granted() const;
    Json windowObjects(const std::vector<CapturableWindow>&);
    void startStream(std::uint32_t window);
    void stopStream();
    void publish(Json payload);
    void publishError(const std::string& description);

    ScreenCaptureServices m_services;
    std::optional<ProviderContext> m_context;
    std::map<std::uint32_t, CapturableWindow> m_windows;
    std::unique_ptr<WindowCapture::Stream> m_stream;
    // Raised for every stream, so frames of an earlier one that arrive late publish nothing.
    std::uint64_t m_streamNumber { 0 };
    WeakHandleFactory<ScreenCaptureProvider> m_weakFactory { *this };
};

} // namespace zembrio

// Window capture on X11: the windows of the EWMH stacking list with their titles and classes, and frames of
// one window read with an XCB connection of the stream's own on a worker every tenth of a second. Under a
// compositor a window's pixels are its own even while others cover it.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/WindowCapture.h"

namespace zembrio {

// Needs GDK on an X display for the list. Main thread only, but for the frames.
class X11WindowCapture final : public WindowCapture {
public:
    // The frames' spacing, and the largest window read: beyond it a frame is not made.
    static constexpr double frameInterval = 0.1;
    static constexpr int maximumSide = 8192;
    static constexpr const char* windowGoneText = "The window is no longer available.";
    static constexpr const char* noDesktopText = "Windows can only be listed on an X11 desktop.";

    explicit X11WindowCapture(MainQueue&);

    Result<std::vector<CapturableWindow>> windows() override;
    std::unique_ptr<Stream> start(
        std::uint32_t window, int width, int height, FrameCallback, StopCallback) override;

    // The pixels scaled down to fit width × height with their aspect kept; a smaller picture keeps its size.
    static PictureCoder::Picture fitted(PictureCoder::Picture, int width, int height);

private:
    MainQueue& m_queue;
};

} // namespace zembrio

// The windows that a widget may show a live picture of, and a stream of frames of one of them, each scaled to
// fit a size. The Linux implementation is X11WindowCapture (the EWMH stacking list, and the window's own
// pixels, which a compositor keeps even while it is covered); tests use a fake.
#pragma once

#include "Platform/PictureCoder.h"
#include "Support/Result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

struct CapturableWindow {
    std::uint32_t id { 0 };
    // The owning process; none when the window does not say.
    std::optional<std::int64_t> pid;
    // The window's class ("Gedit"), for a name when no running app owns it.
    std::optional<std::string> className;
    std::optional<std::string> title;
    // In points.
    double width { 0 };
    double height { 0 };
    // Mapped, not minimised, on the active workspace.
    bool onScreen { false };

    bool operator==(const CapturableWindow&) const = default;
};

// Main thread only, but for the frames' callback.
class WindowCapture {
public:
    // Frames of one window while it is held; destroying it stops them (a frame being made may still come).
    class Stream {
    public:
        virtual ~Stream() = default;
    };
    // A frame's pixels and its presentation time in seconds (any origin), on a worker thread.
    using FrameCallback = std::function<void(PictureCoder::Picture, double timestamp)>;
    // Why the stream ended by itself (the window went away), on the main thread; no frame comes afterwards.
    using StopCallback = std::function<void(std::string reason)>;

    virtual ~WindowCapture() = default;

    // The managed windows from the bottom of the stack up, or why they could not be listed (a whole
    // sentence).
    virtual Result<std::vector<CapturableWindow>> windows() = 0;

    // Starts frames of the window, at most every tenth of a second, each scaled to fit width × height with
    // its aspect kept. The callbacks must stay callable while the stream lives.
    virtual std::unique_ptr<Stream> start(
        std::uint32_t window, int width, int height, FrameCallback, StopCallback)
        = 0;
};

} // namespace zembrio

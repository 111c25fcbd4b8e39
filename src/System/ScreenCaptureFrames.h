// The latest frame of the screen-capture source as JPEG bytes with its number, served to the pages at
// "/capture/preview.jpg", and the throttle that keeps accepted frames apart. The store is written on the
// frame worker and read by the URL scheme's handler on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zembrio {

class ScreenCaptureFrameStore {
public:
    static constexpr const char* route = "/capture/preview.jpg";

    // Keeps the bytes as the latest frame and answers its number, one more than the last.
    std::int64_t replace(std::string jpeg);
    // The latest frame; none before the first or after clear().
    std::shared_ptr<const std::string> data() const;
    std::int64_t frameID() const;
    void clear();

private:
    mutable std::mutex m_lock;
    std::shared_ptr<const std::string> m_data;
    std::int64_t m_frameID { 0 };
};

// Used on one thread at a time.
struct ScreenCaptureFrameThrottle {
    // The least spacing of accepted frames, in seconds.
    double interval { 0.15 };
    std::optional<double> lastTimestamp;

    // Whether to keep a frame of that presentation time: the first, and each at least the interval after the
    // last one kept, which then becomes the last.
    bool accept(double timestamp)
    {
        if (lastTimestamp && timestamp - *lastTimestamp < interval)
            return false;
        lastTimestamp = timestamp;
        return true;
    }
};

} // namespace zembrio

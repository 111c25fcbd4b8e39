// Window capture for tests: the windows the test lists (or the failure it sets), and streams whose frames and
// ends the test hands in, on the test's thread.
#pragma once

#include "Platform/WindowCapture.h"

namespace zembrio {

class FakeWindowCapture final : public WindowCapture {
public:
    std::vector<CapturableWindow> listed;
    std::optional<std::string> listingFailure;
    // Whether start() gives a stream.
    bool streams { true };
    // Every stream asked for: the window and the size.
    struct Started {
        std::uint32_t window;
        int width;
        int height;
    };
    std::vector<Started> started;

    Result<std::vector<CapturableWindow>> windows() override
    {
        if (listingFailure)
            return failure(*listingFailure);
        return listed;
    }

    std::unique_ptr<Stream> start(
        std::uint32_t window, int width, int height, FrameCallback frame, StopCallback stop) override
    {
        started.push_back({ window, width, height });
        if (!streams)
            return nullptr;
        auto stream = std::make_unique<FakeStream>(*this);
        m_frame = std::move(frame);
        m_stop = std::move(stop);
        m_live = stream.get();
        return stream;
    }

    bool streaming() const { return m_live; }
    // A frame of the live stream, or of the last one after it ended (a late frame).
    void frame(PictureCoder::Picture picture, double timestamp)
    {
        if (m_frame)
            m_frame(std::move(picture), timestamp);
    }
    void end(const std::string& reason)
    {
        if (m_stop)
            m_stop(reason);
    }

private:
    class FakeStream final : public Stream {
    public:
        explicit FakeStream(FakeWindowCapture& owner)
            : m_owner(owner)
        {
        }
        ~FakeStream() override
        {
            if (m_owner.m_live == this)
                m_owner.m_live = nullptr;
        }

    private:
        FakeWindowCapture& m_owner;
    };

    FrameCallback m_frame;
    StopCallback m_stop;
    FakeStream* m_live { nullptr };
};

} // namespace zembrio

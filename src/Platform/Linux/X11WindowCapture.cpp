// The stacking list's windows, and frames of one of them through XCB, whose errors are answers rather than
// the process-wide Xlib handler's business, on a worker of the stream's own.
#include "Platform/Linux/X11WindowCapture.h"

#include "Platform/Linux/X11StackedWindow.h"
#include "Platform/SerialWorkQueue.h"
#include "Support/GLibPtr.h"
#include "Support/WeakHandle.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <xcb/xcb.h>

// Last: Xlib defines macros that other headers must not see.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "Platform/Linux/X11Properties.h"

namespace zembrio {

namespace {

// A valid UTF-8 text without NULs, or empty.
std::string validText(std::string text)
{
    // Given an explicit length, g_utf8_validate also rejects a NUL inside the text.
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) ? text : std::string();
}

// Steady time does not jump when the system clock is set. Its starting point is arbitrary, so only
// differences between two values mean anything.
double monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Work is split between two threads: the timer, m_ended and the stop callback belong to the main
// queue, while the reads on the connection and the frame callback run on the worker. m_reading is
// the flag both sides touch, and the end of the window travels back as a post to the main queue.
class X11Stream final : public WindowCapture::Stream {
public:
    X11Stream(MainQueue& queue, GUniquePtr<xcb_connection_t> connection, std::uint32_t window, int width,
        int height, WindowCapture::FrameCallback frame, WindowCapture::StopCallback stop)
        : m_queue(queue)
        , m_connection(std::move(connection))
        , m_window(window)
        , m_width(width)
        , m_height(height)
        , m_frame(std::move(frame))
        , m_stop(std::move(stop))
    {
        // Run from the body, when every member including the worker exists, so the first read
        // starts without waiting for an interval.
        tick();
    }
    ~X11Stream() override
    {
        // An ended() already posted to the main queue then finds an empty handle. The worker goes
        // next, as the last member, so a frame may still be delivered until its running read is
        // over.
        m_weakFactory.revokeAll();
        m_timer.cancel();
    }

private:
    void tick()
    {
        // Rescheduled before the check below, so a skipped tick does not stop the ones after it.
        m_timer = m_queue.schedule(X11WindowCapture::frameInterval, [this] { tick(); });
        // A slow read skips ticks rather than piling them up.
        if (m_reading.exchange(true))
            return;
        // The raw pointer serves the worker, which is destroyed before the other members. The
        // handle is for the post to the main queue, which may run after the stream has gone.
        m_worker.async([this, self = m_weakFactory.handle()] {
            std::optional<PictureCoder::Picture> picture;
            bool gone = false;
            read(picture, gone);
            // Scaling and the callback both run on the worker, so the receiver must expect frames
            // off the main thread.
            if (picture)
                m_frame(X11WindowCapture::fitted(std::move(*picture), m_width, m_height), monotonicSeconds());
            // Cleared only after the frame was delivered, so a slow receiver also makes ticks
            // skip.
            m_reading = false;
            if (gone) {
                m_queue.post([self] {
                    if (auto* stream = self.get())
                        stream->ended();
                });
            }
        });
    }

    void ended()
    {
        // Another tick may read, and post again, before the first post has run; the stop callback
        // is still called only once.
        if (m_ended)
            return;
        m_ended = true;
        m_timer.cancel();
        m_stop(X11WindowCapture::windowGoneText);
    }

    // On the worker.
    void read(std::optional<PictureCoder::Picture>& picture, bool& gone)
    {
        xcb_connection_t* c = m_connection.get();
        xcb_generic_error_t* rawError = nullptr;
        MallocPtr<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, m_window), &rawError));
        MallocPtr<xcb_generic_error_t> error(rawError);
        // An X error or a broken connection means the window cannot be read again and ends the
        // stream. The size is asked anew for each frame, so a resized window is followed.
        if (!geometry) {
            gone = error || xcb_connection_has_error(c);
            return;
        }
        int width = geometry->width;
        int height = geometry->height;
        // A window of unusable size yields no frame but does not end the stream; the next tick
        // tries again.
        if (width <= 0 || height <= 0 || width > X11WindowCapture::maximumSide
            || height > X11WindowCapture::maximumSide)
            return;
        rawError = nullptr;
        // If the window shrinks after the geometry was read, the rectangle no longer fits and the
        // server refuses it, which costs this one frame.
        MallocPtr<xcb_get_image_reply_t> image(xcb_get_image_reply(c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, 0, 0, std::uint16_t(width),
                std::uint16_t(height), ~0u),
            &rawError));
        // Taken over only so that it is freed; a failed image does not set gone.
        error.reset(rawError);
        // An unmapped window answers BadMatch: no frame now, but it may come back.
        if (!image)
            return;
        const std::uint8_t* data = xcb_get_image_data(image.get());
        int length = xcb_get_image_data_length(image.get());
        // 24 and 32 bits deep are stored in 32-bit pixels, blue first on the servers of today.
        if ((image->depth != 24 && image->depth != 32) || length < width * height * 4)
            return;
        PictureCoder::Picture made { width, height, false, {} };
        // The cast comes first so that the product is computed in size_t rather than int.
        made.pixels.resize(std::size_t(width) * height * 3);
        for (std::size_t index = 0, count = std::size_t(width) * height; index < count; ++index) {
            // The stored bytes 10, 20, 30, 0 become 30, 20, 10: red first, the fourth byte
            // dropped.
            made.pixels[index * 3] = data[index * 4 + 2];
            made.pixels[index * 3 + 1] = data[index * 4 + 1];
            made.pixels[index * 3 + 2] = data[index * 4];
        }
        picture = std::move(made);
    }

    MainQueue& m_queue;
    GUniquePtr<xcb_connection_t> m_connection;
    std::uint32_t m_window;
    // The box frames are shrunk to fit, not the size of the window.
    int m_width;
    int m_height;
    WindowCapture::FrameCallback m_frame;
    WindowCapture::StopCallback m_stop;
    // Set on the main queue and cleared on the worker, hence atomic.
    std::atomic<bool> m_reading { false };
    bool m_ended { false };
    ScheduledCall m_timer;
    WeakHandleFactory<X11Stream> m_weakFactory { *this };
    // Last, so its running read ends before what it reads with goes.
    SerialWorkQueue m_worker { "zembrio-capture" };
};

} // namespace

X11WindowCapture::X11WindowCapture(MainQueue& queue)
    : m_queue(queue)
{
}

// Only ever shrinks, keeping the proportions; a picture that already fits is returned as it is.
PictureCoder::Picture X11WindowCapture::fitted(PictureCoder::Picture picture, int width, int height)
{
    if (picture.width <= width && picture.height <= height)
        return picture;
    // The tighter side decides: 2000 by 1000 into 500 by 500 takes 0.25 rather than 0.5 and gives
    // 500 by 250.
    double scale = std::min(double(width) / picture.width, double(height) / picture.height);
    int newWidth = std::max(1, int(picture.width * scale));
    // Sizes are cut to whole pixels, so 4000 by 2 at 0.25 would have height 0 without the lower
    // bound.
    int newHeight = std::max(1, int(picture.height * scale));
    int channels = picture.hasAlpha ? 4 : 3;
    // The pixbuf borrows the pixels without copying or freeing them, so picture must stay alive
    // and unchanged until the scaling is done.
    auto source
        = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(picture.pixels.data(), GDK_COLORSPACE_RGB,
            picture.hasAlpha, 8, picture.width, picture.height, picture.width * channels, nullptr, nullptr));
    auto scaled = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(source.get(), newWidth, newHeight, GDK_INTERP_BILINEAR));
    if (!scaled)
        return {};
    PictureCoder::Picture result { newWidth, newHeight, picture.hasAlpha, {} };
    int stride = gdk_pixbuf_get_rowstride(scaled.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(scaled.get());
    std::size_t rowBytes = std::size_t(newWidth) * channels;
    result.pixels.reserve(rowBytes * newHeight);
    // Rows of a pixbuf may be padded: at 5 pixels of 3 bytes the stride is 16 but only 15 bytes
    // count. Copying row by row leaves the padding out, so the result is tightly packed.
    for (int row = 0; row < newHeight; ++row)
        result.pixels.insert(result.pixels.end(), pixels + row * stride, pixels + row * stride + rowBytes);
    return result;
}

// Fails only where the default display is not an X11 one; a missing stacking list gives an empty
// result instead.
Result<std::vector<CapturableWindow>> X11WindowCapture::windows()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return failure(std::string(noDesktopText));
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    std::vector<CapturableWindow> list;
    for (const auto& stacked : X11StackedWindow::stackingList()) {
        CapturableWindow window;
        window.id = static_cast<std::uint32_t>(stacked.id);
        window.pid = stacked.shown.pid;
        window.width = stacked.frame.width;
        window.height = stacked.frame.height;
        window.onScreen = !stacked.shown.minimised && stacked.shown.onActiveWorkspace;
        // One trap for each window, so an error drops that window alone and not the rest of the
        // list.
        gdk_x11_display_error_trap_push(display);
        std::string title
            = validText(x11::textProperty(x, stacked.id, gdk_x11_get_xatom_by_name("_NET_WM_NAME")));
        if (title.empty())
            title = validText(x11::textProperty(x, stacked.id, XA_WM_NAME));
        std::string wmClass = x11::textProperty(x, stacked.id, XA_WM_CLASS);
        // This pop waits for the server's answers, so errors from the reads above are counted
        // before the texts are used.
        bool failed = gdk_x11_display_error_trap_pop(display) != 0;
        if (failed)
            continue;
        if (!title.empty())
            window.title = title;
        // "instance\0Class\0": the class names the program.
        if (auto split = wmClass.find('\0'); split != std::string::npos) {
            // "term\0Term\0" splits after the first NUL, and the cut at the next one leaves
            // "Term". A text without any NUL sets no class.
            std::string className = wmClass.substr(split + 1);
            className = validText(className.substr(0, className.find('\0')));
            if (!className.empty())
                window.className = className;
        }
        list.push_back(std::move(window));
    }
    return list;
}

std::unique_ptr<WindowCapture::Stream> X11WindowCapture::start(
    std::uint32_t window, int width, int height, FrameCallback frame, StopCallback stop)
{
    // Null stands for a box without area or a connection that failed; neither callback is called
    // then.
    if (width <= 0 || height <= 0)
        return nullptr;
    GdkDisplay* display = gdk_display_get_default();
    // A null name makes xcb_connect fall back to the DISPLAY variable.
    const char* name = display && GDK_IS_X11_DISPLAY(display) ? gdk_display_get_name(display) : nullptr;
    GUniquePtr<xcb_connection_t> connection(xcb_connect(name, nullptr));
    // xcb_connect reports failure through the connection's error state, so a pointer alone does
    // not prove it worked.
    if (!connection || xcb_connection_has_error(connection.get()))
        return nullptr;
    return std::make_unique<X11Stream>(
        m_queue, std::move(connection), window, width, height, std::move(frame), std::move(stop));
}

} // namespace zembrio

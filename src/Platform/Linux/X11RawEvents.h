// A connection of its own to the X server, opened on first use, on which raw XInput 2 events of the root
// window are selected and read on the GLib main loop. The pointer monitor and the input counters each hold
// one. Main thread only.
#pragma once

#include "Support/GLibPtr.h"

#include <functional>
#include <vector>

typedef struct _XDisplay Display;

namespace zembrio {

class X11RawEvents {
public:
    // Called for each raw event read with its type and its data (an XIRawEvent, fetched while the call lasts;
    // null when none came), then once after each batch read together.
    struct Handlers {
        std::function<void(int type, const void* data)> event;
        std::function<void()> batchRead;
    };

    X11RawEvents() = default;
    ~X11RawEvents();
    X11RawEvents(const X11RawEvents&) = delete;
    X11RawEvents& operator=(const X11RawEvents&) = delete;

    // The connection; none when no X server answers (it is tried once).
    Display* display();

    // Selects the raw event types (XI_RawKeyPress, ...) on the root window and reads them until stop; false
    // without a display or without XInput 2.`minorVersion`. A second start while started does nothing.
    bool start(const std::vector<int>& eventTypes, int minorVersion, Handlers);
    void stop();
    bool isStarted() const { return static_cast<bool>(m_source); }
    // Reads the events that came since the main loop last looked.
    void drain();

private:
    void select(const std::vector<int>& eventTypes);

    Display* m_display { nullptr };
    bool m_tried { false };
    int m_opcode { 0 };
    Handlers m_handlers;
    GSourceId m_source;
};

} // namespace zembrio

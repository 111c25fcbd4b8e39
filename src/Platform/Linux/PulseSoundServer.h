// The sound server over libpulse on the GLib main loop, against PulseAudio or PipeWire's pulse server. The
// state is read when the connection is ready and read again, kind by kind, whenever the server reports a
// change of its sinks, sources, sink inputs or defaults. Without a server, or after it went away, it tries
// again, less often the longer there is none.
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/SoundServer.h"
#include "Support/GLibPtr.h"
#include "Support/WeakHandle.h"

#include <array>
#include <initializer_list>
#include <list>
#include <pulse/glib-mainloop.h>
#include <pulse/pulseaudio.h>

namespace zembrio {

// Made, used and destroyed on the main loop's thread; the queue outlives it.
class PulseSoundServer final : public SoundServer {
public:
    explicit PulseSoundServer(MainQueue&);
    ~PulseSoundServer() override;
    PulseSoundServer(const PulseSoundServer&) = delete;
    PulseSoundServer& operator=(const PulseSoundServer&) = delete;

    // How long to wait before connecting again when there is no server, or it went away: twice as long after
    // each try that fails, up to the last delay.
    static constexpr double firstRetryDelay = 1;
    static constexpr double lastRetryDelay = 30;
    // How long setStreamLevelsBeforeExit waits for the server at most.
    static constexpr int exitWaitMilliseconds = 1000;

    const SoundServerState& state() const override { return m_state; }
    void setDefault(SoundSide, const std::string& name, Completion) override;
    void setDeviceVolume(SoundSide, const std::string& name, double volume, Completion) override;
    void setDeviceMuted(SoundSide, const std::string& name, bool muted, Completion) override;
    void setStreamLevel(std::uint32_t stream, const SoundLevel&, Completion) override;
    bool setStreamLevelsBeforeExit(const std::vector<StreamLevel>&) override;

    // The lists read from the server, each read as a whole.
    enum class Kind { Server, Sinks, Sources, Streams };

    // One change asked of the server, answered once all its operations have.
    struct Request {
        PulseSoundServer* owner { nullptr };
        Completion done;
        int remaining { 0 };
        bool refused { false };
    };

private:
    void connect();
    void stateChanged();
    void disconnected();
    bool ready() const;
    void fetch(Kind);
    void fetched(Kind);
    Request& request(Completion, int operations);
    // Lets the context keep the operations; one that could not be sent is answered as refused.
    void send(Request&, std::initializer_list<pa_operation*>);
    void answer(Request&, bool success);
    void failRequests();
    const SoundDevice* device(SoundSide, const std::string& name) const;

    static void contextStateChanged(pa_context*, void* userdata);
    static void subscriptionEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* userdata);
    static void operationDone(pa_context*, int success, void* userdata);
    static void serverInfo(pa_context*, const pa_server_info*, void* userdata);
    static void sinkInfo(pa_context*, const pa_sink_info*, int eol, void* userdata);
    static void sourceInfo(pa_context*, const pa_source_info*, int eol, void* userdata);
    static void streamInfo(pa_context*, const pa_sink_input_info*, int eol, void* userdata);

    MainQueue& m_queue;
    GUniquePtr<pa_glib_mainloop> m_loop;
    GUniquePtr<pa_context> m_context;
    SoundServerState m_state;
    std::vector<SoundDevice> m_sinks;
    std::vector<SoundDevice> m_sources;
    // The lists being read, put in place when their last entry came.
    std::vector<SoundDevice> m_newSinks;
    std::vector<SoundDevice> m_newSources;
    std::vector<SoundStream> m_newStreams;
    std::array<bool, 4> m_fetching {};
    std::array<bool, 4> m_fetchAgain {};
    // Which lists were read since the connection became ready; the state is connected once all were.
    std::array<bool, 4> m_read {};
    // Stable addresses: each is an operation's callback data until it is answered.
    std::list<Request> m_requests;
    ScheduledCall m_reconnect;
    double m_retryDelay { firstRetryDelay };
    GIdleCall m_changed { [this] { changed.emit(); } };
    WeakHandleFactory<PulseSoundServer> m_weakFactory { *this };
};

} // namespace zembrio

// The sound server over libpulse: one context on the GLib main loop, its lists copied into the state, and
// each change sent as one or two operations whose answers come back on the main loop.
#include "Platform/Linux/PulseSoundServer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <initializer_list>

namespace zembrio {

namespace {

constexpr const char* clientName = "Zembrio";
// A change fails with the first text when there is no ready connection or it is lost before the
// answer, and with the second when an operation is refused or cannot be sent. The third is for a
// volume change whose device is not in the last lists read, or has no channels there.
constexpr const char* unreachableText = "The sound server is not reachable.";
constexpr const char* refusedText = "The sound server refused the change.";
constexpr const char* noDeviceText = "The sound server has no such device.";
// More devices or streams than any machine has; a server that lists more is not believed past this.
constexpr std::size_t maximumEntries = 1024;

// The place of a kind in the arrays m_fetching, m_fetchAgain and m_read.
std::size_t slot(PulseSoundServer::Kind kind)
{
    return static_cast<std::size_t>(kind);
}

// Null becomes the empty string, since a std::string must not be built from a null pointer.
std::string text(const char* value)
{
    return value ? value : "";
}

// A missing key and a value that is not text both come back empty.
std::string property(const pa_proplist* list, const char* key)
{
    return list ? text(pa_proplist_gets(list, key)) : "";
}

SoundLevel levelOf(const pa_cvolume& volume, int muted)
{
    SoundLevel level;
    // The second bound keeps the reads inside the fixed array, whatever channel count the
    // structure gives.
    for (unsigned channel = 0; channel < volume.channels && channel < PA_CHANNELS_MAX; ++channel)
        level.channels.push_back(volume.values[channel]);
    level.muted = muted != 0;
    return level;
}

// The channels as the server takes them: at most PA_CHANNELS_MAX, each at most PA_VOLUME_MAX.
pa_cvolume volumeOf(const std::vector<std::uint32_t>& channels)
{
    pa_cvolume volume;
    // For an empty list the volume keeps zero channels, which pa_cvolume_valid refuses; the stream
    // setters rely on that to leave the volume alone.
    pa_cvolume_init(&volume);
    volume.channels = static_cast<std::uint8_t>(std::min<std::size_t>(channels.size(), PA_CHANNELS_MAX));
    for (unsigned channel = 0; channel < volume.channels; ++channel)
        volume.values[channel] = std::min<std::uint32_t>(channels[channel], PA_VOLUME_MAX);
    return volume;
}

std::optional<std::int64_t> processID(const std::string& value)
{
    std::int64_t pid = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pid);
    // The whole text must be one positive number: "812" gives 812, while "", "12a", "0" and a
    // number too large for 64 bits give nothing.
    if (error != std::errc() || end != value.data() + value.size() || pid < 1)
        return std::nullopt;
    return pid;
}

// One template serves sinks and sources, because the fields read here have the same names in both
// libpulse structures.
template <typename Info> SoundDevice deviceOf(const Info& info, SoundSide side)
{
    SoundDevice device;
    device.index = info.index;
    device.name = text(info.name);
    device.description = text(info.description);
    device.side = side;
    for (const char* key : { PA_PROP_DEVICE_BUS, PA_PROP_DEVICE_API, PA_PROP_DEVICE_CLASS,
             PA_PROP_DEVICE_FORM_FACTOR, PA_PROP_DEVICE_PROFILE_NAME }) {
        std::string value = property(info.proplist, key);
        if (!value.empty())
            device.properties.emplace(key, std::move(value));
    }
    // The active port is null for a device without ports.
    if (info.active_port)
        device.activePort = text(info.active_port->name);
    device.level = levelOf(info.volume, info.mute);
    return device;
}

} // namespace

PulseSoundServer::PulseSoundServer(MainQueue& queue)
    : m_queue(queue)
    , m_loop(pa_glib_mainloop_new(nullptr))
{
    connect();
}

// Unlike a lost connection, destruction does not run failRequests(), so a Completion still waiting
// is not called.
PulseSoundServer::~PulseSoundServer()
{
    m_weakFactory.revokeAll();
    if (!m_context)
        return;
    // Disconnecting reports the state and drops every operation unanswered: nothing calls back from here on.
    pa_context_set_state_callback(m_context.get(), nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context.get(), nullptr, nullptr);
    pa_context_disconnect(m_context.get());
}

// Runs from the constructor and from the timer set in disconnected(). Each try makes a new
// context, because libpulse cannot connect one again after it failed or terminated.
void PulseSoundServer::connect()
{
    // The callbacks act on m_context and not on the context they are given, so the old context is
    // silenced before it goes; otherwise a late report from it would be taken for one about its
    // successor.
    if (m_context) {
        pa_context_set_state_callback(m_context.get(), nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context.get(), nullptr, nullptr);
        m_context.reset();
    }
    if (!m_loop)
        return;
    m_context.reset(pa_context_new(pa_glib_mainloop_get_api(m_loop.get()), clientName));
    if (!m_context)
        return;
    // Set before connecting, because the state can change inside pa_context_connect itself.
    pa_context_set_state_callback(m_context.get(), contextStateChanged, this);
    pa_context_set_subscribe_callback(m_context.get(), subscriptionEvent, this);
    // It never starts a server of its own; without one it tries again later. (libpulse's own waiting for a
    // server watches a name on the session bus that not every server takes.)
    // A connection refused at once may have reported its failed state already.
    if (pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        && !m_reconnect.pending())
        disconnected();
}

void PulseSoundServer::contextStateChanged(pa_context*, void* userdata)
{
    static_cast<PulseSoundServer*>(userdata)->stateChanged();
}

void PulseSoundServer::stateChanged()
{
    switch (pa_context_get_state(m_context.get())) {
    case PA_CONTEXT_READY: {
        // A connection that worked starts the next outage again from the shortest delay.
        m_retryDelay = firstRetryDelay;
        auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK
            | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER);
        // The subscription is requested before the first reads, so a change made while they run
        // brings an event and another read. Its answer is not awaited, and letting go of the
        // handle does not cancel it.
        GUniquePtr<pa_operation> subscribed(pa_context_subscribe(m_context.get(), mask, nullptr, nullptr));
        // Nothing is in flight on a new connection. A fetching flag left set would make fetch()
        // wait for the end of a read that no longer exists.
        m_fetching = {};
        m_fetchAgain = {};
        m_read = {};
        for (Kind kind : { Kind::Server, Kind::Sinks, Kind::Sources, Kind::Streams })
            fetch(kind);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        disconnected();
        break;
    default:
        break;
    }
}

// Clears everything learned from the server and plans the next try. The context itself stays until
// connect() replaces it, since this can run inside that context's own state callback.
void PulseSoundServer::disconnected()
{
    // The context is not ready at this point, so a completion that asks for another change is
    // answered with a failure at once.
    failRequests();
    bool wasConnected = m_state.connected;
    m_state = {};
    m_sinks.clear();
    m_sources.clear();
    m_fetching = {};
    m_fetchAgain = {};
    m_read = {};
    // Listeners hear of the loss once; later tries that fail find the state already disconnected
    // and stay quiet.
    if (wasConnected)
        m_changed.schedule();
    // The task holds a weak handle, so it does nothing if the server is gone when it runs.
    m_reconnect = m_queue.schedule(m_retryDelay, [self = m_weakFactory.handle()] {
        if (auto* server = self.get())
            server->connect();
    });
    // The waits grow as d, 2d, 4d and so on, up to lastRetryDelay.
    m_retryDelay = std::min(m_retryDelay * 2, lastRetryDelay);
}

bool PulseSoundServer::ready() const
{
    return m_context && pa_context_get_state(m_context.get()) == PA_CONTEXT_READY;
}

// The event's index and its kind of change (new, changed, removed) are ignored: the whole list
// concerned is read again, so one path handles all three.
void PulseSoundServer::subscriptionEvent(
    pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* userdata)
{
    auto* server = static_cast<PulseSoundServer*>(userdata);
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_SERVER:
        return server->fetch(Kind::Server);
    case PA_SUBSCRIPTION_EVENT_SINK:
        return server->fetch(Kind::Sinks);
    case PA_SUBSCRIPTION_EVENT_SOURCE:
        return server->fetch(Kind::Sources);
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
        return server->fetch(Kind::Streams);
    default:
        return;
    }
}

// A list already being read is read once more when it ends, so that the last change is never missed.
void PulseSoundServer::fetch(Kind kind)
{
    if (!ready())
        return;
    // Many events during one read cost a single further read: three of them set the same flag
    // three times.
    if (m_fetching[slot(kind)]) {
        m_fetchAgain[slot(kind)] = true;
        return;
    }
    pa_context* context = m_context.get();
    pa_operation* operation = nullptr;
    switch (kind) {
    case Kind::Server:
        operation = pa_context_get_server_info(context, serverInfo, this);
        break;
    case Kind::Sinks:
        // A read that ended in an error may have left some entries here, which would otherwise
        // appear twice.
        m_newSinks.clear();
        operation = pa_context_get_sink_info_list(context, sinkInfo, this);
        break;
    case Kind::Sources:
        m_newSources.clear();
        operation = pa_context_get_source_info_list(context, sourceInfo, this);
        break;
    case Kind::Streams:
        m_newStreams.clear();
        operation = pa_context_get_sink_input_info_list(context, streamInfo, this);
        break;
    }
    // The context keeps the operation until it is answered.
    GUniquePtr<pa_operation> held(operation);
    // If the request could not be sent the flag stays false, so the next event can try again.
    // Setting it after the call is early enough, as answers come from a later turn of the main
    // loop.
    m_fetching[slot(kind)] = bool(operation);
}

// Ends one read, whether it succeeded or not, and puts the state together from the latest lists.
void PulseSoundServer::fetched(Kind kind)
{
    m_fetching[slot(kind)] = false;
    // A failed read counts too, so one list the server will not give does not hold back
    // `connected`, which waits for every kind.
    m_read[slot(kind)] = true;
    m_state.devices = m_sinks;
    m_state.devices.insert(m_state.devices.end(), m_sources.begin(), m_sources.end());
    m_state.connected = std::all_of(m_read.begin(), m_read.end(), [](bool read) { return read; });
    m_changed.schedule();
    // The flag is cleared before the new read starts, and m_fetching was cleared above; were it
    // still set, fetch() would only mark the list again and read nothing.
    if (std::exchange(m_fetchAgain[slot(kind)], false))
        fetch(kind);
}

void PulseSoundServer::serverInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* server = static_cast<PulseSoundServer*>(userdata);
    // Null means the request failed, and the default names read before stay.
    if (info) {
        server->m_state.defaultSink = text(info->default_sink_name);
        server->m_state.defaultSource = text(info->default_source_name);
    }
    server->fetched(Kind::Server);
}

// A list that ends in an error (eol < 0) leaves the one read before in place.
void PulseSoundServer::sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    auto* server = static_cast<PulseSoundServer*>(userdata);
    // libpulse calls this once per entry with eol 0, then once more with a positive eol at the end
    // or a negative one on error. Entries gather in m_newSinks and replace m_sinks only at a good
    // end, so a half-read list is not shown.
    if (eol > 0)
        server->m_sinks = std::move(server->m_newSinks);
    if (eol != 0)
        return server->fetched(Kind::Sinks);
    // Entries past the bound are dropped, but the read still runs on to its end, where fetched()
    // is called.
    if (info && server->m_newSinks.size() < maximumEntries)
        server->m_newSinks.push_back(deviceOf(*info, SoundSide::Output));
}

void PulseSoundServer::sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* server = static_cast<PulseSoundServer*>(userdata);
    if (eol > 0)
        server->m_sources = std::move(server->m_newSources);
    if (eol != 0)
        return server->fetched(Kind::Sources);
    if (!info || server->m_newSources.size() >= maximumEntries)
        return;
    SoundDevice device = deviceOf(*info, SoundSide::Input);
    // A monitor source records what a sink plays; for other sources the field holds
    // PA_INVALID_INDEX.
    device.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    server->m_newSources.push_back(std::move(device));
}

void PulseSoundServer::streamInfo(pa_context*, const pa_sink_input_info* info, int eol, void* userdata)
{
    auto* server = static_cast<PulseSoundServer*>(userdata);
    // Streams go straight into the state, while the devices are joined from two lists in
    // fetched().
    if (eol > 0)
        server->m_state.streams = std::move(server->m_newStreams);
    if (eol != 0)
        return server->fetched(Kind::Streams);
    if (!info || server->m_newStreams.size() >= maximumEntries)
        return;
    SoundStream stream;
    stream.index = info->index;
    stream.sink = info->sink;
    // The process ID arrives as text and stays unset when it is missing or malformed.
    stream.pid = processID(property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID));
    stream.binary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    stream.appName = property(info->proplist, PA_PROP_APPLICATION_NAME);
    stream.appID = property(info->proplist, PA_PROP_APPLICATION_ID);
    stream.corked = info->corked != 0;
    // A stream without a volume of its own (a pass-through one) has no channels to set.
    stream.level = levelOf(info->has_volume ? info->volume : pa_cvolume {}, info->mute);
    server->m_newStreams.push_back(std::move(stream));
}

// The entry's address travels through libpulse as user data, so it must stay put while other
// requests come and go, which a std::list grants. `operations` must equal the number later handed
// to send(), because answer() counts down from it.
PulseSoundServer::Request& PulseSoundServer::request(Completion done, int operations)
{
    m_requests.push_back(Request { this, std::move(done), operations, false });
    return m_requests.back();
}

void PulseSoundServer::operationDone(pa_context*, int success, void* userdata)
{
    auto* request = static_cast<Request*>(userdata);
    request->owner->answer(*request, success != 0);
}

// Called once for every operation of the request, for one that could not even be sent as well.
void PulseSoundServer::answer(Request& request, bool success)
{
    // One refusal fails the whole request, but only after the last answer. With a mute accepted
    // and a volume refused, `remaining` goes 2, 1, 0 and `done` gets one failure.
    if (!success)
        request.refused = true;
    if (--request.remaining > 0)
        return;
    // What is still needed is taken out first, because removing the entry destroys `request`. The
    // removal precedes the call, so `done` may start new requests.
    Completion done = std::move(request.done);
    bool refused = request.refused;
    m_requests.remove_if([&](const Request& entry) { return &entry == &request; });
    if (refused)
        done(failure(refusedText));
    else
        done({});
}

// Lets go of the handles and answers for the operations that are null, those libpulse could not
// send. The last such answer can destroy the request, so callers must not use it after this
// returns.
void PulseSoundServer::send(Request& request, std::initializer_list<pa_operation*> operations)
{
    int unsent = 0;
    for (pa_operation* operation : operations) {
        GUniquePtr<pa_operation> held(operation);
        if (!operation)
            ++unsent;
    }
    // Answered after the loop, so that no handle is still held when `done` runs.
    while (unsent-- > 0)
        answer(request, false);
}

// The operations of a connection that went away are dropped unanswered, so their requests fail here.
void PulseSoundServer::failRequests()
{
    // Moved to a local list first, so that a completion which adds a request does not disturb the
    // loop.
    std::list<Request> requests = std::move(m_requests);
    m_requests.clear();
    for (auto& request : requests)
        request.done(failure(unreachableText));
}

// The pointer leads into m_state.devices and holds only until a read ends or the connection is
// lost. The side is compared as well, so a sink and a source of the same name stay apart.
const SoundDevice* PulseSoundServer::device(SoundSide side, const std::string& name) const
{
    for (const auto& device : m_state.devices) {
        if (device.side == side && device.name == name)
            return &device;
    }
    return nullptr;
}

// The state is not touched here: the new default arrives through the server's change event. A name
// the server does not know is left for it to refuse.
void PulseSoundServer::setDefault(SoundSide side, const std::string& name, Completion done)
{
    if (!ready())
        return done(failure(unreachableText));
    Request& pending = request(std::move(done), 1);
    send(pending,
        { side == SoundSide::Output
                ? pa_context_set_default_sink(m_context.get(), name.c_str(), operationDone, &pending)
                : pa_context_set_default_source(m_context.get(), name.c_str(), operationDone, &pending) });
}

void PulseSoundServer::setDeviceVolume(
    SoundSide side, const std::string& name, double volume, Completion done)
{
    if (!ready())
        return done(failure(unreachableText));
    // The server's list is needed for the number of channels, which the volume sent must carry.
    const SoundDevice* found = device(side, name);
    if (!found || found->level.channels.empty())
        return done(failure(noDeviceText));
    // A negative volume becomes 0, and the upper limit keeps the product within PA_VOLUME_MAX.
    double units
        = std::clamp(volume, 0.0, static_cast<double>(PA_VOLUME_MAX) / soundVolumeNorm) * soundVolumeNorm;
    // Every channel gets the same value, so differences between channels are evened out. Adding
    // 0.5 before the cast rounds to the nearest unit: 26214.4 gives 26214 and 26214.6 gives 26215.
    std::vector<std::uint32_t> channels(
        found->level.channels.size(), static_cast<std::uint32_t>(units + 0.5));
    pa_cvolume levels = volumeOf(channels);
    Request& pending = request(std::move(done), 1);
    send(pending,
        { side == SoundSide::Output ? pa_context_set_sink_volume_by_name(
              m_context.get(), name.c_str(), &levels, operationDone, &pending)
                                    : pa_context_set_source_volume_by_name(
                                        m_context.get(), name.c_str(), &levels, operationDone, &pending) });
}

// Muting needs no channel count, so the device is not looked up; an unknown name comes back as a
// refusal by the server.
void PulseSoundServer::setDeviceMuted(SoundSide side, const std::string& name, bool muted, Completion done)
{
    if (!ready())
        return done(failure(unreachableText));
    Request& pending = request(std::move(done), 1);
    send(pending,
        { side == SoundSide::Output ? pa_context_set_sink_mute_by_name(
              m_context.get(), name.c_str(), muted, operationDone, &pending)
                                    : pa_context_set_source_mute_by_name(
                                        m_context.get(), name.c_str(), muted, operationDone, &pending) });
}

void PulseSoundServer::setStreamLevel(std::uint32_t stream, const SoundLevel& level, Completion done)
{
    if (!ready())
        return done(failure(unreachableText));
    pa_cvolume volume = volumeOf(level.channels);
    // A level without channels, as a pass-through stream has, gives no valid volume; then only the
    // mute is sent and one answer expected instead of two.
    bool hasVolume = pa_cvolume_valid(&volume);
    Request& pending = request(std::move(done), hasVolume ? 2 : 1);
    pa_operation* mute
        = pa_context_set_sink_input_mute(m_context.get(), stream, level.muted, operationDone, &pending);
    if (!hasVolume)
        return send(pending, { mute });
    send(pending,
        { mute,
            pa_context_set_sink_input_volume(m_context.get(), stream, &volume, operationDone, &pending) });
}

// Blocks until every change is answered, the connection fails or the time runs out. True means
// that all changes were sent and accepted, or that there were none.
bool PulseSoundServer::setStreamLevelsBeforeExit(const std::vector<StreamLevel>& levels)
{
    if (levels.empty())
        return true;
    // A connection of its own on a loop of its own, run here: the GLib main loop no longer turns.
    GUniquePtr<pa_mainloop> loop(pa_mainloop_new());
    if (!loop)
        return false;
    GUniquePtr<pa_context> context(pa_context_new(pa_mainloop_get_api(loop.get()), clientName));
    if (!context)
        return false;
    // The address of the main connection leads to the same server; without one, null lets libpulse
    // choose its default.
    std::string address = m_context ? text(pa_context_get_server(m_context.get())) : "";
    if (pa_context_connect(
            context.get(), address.empty() ? nullptr : address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0)
        return false;

    struct Waiting {
        int remaining { 0 };
        bool refused { false };
    } waiting;
    auto answered = [](pa_context*, int success, void* userdata) {
        auto* waiting = static_cast<Waiting*>(userdata);
        waiting->refused |= success == 0;
        --waiting->remaining;
    };
    // One deadline covers connecting, sending and all answers together.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(exitWaitMilliseconds);
    bool sent = false;
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get()))) {
        // The changes go out once, on the first turn that finds the context ready.
        if (!sent && pa_context_get_state(context.get()) == PA_CONTEXT_READY) {
            sent = true;
            for (const auto& level : levels) {
                pa_cvolume volume = volumeOf(level.level.channels);
                std::vector<pa_operation*> operations { pa_context_set_sink_input_mute(
                    context.get(), level.stream, level.level.muted, answered, &waiting) };
                // Two streams with a volume and one without make 2 + 2 + 1 = 5 answers to wait
                // for. None can arrive before the loop is dispatched below, so the count is
                // complete by then.
                if (pa_cvolume_valid(&volume))
                    operations.push_back(pa_context_set_sink_input_volume(
                        context.get(), level.stream, &volume, answered, &waiting));
                for (pa_operation* operation : operations) {
                    GUniquePtr<pa_operation> held(operation);
                    if (operation)
                        ++waiting.remaining;
                    else
                        waiting.refused = true;
                }
            }
        }
        if (sent && waiting.remaining <= 0)
            break;
        // pa_mainloop_prepare takes its timeout in microseconds. Prepare, poll and dispatch must
        // run in this order and form one turn of the loop that waits no longer than the time left.
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (pa_mainloop_prepare(loop.get(), static_cast<int>(left.count())) < 0
            || pa_mainloop_poll(loop.get()) < 0 || pa_mainloop_dispatch(loop.get()) < 0)
            break;
    }
    // Running out of time leaves `remaining` above zero, and a connection lost before it was ready
    // leaves `sent` false; both give false.
    bool complete = sent && waiting.remaining <= 0 && !waiting.refused;
    // Disconnecting drops operations still unanswered, so none of them writes to `waiting` after
    // it has left the stack.
    pa_context_disconnect(context.get());
    return complete;
}

} // namespace zembrio

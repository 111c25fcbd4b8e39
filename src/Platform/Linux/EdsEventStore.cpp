// Evolution Data Server through libecal. The worker keeps one registry and one client per calendar or task
// list for the life of the store, so that each is connected once; the main loop keeps views of its own,
// only while the store's changes are observed.
#include "Platform/Linux/EdsEventStore.h"

#include "Platform/Linux/IcsCalendars.h"
#include "Platform/Linux/SignalConnection.h"
#include "Support/Log.h"

#include <libecal/libecal.h>
#include <libical/ical.h>

#include <map>

namespace zembrio {

namespace {

// Seconds a client waits for its backend to report itself connected. A backend without the network never
// does, yet answers from what it keeps, so the wait is short.
constexpr guint32 connectSeconds = 1;
// The registry's bus name, and how long the bus may take to start it.
constexpr const char* registryService = "org.gnome.evolution.dataserver.Sources5";
constexpr int startTimeoutMilliseconds = 25000;

// Lists the enabled sources that have the extension, each with its own reference held by the
// returned vector.
std::vector<GObjectPtr<ESource>> enabledSources(ESourceRegistry* registry, const char* extension)
{
    std::vector<GObjectPtr<ESource>> sources;
    GList* list = e_source_registry_list_enabled(registry, extension);
    // Each element's reference passes to the vector here, so afterwards only the list itself is
    // left to free.
    for (GList* item = list; item; item = item->next)
        sources.push_back(GObjectPtr<ESource>::adopt(E_SOURCE(item->data)));
    GUniquePtr<GList> held(list);
    return sources;
}

// Collects the title and colour that go with each event or reminder of the source. A source
// without a name or with an empty colour leaves that field at its default.
Ics::CalendarInfo sourceInfo(ESource* source, const char* extension)
{
    Ics::CalendarInfo info;
    if (const char* name = e_source_get_display_name(source))
        info.title = name;
    // Asked first because e_source_get_extension creates the extension when the source has none.
    if (e_source_has_extension(source, extension)) {
        auto* selectable = E_SOURCE_SELECTABLE(e_source_get_extension(source, extension));
        GUniquePtr<char> color(e_source_selectable_dup_color(selectable));
        if (color && *color.get())
            info.color = color.get();
    }
    return info;
}

// Borrows the libical component inside the GObject wrapper. The pointer is valid only while the
// wrapper lives, and changes made through it change the wrapped component.
icalcomponent* native(ICalComponent* component)
{
    return static_cast<icalcomponent*>(i_cal_object_get_native(I_CAL_OBJECT(component)));
}

const icaltimetype* native(ICalTime* time)
{
    return static_cast<const icaltimetype*>(i_cal_object_get_native(I_CAL_OBJECT(time)));
}

} // namespace

// The blocking side of the store, used from the jobs that run() queues. Those jobs share its
// ownership, so it can outlive the store while one is still running. The queries use the registry
// without checking it, so connect() must have returned true first.
class EdsEventStore::DataServer {
public:
    // Whether the registry is there; once it could not be made, never again.
    bool connect()
    {
        if (m_registry)
            return true;
        // Remembering the failure spares later queries another wait for the bus, which can take up
        // to 25 seconds.
        if (m_unreachable)
            return false;
        GUniqueOutPtr<GError> error;
        // The registry is made even where nothing serves it, and then lists nothing: whether the data
        // server is there is asked of the bus, which starts it when it is installed but not running.
        ESourceRegistry* registry
            = startRegistryService(error) ? e_source_registry_new_sync(nullptr, error.out()) : nullptr;
        // The error comes from whichever step failed, starting the service or making the registry,
        // as both write to the same place.
        if (!registry) {
            logLine(
                "The calendars are read from the Calendars folder: Evolution Data Server is not reachable",
                error ? error->message : "");
            m_unreachable = true;
            return false;
        }
        m_registry = GObjectPtr<ESourceRegistry>::adopt(registry);
        return true;
    }

    ESourceRegistry* registry() const { return m_registry.get(); }

    // The source's client, connected once; null (with the reason logged once) when it cannot be.
    ECalClient* client(ESource* source, ECalClientSourceType type)
    {
        // The type is part of the key, so one source identifier can have separate clients: "abc"
        // becomes "0abc" for events and "1abc" for tasks.
        std::string key = std::to_string(static_cast<int>(type)) + e_source_get_uid(source);
        if (auto found = m_clients.find(key); found != m_clients.end())
            return found->second.get();
        GUniqueOutPtr<GError> error;
        EClient* client = e_cal_client_connect_sync(source, type, connectSeconds, nullptr, error.out());
        // A failure is not stored in m_clients, so the next query tries this source again.
        if (!client) {
            logLine("Couldn't open a calendar of Evolution Data Server", error ? error->message : "");
            return nullptr;
        }
        auto held = GObjectPtr<ECalClient>::adopt(E_CAL_CLIENT(client));
        // The zone is set before the client is first used, so that its first query already reads
        // floating times as local.
        setLocalZone(held.get());
        // The pointer returned is borrowed; the map holds the reference as long as this object
        // lives.
        return m_clients.emplace(key, std::move(held)).first->second.get();
    }

    // Gathers the occurrences between the two moments from every enabled calendar, one calendar
    // after another. A calendar that cannot be opened is skipped, and the others still answer.
    std::vector<CalendarEvent> events(EventTime from, EventTime to)
    {
        // Carries the current calendar's details and the shared result through the C callback,
        // which cannot capture.
        struct Collect {
            const Ics::CalendarInfo* info;
            std::vector<CalendarEvent>* events;
        };
        std::vector<CalendarEvent> events;
        for (const auto& source : enabledSources(registry(), E_SOURCE_EXTENSION_CALENDAR)) {
            ECalClient* calendar = client(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
            if (!calendar)
                continue;
            Ics::CalendarInfo info = sourceInfo(source.get(), E_SOURCE_EXTENSION_CALENDAR);
            Collect collect { &info, &events };
            // libecal expands repeating events itself and calls the function once for each
            // occurrence in the range. The call is synchronous, so the pointers to local variables
            // in collect stay valid.
            e_cal_client_generate_instances_sync(
                calendar, std::chrono::system_clock::to_time_t(from),
                std::chrono::system_clock::to_time_t(to), nullptr,
                [](ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable*,
                    GError**) -> gboolean {
                    auto* collect = static_cast<Collect*>(data);
                    // The limit counts all calendars together. Once it is reached, this calendar
                    // stops here and each later one stops at its first occurrence.
                    if (collect->events->size() >= Ics::mostOccurrences)
                        return FALSE;
                    // An occurrence whose start cannot be turned into a moment is left out;
                    // returning TRUE goes on to the next.
                    auto startMoment = Ics::moment(*native(start));
                    if (!startMoment)
                        return TRUE;
                    CalendarEvent event = Ics::eventValues(native(component), *collect->info);
                    // The times come from the occurrence, not from the component, which is the
                    // same for each repetition of an event. An end that cannot be converted
                    // becomes the start, giving an event of no length.
                    event.start = *startMoment;
                    event.end = Ics::moment(*native(end)).value_or(*startMoment);
                    // A start that is a date without a time of day marks an all-day event.
                    event.allDay = i_cal_time_is_date(start);
                    collect->events->push_back(std::move(event));
                    return TRUE;
                },
                &collect);
        }
        return events;
    }

    // Gathers the uncompleted tasks of every enabled task list. A list that cannot be opened or
    // read is skipped, so the result may be partial.
    std::vector<Reminder> openReminders()
    {
        std::vector<Reminder> reminders;
        for (const auto& source : enabledSources(registry(), E_SOURCE_EXTENSION_TASK_LIST)) {
            ECalClient* list = client(source.get(), E_CAL_CLIENT_SOURCE_TYPE_TASKS);
            if (!list)
                continue;
            Ics::CalendarInfo info = sourceInfo(source.get(), E_SOURCE_EXTENSION_TASK_LIST);
            GSList* components = nullptr;
            GUniqueOutPtr<GError> error;
            // The query lets the backend leave out completed tasks, so they are not copied over.
            // Ics::openReminder still decides for each task that comes back.
            if (!e_cal_client_get_object_list_as_comps_sync(
                    list, "(not (is-completed?))", &components, nullptr, error.out())) {
                logLine("Couldn't read a task list of Evolution Data Server", error ? error->message : "");
                continue;
            }
            for (GSList* item = components; item; item = item->next) {
                auto component = GObjectPtr<ECalComponent>::adopt(E_CAL_COMPONENT(item->data));
                // Past the limit the loop goes on instead of breaking, because each remaining
                // component must still be adopted for its reference to be released.
                if (reminders.size() >= Ics::mostOccurrences)
                    continue;
                if (auto reminder
                    = Ics::openReminder(native(e_cal_component_get_icalcomponent(component.get())), info))
                    reminders.push_back(std::move(*reminder));
            }
            GUniquePtr<GSList> held(components);
        }
        return reminders;
    }

    // Looks for the identifier in one task list after another and changes the first task found. A
    // failed save ends the search with Failed; NotAReminder means that no list that could be asked
    // had such a task.
    Result<void, CompleteError> setCompleted(const std::string& id, Completed completed)
    {
        for (const auto& source : enabledSources(registry(), E_SOURCE_EXTENSION_TASK_LIST)) {
            ECalClient* list = client(source.get(), E_CAL_CLIENT_SOURCE_TYPE_TASKS);
            if (!list)
                continue;
            ICalComponent* found = nullptr;
            // The error is not collected, since most lists simply do not hold the identifier. Any
            // failure here moves on to the next list.
            if (!e_cal_client_get_object_sync(list, id.c_str(), nullptr, &found, nullptr, nullptr) || !found)
                continue;
            auto component = GObjectPtr<ICalComponent>::adopt(found);
            // The object must be a task; anything else under the same identifier is passed over.
            if (i_cal_component_isa(component.get()) != I_CAL_VTODO_COMPONENT)
                continue;
            // Edits the component in place, so the wrapper sent to the server below carries the
            // change.
            Ics::markCompleted(native(component.get()), completed);
            GUniqueOutPtr<GError> error;
            // The modification applies to all occurrences of a repeating task.
            if (!e_cal_client_modify_object_sync(list, component.get(), E_CAL_OBJ_MOD_ALL,
                    E_CAL_OPERATION_FLAG_NONE, nullptr, error.out()))
                return failure(CompleteError { CompleteFailure::Failed,
                    std::string("Couldn't save the reminder: ") + (error ? error->message : "unknown error")
                        + "." });
            return {};
        }
        return failure(CompleteError { CompleteFailure::NotAReminder, {} });
    }

private:
    // Asks the bus to start the registry service and waits. The bus also replies when the service
    // is already running, so any reply means success, whatever number it holds.
    static bool startRegistryService(GUniqueOutPtr<GError>& error)
    {
        auto bus
            = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        if (!bus)
            return false;
        GUniquePtr<GVariant> reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus",
            "/org/freedesktop/DBus", "org.freedesktop.DBus", "StartServiceByName",
            g_variant_new("(su)", registryService, 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            startTimeoutMilliseconds, nullptr, error.out()));
        return bool(reply);
    }

    // Floating times are the user's local times.
    static void setLocalZone(ECalClient* client)
    {
        GUniquePtr<GTimeZone> local(g_time_zone_new_local());
        // A zone identifier that libical does not know gives null, and the client keeps its own
        // default zone.
        if (ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(g_time_zone_get_identifier(local.get())))
            e_cal_client_set_default_timezone(client, zone);
    }

    GObjectPtr<ESourceRegistry> m_registry;
    bool m_unreachable { false };
    std::map<std::string, GObjectPtr<ECalClient>> m_clients;
};

// The views of every calendar and task list, made asynchronously on the main loop. Each step holds a weak
// handle of the store and does nothing once the store or the watch is gone.
struct EdsEventStore::Watch {
    // Every pending step holds a reference to this object. It tells a step that its own watch has
    // ended, even when the store has meanwhile begun another.
    GObjectPtr<GCancellable> cancellable { GObjectPtr<GCancellable>::adopt(g_cancellable_new()) };
    GObjectPtr<ESourceRegistry> registry;
    std::vector<GObjectPtr<ECalClient>> clients;
    std::vector<GObjectPtr<ECalClientView>> views;
    std::vector<SignalConnection> handlers; // after the views, so that they go first

    // Cancelling comes first, so that pending steps add nothing more. The handlers carry a raw
    // pointer to the store, so they are disconnected before the views are stopped.
    ~Watch()
    {
        g_cancellable_cancel(cancellable.get());
        handlers.clear();
        for (auto& view : views)
            e_cal_client_view_stop(view.get(), nullptr);
    }
};

namespace {

// What each asynchronous step of the watch carries.
struct WatchStep {
    // Weak, because a step may finish after the store has been destroyed.
    WeakHandle<EdsEventStore> store;
    GObjectPtr<GCancellable> cancellable;
};

} // namespace

// The base class calls observersChanged when observers come or go, which is what starts and stops
// the watch. The work queue is shared with the folder store: m_work copies the pointer and
// m_folder takes it by move.
EdsEventStore::EdsEventStore(
    MainQueue& queue, std::shared_ptr<WorkQueue> work, std::filesystem::path fallbackFolder)
    : EventStore([this](SignalObservers observers) { observersChanged(observers); })
    , m_queue(queue)
    , m_work(work)
    , m_dataServer(std::make_shared<DataServer>())
    , m_folder(queue, std::move(work), std::move(fallbackFolder))
    , m_report([this] { changed.emit(); })
{
}

EdsEventStore::~EdsEventStore()
{
    // Revoked first, so that answers already posted and steps still pending find no store when
    // they run.
    m_weakFactory.revokeAll();
    m_watch.reset();
    m_folderChanges.reset();
}

// Runs read on the worker and hands its value to done on the main loop, or calls fallback when the
// data server is not reachable. The first answer settles the backend for all later calls.
template <typename Value>
void EdsEventStore::run(
    std::function<Value(DataServer&)> read, std::function<void(Value)> done, std::function<void()> fallback)
{
    // With the folder already chosen, fallback runs at once, before run() returns, and the worker
    // is not involved here.
    if (m_backend == Backend::Folder)
        return fallback();
    // The job shares the DataServer but holds the store only weakly. The queue is a plain pointer,
    // so it must outlive the job.
    m_work->async([read = std::move(read), done = std::move(done), fallback = std::move(fallback),
                      dataServer = m_dataServer, queue = &m_queue, self = m_weakFactory.handle()] {
        // Null means only that the data server could not be reached. A failure returned by read is
        // still a value: NotAReminder from setCompleted goes to done and does not switch to the
        // folder.
        std::shared_ptr<Value> value;
        if (dataServer->connect())
            value = std::make_shared<Value>(read(*dataServer));
        // The store is touched only inside this posted function, on the main loop; if it is gone,
        // neither done nor fallback is called.
        queue->post([value, done, fallback, self] {
            auto* store = self.get();
            if (!store)
                return;
            if (!value) {
                // The switch comes before the fallback, so a query made from within it already
                // goes to the folder.
                store->useFolder();
                return fallback();
            }
            // Observers that connected while the backend was unknown started nothing then, so
            // their watch starts here.
            if (store->m_backend == Backend::Unknown) {
                store->m_backend = Backend::DataServer;
                if (store->changed.hasObservers())
                    store->watch();
            }
            done(std::move(*value));
        });
    });
}

// Switches to the Calendars folder. Several queries may have been queued before the first answer,
// and each can end up here, so repeated calls do nothing.
void EdsEventStore::useFolder()
{
    if (m_backend == Backend::Folder)
        return;
    m_backend = Backend::Folder;
    m_watch.reset();
    // Existing observers are carried over: changes of the folder are passed on as changes of this
    // store.
    if (changed.hasObservers())
        m_folderChanges = m_folder.changed.connect([this] { changed.emit(); });
}

void EdsEventStore::events(
    EventTime from, EventTime to, std::function<void(Result<std::vector<CalendarEvent>>)> done)
{
    // Takes its own copy of done, so it must be made before done is moved into run(). The captured
    // this is valid, as run() calls the fallback only while the store exists.
    auto fallback = [this, from, to, done] { m_folder.events(from, to, done); };
    run<Result<std::vector<CalendarEvent>>>(
        [from, to](
            DataServer& server) { return Result<std::vector<CalendarEvent>>(server.events(from, to)); },
        std::move(done), std::move(fallback));
}

void EdsEventStore::openReminders(std::function<void(Result<std::vector<Reminder>>)> done)
{
    auto fallback = [this, done] { m_folder.openReminders(done); };
    run<Result<std::vector<Reminder>>>(
        [](DataServer& server) { return Result<std::vector<Reminder>>(server.openReminders()); },
        std::move(done), std::move(fallback));
}

void EdsEventStore::setCompleted(
    const std::string& id, Completed completed, std::function<void(Result<void, CompleteError>)> done)
{
    // The identifier is copied here and again for the worker, because the caller's reference need
    // not last until either runs.
    auto fallback = [this, id, completed, done] { m_folder.setCompleted(id, completed, done); };
    run<Result<void, CompleteError>>(
        [id, completed](DataServer& server) { return server.setCompleted(id, completed); }, std::move(done),
        std::move(fallback));
}

// Keeps change reports running only while someone listens. Disconnecting drops both kinds of
// watch, whichever backend is in use.
void EdsEventStore::observersChanged(SignalObservers observers)
{
    if (observers == SignalObservers::Disconnected) {
        m_watch.reset();
        m_folderChanges.reset();
        return;
    }
    if (m_backend == Backend::Folder)
        m_folderChanges = m_folder.changed.connect([this] { changed.emit(); });
    else if (m_backend == Backend::DataServer)
        watch();
    // While the backend is unknown, the first answer starts the watch.
}

// Builds the views in a chain of asynchronous steps: the registry, then a client for each source,
// then a view for each client. Returns at once, and the sources proceed independently, so one that
// fails does not hold back the rest.
void EdsEventStore::watch()
{
    // A watch that is complete or still being built is kept, so no view is made twice.
    if (m_watch)
        return;
    m_watch = std::make_unique<Watch>();
    // Passed as a raw pointer because the C callback takes only that. Each callback puts its step
    // in a unique_ptr first, so it is freed on every way out, including cancellation.
    auto* step = new WatchStep { m_weakFactory.handle(), m_watch->cancellable };
    e_source_registry_new(
        m_watch->cancellable.get(),
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<WatchStep> step(static_cast<WatchStep*>(data));
            GUniqueOutPtr<GError> error;
            auto registry
                = GObjectPtr<ESourceRegistry>::adopt(e_source_registry_new_finish(result, error.out()));
            auto* store = step->store.get();
            // The cancellable is checked as well as m_watch: if observers left and came back,
            // m_watch is a newer watch, and this step's result does not belong to it.
            if (!registry || !store || !store->m_watch || g_cancellable_is_cancelled(step->cancellable.get()))
                return;
            Watch& watch = *store->m_watch;
            watch.registry = registry;
            // Calendars and task lists go through the same steps and differ only in extension and
            // client type.
            for (auto [extension, type] :
                { std::pair { E_SOURCE_EXTENSION_CALENDAR, E_CAL_CLIENT_SOURCE_TYPE_EVENTS },
                    std::pair { E_SOURCE_EXTENSION_TASK_LIST, E_CAL_CLIENT_SOURCE_TYPE_TASKS } }) {
                for (const auto& source : enabledSources(registry.get(), extension)) {
                    e_cal_client_connect(
                        source.get(), type, connectSeconds, watch.cancellable.get(),
                        [](GObject*, GAsyncResult* result, gpointer data) {
                            std::unique_ptr<WatchStep> step(static_cast<WatchStep*>(data));
                            GUniqueOutPtr<GError> error;
                            EClient* connected = e_cal_client_connect_finish(result, error.out());
                            if (!connected)
                                return;
                            auto client = GObjectPtr<ECalClient>::adopt(E_CAL_CLIENT(connected));
                            auto* store = step->store.get();
                            if (!store || !store->m_watch
                                || g_cancellable_is_cancelled(step->cancellable.get()))
                                return;
                            // The watch holds the client, so the connection lasts as long as the
                            // view made from it.
                            store->m_watch->clients.push_back(client);
                            // The query "#t" is true for every object, so the view covers the
                            // whole calendar or list.
                            e_cal_client_get_view(
                                client.get(), "#t", step->cancellable.get(),
                                [](GObject* source, GAsyncResult* result, gpointer data) {
                                    std::unique_ptr<WatchStep> step(static_cast<WatchStep*>(data));
                                    ECalClientView* made = nullptr;
                                    if (!e_cal_client_get_view_finish(
                                            E_CAL_CLIENT(source), result, &made, nullptr)
                                        || !made)
                                        return;
                                    auto view = GObjectPtr<ECalClientView>::adopt(made);
                                    auto* store = step->store.get();
                                    if (!store || !store->m_watch
                                        || g_cancellable_is_cancelled(step->cancellable.get()))
                                        return;
                                    Watch& watch = *store->m_watch;
                                    // The changed objects themselves are ignored; the handler only
                                    // schedules a report that emits changed. The raw store pointer
                                    // holds because the store's destructor resets the watch, which
                                    // disconnects the handlers.
                                    auto report = G_CALLBACK(+[](ECalClientView*, gpointer, gpointer store) {
                                        static_cast<EdsEventStore*>(store)->m_report.schedule();
                                    });
                                    for (const char* signal :
                                        { "objects-added", "objects-modified", "objects-removed" })
                                        watch.handlers.emplace_back(view.get(), signal, report, store);
                                    // Started after the handlers are connected, so that the first
                                    // notifications are not lost.
                                    e_cal_client_view_start(view.get(), nullptr);
                                    // Moved last, since the lines above still use the view.
                                    // Keeping it in the watch is what lets ~Watch stop it.
                                    watch.views.push_back(std::move(view));
                                },
                                new WatchStep(*step));
                        },
                        new WatchStep { step->store, step->cancellable });
                }
            }
        },
        step);
}

} // namespace zembrio

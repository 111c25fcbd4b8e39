// The .ics folder store: each request reads the folder afresh on the worker, so a file that changed between
// two samples is always seen, and the folder is small enough that this costs little.
#include "Platform/Linux/IcsFolderEventStore.h"

#include "Platform/Linux/IcsCalendars.h"

#include <libical/ical.h>

namespace zembrio {

IcsFolderEventStore::IcsFolderEventStore(
    MainQueue& queue, std::shared_ptr<WorkQueue> work, std::filesystem::path folder)
    : EventStore([this](SignalObservers observers) { observersChanged(observers); })
    , m_queue(queue)
    , m_work(std::move(work))
    , m_folder(std::move(folder))
    , m_report([this] { changed.emit(); })
{
    // A malformed file is a value to skip, never a reason to end the process.
    icalerror_set_errors_are_fatal(0);
}

IcsFolderEventStore::~IcsFolderEventStore()
{
    m_weakFactory.revokeAll();
    observersChanged(SignalObservers::Disconnected);
}

template <typename Value>
void IcsFolderEventStore::run(std::function<Value()> read, std::function<void(Value)> done)
{
    m_work->async(
        [read = std::move(read), done = std::move(done), queue = &m_queue, self = m_weakFactory.handle()] {
            auto value = std::make_shared<Value>(read());
            queue->post([value, done, self] {
                if (self.get())
                    done(std::move(*value));
            });
        });
}

void IcsFolderEventStore::events(
    EventTime from, EventTime to, std::function<void(Result<std::vector<CalendarEvent>>)> done)
{
    run<Result<std::vector<CalendarEvent>>>(
        [folder = m_folder, from, to] { return Ics::folderEvents(folder, from, to); }, std::move(done));
}

void IcsFolderEventStore::openReminders(std::function<void(Result<std::vector<Reminder>>)> done)
{
    run<Result<std::vector<Reminder>>>(
        [folder = m_folder] { return Ics::folderOpenReminders(folder); }, std::move(done));
}

void IcsFolderEventStore::setCompleted(
    const std::string& id, Completed completed, std::function<void(Result<void, CompleteError>)> done)
{
    run<Result<void, CompleteError>>(
        [folder = m_folder, id, completed] { return Ics::setCompleted(folder, id, completed); },
        std::move(done));
}

void IcsFolderEventStore::observersChanged(SignalObservers observers)
{
    if (observers == SignalObservers::Disconnected) {
        m_monitorChanged.disconnect();
        m_monitor = {};
        return;
    }
    if (m_monitor)
        return;
    auto directory = GObjectPtr<GFile>::adopt(g_file_new_for_path(m_folder.c_str()));
    m_monitor = GObjectPtr<GFileMonitor>::adopt(
        g_file_monitor_directory(directory.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
    if (m_monitor)
        m_monitorChanged = SignalConnection(m_monitor.get(), "changed", G_CALLBACK(folderChanged), this);
}

void IcsFolderEventStore::folderChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data)
{
    if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED || event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT
        || event == G_FILE_MONITOR_EVENT_CHANGED)
        return; // CHANGES_DONE_HINT follows the changes of a file's contents
    static_cast<IcsFolderEventStore*>(data)->m_report.schedule();
}

} // namespace zembrio

// The event store over a folder of .ics files, one calendar or task list each: read through libical on a
// worker, watched through GIO while anyone listens for changes. Used when no Evolution Data Server runs,
// and by the tests.
#pragma once

#include "Platform/EventStore.h"
#include "Platform/Linux/SignalConnection.h"
#include "Platform/MainQueue.h"
#include "Platform/WorkQueue.h"
#include "Support/GLibPtr.h"
#include "Support/WeakHandle.h"

#include <filesystem>
#include <memory>

namespace zembrio {

// Made, used and destroyed on the main loop's thread. The queue outlives the store.
class IcsFolderEventStore final : public EventStore {
public:
    IcsFolderEventStore(MainQueue&, std::shared_ptr<WorkQueue>, std::filesystem::path folder);
    ~IcsFolderEventStore() override;
    IcsFolderEventStore(const IcsFolderEventStore&) = delete;
    IcsFolderEventStore& operator=(const IcsFolderEventStore&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }

    void events(
        EventTime from, EventTime to, std::function<void(Result<std::vector<CalendarEvent>>)>) override;
    void openReminders(std::function<void(Result<std::vector<Reminder>>)>) override;
    void setCompleted(
        const std::string& id, Completed, std::function<void(Result<void, CompleteError>)>) override;

private:
    // Runs the reading on the worker and hands its result to `done` on the main loop, while the store lives.
    template <typename Value> void run(std::function<Value()> read, std::function<void(Value)> done);
    void observersChanged(SignalObservers);
    static void folderChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer store);

    MainQueue& m_queue;
    std::shared_ptr<WorkQueue> m_work;
    std::filesystem::path m_folder;
    GObjectPtr<GFileMonitor> m_monitor;
    SignalConnection m_monitorChanged; // after the monitor, so that it goes first
    GIdleCall m_report;
    WeakHandleFactory<IcsFolderEventStore> m_weakFactory { *this };
};

} // namespace zembrio

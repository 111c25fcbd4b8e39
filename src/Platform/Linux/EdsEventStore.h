// The event store over Evolution Data Server through libecal: every enabled calendar and task list of the
// source registry. Reading and saving run on a worker with libecal's blocking calls; while anyone listens for
// changes, a view of each calendar and task list on the main loop reports them. When no data server can be
// reached (none installed, no session bus), every request goes to the .ics folder store instead.
#pragma once

#include "Platform/EventStore.h"
#include "Platform/Linux/IcsFolderEventStore.h"
#include "Platform/MainQueue.h"
#include "Platform/WorkQueue.h"
#include "Support/GLibPtr.h"
#include "Support/WeakHandle.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace zembrio {

// Made, used and destroyed on the main loop's thread. The queue outlives the store.
class EdsEventStore final : public EventStore {
public:
    // `fallbackFolder` is the .ics folder read when no data server runs.
    EdsEventStore(MainQueue&, std::shared_ptr<WorkQueue>, std::filesystem::path fallbackFolder);
    ~EdsEventStore() override;
    EdsEventStore(const EdsEventStore&) = delete;
    EdsEventStore& operator=(const EdsEventStore&) = delete;

    enum class Backend { Unknown, DataServer, Folder };
    // Unknown until the first request has tried the data server.
    Backend backend() const { return m_backend; }

    void events(
        EventTime from, EventTime to, std::function<void(Result<std::vector<CalendarEvent>>)>) override;
    void openReminders(std::function<void(Result<std::vector<Reminder>>)>) override;
    void setCompleted(
        const std::string& id, Completed, std::function<void(Result<void, CompleteError>)>) override;

    // The data server's registry and clients, used only on the worker.
    class DataServer;

private:
    // Runs `read` on the worker with the connection; when the data server cannot be reached it calls
    // `fallback` on the main loop instead of `done`.
    template <typename Value>
    void run(std::function<Value(DataServer&)> read, std::function<void(Value)> done,
        std::function<void()> fallback);
    void useFolder();
    void observersChanged(SignalObservers);
    void watch();

    MainQueue& m_queue;
    std::shared_ptr<WorkQueue> m_work;
    std::shared_ptr<DataServer> m_dataServer;
    IcsFolderEventStore m_folder;
    Backend m_backend { Backend::Unknown };
    Connection m_folderChanges;
    // The views that report the data server's changes, on the main loop.
    struct Watch;
    std::unique_ptr<Watch> m_watch;
    GIdleCall m_report;
    WeakHandleFactory<EdsEventStore> m_weakFactory { *this };
};

} // namespace zembrio

// The data sources' platform for tests: scripted buses, a network path and mount events that the test
// delivers, work queues whose jobs run when the test says, helpers the test drives, and running apps and
// input counts the test sets, the consent answers it injects, a workspace that records what it was asked,
// and the events and reminders it stores.
#pragma once

#include "Platform/SourcePlatform.h"
#include "Platform/Testing/FakeConsent.h"
#include "Platform/Testing/FakeEventStore.h"
#include "Platform/Testing/FakeHelperProcesses.h"
#include "Platform/Testing/FakeInputCounters.h"
#include "Platform/Testing/FakeRunningApps.h"
#include "Platform/Testing/FakeSoundServer.h"
#include "Platform/Testing/InlineWorkQueue.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "Platform/Testing/ScriptedSystemBus.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zembrio {

class FakeNetworkPathMonitor final : public NetworkPathMonitor {
public:
    bool watching() const { return pathChanged.hasObservers(); }
    void deliver(NetworkPath path) { pathChanged.emit(path); }
};

class FakeMountEvents final : public MountEvents {
public:
    bool watching() const { return changed.hasObservers(); }
    void fire() { changed.emit(); }
};

// Every queue it makes is the one inline queue, so that one call runs every reader's jobs.
class InlineWorkQueues final : public WorkQueues {
public:
    std::shared_ptr<WorkQueue> makeSerial(std::string name) override
    {
        names.push_back(std::move(name));
        return queue;
    }

    std::shared_ptr<InlineWorkQueue> queue { std::make_shared<InlineWorkQueue>() };
    // The names asked for, in order.
    std::vector<std::string> names;
};

// All of the above in one place. The main queue carries the buses' answers and outlives the platform.
struct FakeSourcePlatform {
    explicit FakeSourcePlatform(MainQueue& queue)
        : systemBus(queue)
        , sessionBus(queue)
        , events(queue)
    {
    }

    ScriptedSystemBus systemBus;
    ScriptedSystemBus sessionBus;
    FakeNetworkPathMonitor network;
    FakeMountEvents mounts;
    InlineWorkQueues work;
    FakeHelperProcesses helpers;
    FakeRunningApps apps;
    FakeInputCounters input;
    FakeConsent consent;
    RecordingWorkspace workspace;
    FakeEventStore events;
    FakeSoundServer sound;

    SourcePlatform platform()
    {
        return { systemBus, sessionBus, network, mounts, work, helpers, apps, input, consent, workspace,
            events, sound };
    }
};

} // namespace zembrio

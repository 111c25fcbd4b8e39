// What the data sources use of the platform, in one record: the system and session message buses, the
// network path, the mount table's events, the work queues of slow readings, the helper programs, the running
// apps, the input counters, the user's consent to personal sources, the workspace that opens files, the
// calendars' event store and the sound server. Everything is borrowed and outlives the sources.
#pragma once

#include "Platform/Consent.h"
#include "Platform/EventStore.h"
#include "Platform/HelperProcess.h"
#include "Platform/InputCounters.h"
#include "Platform/MountEvents.h"
#include "Platform/NetworkPathMonitor.h"
#include "Platform/RunningApps.h"
#include "Platform/SoundServer.h"
#include "Platform/SystemBus.h"
#include "Platform/WorkQueues.h"
#include "Platform/Workspace.h"

namespace zembrio {

struct SourcePlatform {
    SystemBus& systemBus;
    SystemBus& sessionBus;
    NetworkPathMonitor& network;
    MountEvents& mounts;
    WorkQueues& work;
    HelperProcesses& helpers;
    RunningApps& apps;
    InputCounters& input;
    Consent& consent;
    Workspace& workspace;
    EventStore& events;
    SoundServer& sound;
};

} // namespace zembrio

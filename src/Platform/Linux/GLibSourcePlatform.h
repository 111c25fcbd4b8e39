// The data sources' platform on Linux in one object: both message buses through GDBus, GIO's network
// monitor, the kernel's mount table watched on the main loop, a thread of its own for each slow reader,
// helper programs through GSubprocess, the window manager's client list for the running apps and raw XInput 2
// events for the input counters, GIO's default handlers for the workspace, the calendars of Evolution Data
// Server (else the .ics files of the support folder's "Calendars"), libpulse for the sound server; the
// consent layer is the app's.
#pragma once

#include "Platform/Linux/EdsEventStore.h"
#include "Platform/Linux/GDBusSystemBus.h"
#include "Platform/Linux/GioHelperProcesses.h"
#include "Platform/Linux/GioNetworkPathMonitor.h"
#include "Platform/Linux/GioWorkspace.h"
#include "Platform/Linux/MountinfoEvents.h"
#include "Platform/Linux/PulseSoundServer.h"
#include "Platform/Linux/X11InputCounters.h"
#include "Platform/Linux/X11RunningApps.h"
#include "Platform/SerialWorkQueue.h"
#include "Platform/SourcePlatform.h"
#include "Support/AppPaths.h"

namespace zembrio {

// Made, used and destroyed on the main loop's thread, before the sources and after them. The queue and the
// icons (which draw the running apps' icons) and the consent layer outlive it.
class GLibSourcePlatform {
public:
    GLibSourcePlatform(MainQueue& queue, SystemIcons& icons, Consent& consent)
        : m_systemBus(queue, GDBusSystemBus::Bus::System)
        , m_sessionBus(queue, GDBusSystemBus::Bus::Session)
        , m_network(queue)
        , m_apps(icons)
        , m_consent(consent)
        , m_events(queue, std::make_shared<SerialWorkQueue>("zembrio-events"),
              AppPaths::supportDirectory() / "Calendars")
        , m_sound(queue)
    {
    }

    SourcePlatform platform()
    {
        return { m_systemBus, m_sessionBus, m_network, m_mounts, m_work, m_helpers, m_apps, m_input,
            m_consent, m_workspace, m_events, m_sound };
    }

private:
    class Threads final : public WorkQueues {
    public:
        std::shared_ptr<WorkQueue> makeSerial(std::string name) override
        {
            return std::make_shared<SerialWorkQueue>(std::move(name));
        }
    };

    GDBusSystemBus m_systemBus;
    GDBusSystemBus m_sessionBus;
    GioNetworkPathMonitor m_network;
    MountinfoEvents m_mounts;
    Threads m_work;
    GioHelperProcesses m_helpers;
    X11RunningApps m_apps;
    X11InputCounters m_input;
    Consent& m_consent;
    GioWorkspace m_workspace;
    EdsEventStore m_events;
    PulseSoundServer m_sound;
};

} // namespace zembrio

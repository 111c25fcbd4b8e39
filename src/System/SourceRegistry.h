// The one list of the application's data sources: nineteen names in a fixed order, each with the factory
// that makes its source, and the services the factories make them with.
#pragma once

#include "Platform/DesktopSession.h"
#include "Platform/DisplayList.h"
#include "Platform/MainQueue.h"
#include "System/Sysctl.h"
#include "System/SystemProvider.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zembrio {

// What sources are built with; everything here outlives the sources.
struct SourceServices {
    MainQueue& queue;
    // The system files ("/" on a live system).
    Sysctl system;
    DisplayList& displays;
    DesktopSession& session;
};

struct SourceRow {
    using Factory = std::function<std::unique_ptr<SystemProvider>(const SourceServices&)>;

    std::string name;
    // Empty while the source is not built yet: the hub then answers its name as an unknown source.
    Factory make;
};

// The nineteen rows in order: "system", "cpu", "memory", "disk", "battery", "network", "audio", "displays",
// "apps", "processes", "nowPlaying", "calendar", "reminders", "photos", "screenCapture", "files",
// "bluetooth", "activity", "textCapture".
const std::vector<SourceRow>& sourceRegistry();

// One source of every row that has a factory, in the rows' order. Nothing is started.
std::vector<std::unique_ptr<SystemProvider>> defaultProviders(const SourceServices&);

} // namespace zembrio

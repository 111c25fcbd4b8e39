// The "system" source: names of the computer and its user, the operating system and kernel, model and
// processor, uptime and boot time, appearance, locale, time zone, thermal state and idle time.
#pragma once

#include "Platform/DesktopSession.h"
#include "System/Sysctl.h"
#include "System/SystemProvider.h"

#include <optional>
#include <string>

namespace zembrio {

class SystemInfoProvider final : public SystemProvider {
public:
    // The session tells the appearance and the idle time, and when the appearance or time zone changes.
    SystemInfoProvider(Sysctl, DesktopSession&);
    ~SystemInfoProvider() override;

    std::string name() const override { return "system"; }
    std::optional<double> defaultInterval() const override { return 5.0; }
    double minimumInterval() const override { return 1.0; }
    // Asks for a sample whenever the appearance or the time zone changes, until stop().
    void start(ProviderContext) override;
    void stop() override;
    void sample(SampleCallback) override;

    // "#rrggbb" of sRGB components from 0 to 1 (× 255, rounded half away from zero); nothing when a
    // component lies outside that range or is not a number.
    static std::optional<std::string> hex(double red, double green, double blue);
    // "nominal", "fair", "serious", "critical" for the states 0 to 3; "unknown" for any other.
    static std::string thermalStateName(std::optional<int> state);
    // The worst state over the thermal zones: a zone at or above a passive trip point is 1 (the kernel
    // throttles), a hot one 2, a critical one 3, else 0; nothing when no zone reports a temperature.
    static std::optional<int> thermalState(const Sysctl&);
    // VERSION_ID of an os-release text, without its quotes; nothing when it has none.
    static std::optional<std::string> osReleaseVersion(std::string_view osRelease);

private:
    Sysctl m_system;
    DesktopSession& m_session;
    Connection m_sessionChanged;
    // The processor's name, read once: it does not change while the system runs.
    std::optional<std::optional<std::string>> m_chip;
};

} // namespace zembrio

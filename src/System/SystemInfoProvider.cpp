// The system payload from /proc, /sys, /etc, the password database, ICU and the desktop session.
#include "System/SystemInfoProvider.h"

#include "System/CPUProvider.h"
#include "System/PayloadValues.h"

#include <cmath>
#include <cstdio>
#include <glib.h>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unistd.h>

namespace zembrio {

namespace {

// Builds one JSON snapshot of the computer per sample: small helpers read single facts, and
// sample() gathers them and calls back before it returns. Files are read through the Sysctl root,
// while the account, locale and time zone come from the running process and its libraries, so a
// fixture root does not change them. The processor's name is the one fact kept between samples.
// From start() to stop() a connection to the session asks the hub for extra samples.
struct Account {
    std::string login;
    std::string fullName;
};

Account currentAccount()
{
    Account account { g_get_user_name(), {} };
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, and 16384 bytes are used then. The strings
    // that entry points to live in this buffer, so they must be copied out before it goes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // A user without an entry gives 0 with found still null, so both are tested; the login name
    // from GLib then stands.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        account.login = found->pw_name;
        // The GECOS field: the full name, then office, phones and other fields after commas.
        std::string gecos = found->pw_gecos ? found->pw_gecos : "";
        // Without a comma, find gives npos and the whole field is kept; "Full Name,Room 5" gives
        // "Full Name".
        account.fullName = gecos.substr(0, gecos.find(','));
    }
    if (account.fullName.empty())
        account.fullName = account.login;
    return account;
}

// The static host name: the first line of /etc/hostname that is not a comment.
std::optional<std::string> staticHostname(const Sysctl& system)
{
    auto text = system.string("/etc/hostname");
    if (!text)
        return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        // A character that is not blank was found above, so end cannot lie before start: "  box
        // \r" has start 2 and end 4, which gives 3 characters.
        auto end = line.find_last_not_of(" \t\r");
        return line.substr(start, end - start + 1);
    }
    return std::nullopt;
}

std::optional<double> firstNumber(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    // Reading stops at the first white space, so an uptime text of "350.25 1200.10" gives 350.25.
    std::istringstream fields(*text);
    double value = 0;
    if (!(fields >> value))
        return std::nullopt;
    return value;
}

// The "btime" line of /proc/stat: the boot time in whole seconds since 1970.
std::optional<double> bootSeconds(const Sysctl& system)
{
    auto text = system.bytes("/proc/stat");
    if (!text)
        return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("btime ", 0) == 0)
            return firstNumber(line.substr(6));
    }
    return std::nullopt;
}

std::string currentTimeZone()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    std::string id;
    if (zone) {
        icu::UnicodeString name;
        zone->getID(name).toUTF8String(id);
    }
    return id;
}

} // namespace

SystemInfoProvider::SystemInfoProvider(Sysctl system, DesktopSession& session)
    : m_system(std::move(system))
    , m_session(session)
{
}

SystemInfoProvider::~SystemInfoProvider() = default;

void SystemInfoProvider::start(ProviderContext context)
{
    // Only refresh is used: a change in the session makes the hub take a sample, and nothing is
    // published from here.
    m_sessionChanged = m_session.changed.connect(std::move(context.refresh));
}

void SystemInfoProvider::stop()
{
    m_sessionChanged.reset();
}

std::optional<std::string> SystemInfoProvider::hex(double red, double green, double blue)
{
    int bytes[3];
    const double components[3] = { red, green, blue };
    for (int i = 0; i < 3; ++i) {
        // The negated range test also turns away NaN, for which every comparison is false.
        if (!(components[i] >= 0 && components[i] <= 1))
            return std::nullopt;
        // A component of 0.5 becomes 127.5, rounds to 128 and is written as 80.
        bytes[i] = static_cast<int>(std::round(components[i] * 255));
    }
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", bytes[0], bytes[1], bytes[2]);
    return std::string(text);
}

std::string SystemInfoProvider::thermalStateName(std::optional<int> state)
{
    static const char* const names[] = { "nominal", "fair", "serious", "critical" };
    if (!state || *state < 0 || *state > 3)
        return "unknown";
    return names[*state];
}

// Each zone gets the highest state whose trip point its temperature has reached, and the worst
// zone decides. A zone at 85000 with a passive trip at 80000 and a critical one at 100000 has
// state 1.
std::optional<int> SystemInfoProvider::thermalState(const Sysctl& system)
{
    std::optional<int> worst;
    for (const auto& zone : system.entries("/sys/class/thermal")) {
        if (zone.rfind("thermal_zone", 0) != 0)
            continue;
        std::string folder = "/sys/class/thermal/" + zone;
        auto temperature = system.value<long long>(folder + "/temp");
        if (!temperature)
            continue;
        int state = 0;
        for (int trip = 0;; ++trip) {
            std::string prefix = folder + "/trip_point_" + std::to_string(trip);
            auto type = system.string(prefix + "_type");
            // The first missing type file ends the walk, so trips must be numbered from 0 without
            // a gap; an unreadable limit skips just its own trip.
            if (!type)
                break;
            auto limit = system.value<long long>(prefix + "_temp");
            // A limit of zero or less is passed over, since almost any temperature would count as
            // having reached it.
            if (!limit || *limit <= 0 || *temperature < *limit)
                continue;
            int reached = *type == "critical" ? 3 : *type == "hot" ? 2 : *type == "passive" ? 1 : 0;
            state = std::max(state, reached);
        }
        // This runs only for zones with a readable temperature, so a cool computer gives 0 and one
        // without readings gives nothing.
        worst = std::max(worst.value_or(0), state);
    }
    return worst;
}

std::optional<std::string> SystemInfoProvider::osReleaseVersion(std::string_view osRelease)
{
    std::istringstream lines { std::string(osRelease) };
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0)
            continue;
        std::string value = line.substr(11);
        // The size test keeps a lone quote, which is both first and last character, from counting
        // as a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
            && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (value.empty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

void SystemInfoProvider::sample(SampleCallback done)
{
    Account account = currentAccount();
    auto osRelease = m_system.string("/etc/os-release");
    if (!osRelease)
        osRelease = m_system.string("/usr/lib/os-release");
    auto version = osRelease ? osReleaseVersion(*osRelease) : std::nullopt;

    // An unreadable uptime is reported as 0, whereas a missing boot time stays empty.
    std::optional<std::int64_t> uptime
        = wholeNumber(firstNumber(m_system.string("/proc/uptime")).value_or(0));
    std::optional<double> bootTime;
    if (auto seconds = bootSeconds(m_system))
        bootTime = *seconds * 1000;
    double idle = rounded(m_session.idleSeconds().value_or(0), 1);
    // The outer optional records that the name was looked up, so a processor without a readable
    // name is not tried again at every sample.
    if (!m_chip)
        m_chip = CPUProvider::readModel(m_system);

    done(Json {
        { "hostname", js(staticHostname(m_system)) },
        { "localHostname", js(m_system.string("/proc/sys/kernel/hostname")) },
        { "user", account.login },
        { "fullName", account.fullName },
        { "osVersion", version.value_or("") },
        { "osBuild", js(m_system.string("/proc/sys/kernel/osrelease")) },
        { "model", js(m_system.string("/sys/class/dmi/id/product_name")) },
        { "chip", js(*m_chip) },
        { "uptime", uptime.value_or(0) },
        { "bootTime", js(bootTime) },
        { "appearance", m_session.prefersDarkAppearance() ? "dark" : "light" },
        { "accentColor", nullptr },
        { "locale", icu::Locale::getDefault().getName() },
        { "timeZone", currentTimeZone() },
        { "thermalState", thermalStateName(thermalState(m_system)) },
        { "idleTime", idle },
    });
}

} // namespace zembrio

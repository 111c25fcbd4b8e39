// Capturing the login shell's environment once: "<shell> -l -c '/usr/bin/env -0'" with a time limit.
#include "Shell/LoginEnvironment.h"

#include "Shell/ChildProcess.h"

#include <algorithm>
#include <array>
#include <glib.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

// Builds the environment that commands run with: the process's own variables, overlaid by what a
// login shell prints, with PATH completed last. shared() keeps one result for the life of the
// process. Beneath it, capture() picks the shell, runs it through ChildProcess, parses the
// NUL-separated listing and passes the merged map to withFallbackPath(). The steps hand maps to
// one another by value, so the static in shared() is the only state kept here.
extern char** environ;

namespace zembrio {

namespace {

// The system's own folders, so that a login shell that sets no PATH still finds the usual tools.
constexpr std::array<std::string_view, 5> fallbackFolders {
    "/usr/local/bin",
    "/usr/bin",
    "/bin",
    "/usr/sbin",
    "/sbin",
};

} // namespace

const LoginEnvironment::Environment& LoginEnvironment::shared()
{
    // The language lets one thread run this initialiser while others wait, so no lock is needed.
    // Variables that change in the process afterwards are not picked up.
    static const Environment environment = capture(captureTimeout);
    return environment;
}

LoginEnvironment::Environment LoginEnvironment::capture(double timeout)
{
    return capture(processEnvironment(), timeout);
}

LoginEnvironment::Environment LoginEnvironment::capture(const Environment& appEnvironment, double timeout)
{
    ChildProcess::Request request;
    request.executable = loginShell(appEnvironment, passwordDatabaseShell());
    request.arguments = { "-l", "-c", "/usr/bin/env -0" };
    request.environment = appEnvironment;
    request.timeout = timeout;
    auto outcome = ChildProcess::run(request);

    Environment merged = appEnvironment;
    // A time-out is not checked, so entries printed before the limit are still merged. The merge
    // only adds and overwrites: a variable the shell has unset keeps the app's value.
    if (!outcome.launchError) {
        for (auto& [name, value] : parse(outcome.standardOutput))
            merged[name] = std::move(value);
    }
    return withFallbackPath(std::move(merged));
}

std::string LoginEnvironment::loginShell(
    const Environment& appEnvironment, const std::optional<std::string>& passwordShell)
{
    if (auto shell = appEnvironment.find("SHELL"); shell != appEnvironment.end() && !shell->second.empty())
        return shell->second;
    if (passwordShell && !passwordShell->empty())
        return *passwordShell;
    return "/bin/sh";
}

std::optional<std::string> LoginEnvironment::passwordDatabaseShell()
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size; the loop below doubles the buffer for as
    // long as the entry does not fit.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_shell)
        return std::nullopt;
    // Copied because pw_shell points into the buffer, which goes when this function returns.
    return std::string(found->pw_shell);
}

LoginEnvironment::Environment LoginEnvironment::processEnvironment()
{
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos)
            continue;
        // emplace keeps the first of two entries with the same name, whereas parse() lets the last
        // one win.
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

LoginEnvironment::Environment LoginEnvironment::parse(std::string_view listing)
{
    Environment environment;
    while (!listing.empty()) {
        auto end = listing.find('\0');
        std::string_view piece = listing.substr(0, end);
        // The last entry may lack its NUL: for "A=1\0B=2" the first round removes four bytes, and
        // the second finds no NUL and takes the rest.
        listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
        if (piece.empty() || !g_utf8_validate(piece.data(), static_cast<gssize>(piece.size()), nullptr))
            continue;
        auto equals = piece.find('=');
        if (equals == std::string_view::npos)
            continue;
        environment[std::string(piece.substr(0, equals))] = std::string(piece.substr(equals + 1));
    }
    return environment;
}

LoginEnvironment::Environment LoginEnvironment::withFallbackPath(Environment environment)
{
    std::vector<std::string_view> segments;
    std::string_view path;
    if (auto found = environment.find("PATH"); found != environment.end())
        path = found->second;
    while (!path.empty()) {
        auto end = path.find(':');
        if (auto segment = path.substr(0, end); !segment.empty())
            segments.push_back(segment);
        path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    }
    // The user's folders keep their order and come first: "/opt/x::/usr/bin" becomes
    // "/opt/x:/usr/bin:/usr/local/bin:/bin:/usr/sbin:/sbin".
    for (auto folder : fallbackFolders) {
        if (std::find(segments.begin(), segments.end(), folder) == segments.end())
            segments.push_back(folder);
    }
    std::string joined;
    for (auto segment : segments) {
        if (!joined.empty())
            joined += ':';
        joined += segment;
    }
    // The segments are views into the old PATH value, so the joined text must be complete before
    // this assignment replaces it.
    environment["PATH"] = std::move(joined);
    return environment;
}

} // namespace zembrio

// The environment of the user's login shell merged over the app's own, with common tool folders added to
// PATH: what every widget command runs with.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

class LoginEnvironment {
public:
    using Environment = std::map<std::string, std::string>;

    // How long the login shell may take to list its environment.
    static constexpr double captureTimeout = 5;

    // The captured environment: captured once per run on first use with the limit above; readers that come
    // while the capture runs wait for it, and all get the same dictionary. Any thread.
    static const Environment& shared();

    // Starts the login shell of the app's environment and merges what it lists over that environment.
    static Environment capture(double timeout);
    // The same from the given environment, which is also the shell's own. Never fails: when the shell
    // cannot be started, or prints nothing in time, the given environment is used (with the fallback PATH).
    // A shell still running at the limit gets SIGTERM, then SIGKILL after a second; what it printed counts.
    static Environment capture(const Environment& appEnvironment, double timeout);

    // The shell to ask: "SHELL" when set and not empty, else the user's shell from the password database
    // when there is one, else "/bin/sh".
    static std::string loginShell(
        const Environment& appEnvironment, const std::optional<std::string>& passwordShell);
    // The user's shell as the password database names it, or nothing.
    static std::optional<std::string> passwordDatabaseShell();

    // The app's own process environment.
    static Environment processEnvironment();

    // NUL-separated "name=value" entries: empty pieces, pieces that are not UTF-8 and pieces without "=" are
    // skipped; the name ends at the first "=" (it may be empty); a later entry of the same name wins.
    static Environment parse(std::string_view listing);

    // PATH with its empty segments dropped and each fallback folder that is missing appended, in order.
    static Environment withFallbackPath(Environment);
};

} // namespace zembrio

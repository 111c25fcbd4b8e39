// The apps that play sound, from the sound server's streams: each stream belongs to the running app of its
// process, else to the running app its application id, binary or name points at, else to its binary. An app's
// key (its "bundle identifier") is the desktop-file id the running-apps service gives it, else the binary's
// name; it is the key of the per-app settings, of the mixer and of the payload.
#pragma once

#include "Platform/RunningApps.h"
#include "Platform/SoundServer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

namespace AudioApps {

struct App {
    std::string bundleId;
    // The display name, without Unicode format characters.
    std::string name;
    // The process ids of its streams, each once, in the order met.
    std::vector<std::int64_t> pids;
    // Its streams (sink inputs), in the server's order.
    std::vector<std::uint32_t> streams;
    // One of its streams is not corked.
    bool playing { false };

    bool operator==(const App&) const = default;
};

struct Owner {
    std::string bundleId;
    std::string name;

    bool operator==(const Owner&) const = default;
};

// Whose sound a stream is; none when nothing names it.
std::optional<Owner> owningApp(const SoundStream&, const std::vector<RunningApp>& running);

// The text without the characters of Unicode's general category Cf (format), such as U+200E.
std::string withoutFormatCharacters(const std::string&);

// The apps of the streams, playing ones first, each group by name in code-point order. The streams of the
// process ownProcess are left out, and so are those of an app that is neither a regular running app nor
// playing.
std::vector<App> all(
    const SoundServerState&, const std::vector<RunningApp>& running, std::int64_t ownProcess);

} // namespace AudioApps

} // namespace zembrio

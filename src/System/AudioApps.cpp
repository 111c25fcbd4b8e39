// Streams grouped into apps.
#include "System/AudioApps.h"

#include "Support/Text.h"

#include <algorithm>
#include <map>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zembrio::AudioApps {

namespace {

std::string nameOf(const RunningApp& app)
{
    return app.name && !app.name->empty() ? *app.name : app.bundleID;
}

bool isRegular(const RunningApp& app)
{
    return app.isRegular && !app.bundleID.empty();
}

// The last non-empty part of a dotted id ("org.vendor.Tool" gives "Tool"); the id itself without one.
std::string lastPart(const std::string& id)
{
    std::size_t end = id.size();
    while (end > 0) {
        std::size_t dot = id.rfind('.', end - 1);
        std::size_t start = dot == std::string::npos ? 0 : dot + 1;
        if (start < end)
            return id.substr(start, end - start);
        if (dot == std::string::npos)
            break;
        end = dot;
    }
    return id;
}

} // namespace

std::optional<Owner> owningApp(const SoundStream& stream, const std::vector<RunningApp>& running)
{
    const RunningApp* byProcess = nullptr;
    if (stream.pid) {
        auto found = std::find_if(
            running.begin(), running.end(), [&](const RunningApp& app) { return app.pid == *stream.pid; });
        if (found != running.end())
            byProcess = &*found;
    }
    // 1. The process has a window of its own.
    if (byProcess && isRegular(*byProcess))
        return Owner { byProcess->bundleID, nameOf(*byProcess) };

    // 2. A helper process names its app: by the app's desktop-file id as application id or binary, or by the
    // app's name.
    for (const auto& app : running) {
        if (!isRegular(app))
            continue;
        if ((!stream.appID.empty() && app.bundleID == stream.appID)
            || (!stream.binary.empty() && asciiLower(app.bundleID) == asciiLower(stream.binary))
            || (!stream.appName.empty() && app.name && *app.name == stream.appName))
            return Owner { app.bundleID, nameOf(app) };
    }
    // 3. An application id under an app's own ("org.maker.Browser.Renderer" belongs to "org.maker.Browser"):
    // the longest such app, the first on a tie.
    const RunningApp* parent = nullptr;
    for (const auto& app : running) {
        if (!isRegular(app) || stream.appID.size() <= app.bundleID.size() + 1)
            continue;
        if (stream.appID.starts_with(app.bundleID + ".")
            && (!parent || app.bundleID.size() > parent->bundleID.size()))
            parent = &app;
    }
    if (parent)
        return Owner { parent->bundleID, nameOf(*parent) };

    // 4. Nothing runs that it belongs to: the binary's name is the key, else the application id.
    std::string key = !stream.binary.empty() ? stream.binary : stream.appID;
    if (key.empty())
        return std::nullopt;
    if (byProcess && byProcess->name && !byProcess->name->empty())
        return Owner { key, *byProcess->name };
    if (!stream.appName.empty())
        return Owner { key, stream.appName };
    return Owner { key, lastPart(key) };
}

std::string withoutFormatCharacters(const std::string& text)
{
    std::string kept;
    kept.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    int32_t offset = 0;
    while (offset < length) {
        int32_t start = offset;
        UChar32 character;
        U8_NEXT(bytes, offset, length, character);
        // Bytes that are not UTF-8 stay as they are; the payload repairs them.
        if (character >= 0 && u_charType(character) == U_FORMAT_CHAR)
            continue;
        kept.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
    }
    return kept;
}

std::vector<App> all(
    const SoundServerState& state, const std::vector<RunningApp>& running, std::int64_t ownProcess)
{
    std::vector<App> apps;
    std::map<std::string, std::size_t> byKey;
    for (const auto& stream : state.streams) {
        if (stream.pid && *stream.pid == ownProcess)
            continue;
        auto owner = owningApp(stream, running);
        if (!owner)
            continue;
        bool playing = !stream.corked;
        bool runs = std::any_of(running.begin(), running.end(),
            [&](const RunningApp& app) { return isRegular(app) && app.bundleID == owner->bundleId; });
        // Background programs appear only while they play.
        if (!runs && !playing)
            continue;
        auto [entry, added] = byKey.emplace(owner->bundleId, apps.size());
        if (added)
            apps.push_back(App { owner->bundleId, withoutFormatCharacters(owner->name), {}, {}, false });
        App& app = apps[entry->second];
        if (stream.pid && std::find(app.pids.begin(), app.pids.end(), *stream.pid) == app.pids.end())
            app.pids.push_back(*stream.pid);
        app.streams.push_back(stream.index);
        app.playing = app.playing || playing;
    }
    // UTF-8 compares byte by byte in code-point order.
    std::stable_sort(apps.begin(), apps.end(), [](const App& a, const App& b) {
        if (a.playing != b.playing)
            return a.playing;
        return a.name < b.name;
    });
    return apps;
}

} // namespace zembrio::AudioApps

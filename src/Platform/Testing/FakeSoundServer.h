// A sound server for tests: the state is whatever the test sets, every change asked for is recorded and,
// unless the test makes it refuse, applied to the state at once and answered.
#pragma once

#include "Platform/SoundServer.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace zembrio {

// Setters pass through record, which notes the request and either answers with a failure or lets
// the setter change the state and report success. Completions run before the setter returns.
// Setters do not emit the change signal; the test does that with report. Naming an unknown device
// or stream changes no level and still counts as success.
class FakeSoundServer final : public SoundServer {
public:
    SoundServerState current;
    // The requests, as "setDefault output NAME", "setDeviceVolume input NAME 0.5",
    // "setDeviceMuted output NAME 1" and "setStreamLevel 7 32768,32768 0".
    std::vector<std::string> requests;
    // Request kinds ("setDefault", "setDeviceVolume", ...) the server refuses.
    std::set<std::string> refused;
    // What setStreamLevelsBeforeExit was given, and what it answers.
    std::vector<StreamLevel> levelsBeforeExit;
    // When false, the levels are still recorded but the streams keep theirs.
    bool exitLevelsTaken { true };

    bool watching() const { return changed.hasObservers(); }
    void report() { changed.emit(); }

    // Gives null for an unknown index. The pointer leads into the live state, so it must not be
    // kept across changes to the list of streams.
    SoundStream* stream(std::uint32_t index)
    {
        for (auto& stream : current.streams) {
            if (stream.index == index)
                return &stream;
        }
        return nullptr;
    }

    // A reference to the live state, so a caller that holds it sees later changes.
    const SoundServerState& state() const override { return current; }

    void setDefault(SoundSide side, const std::string& name, Completion done) override
    {
        // On refusal record has already called done, so returning here keeps it from being
        // answered twice.
        if (!record("setDefault", sideName(side) + " " + name, done))
            return;
        (side == SoundSide::Output ? current.defaultSink : current.defaultSource) = name;
        done({});
    }

    void setDeviceVolume(SoundSide side, const std::string& name, double volume, Completion done) override
    {
        if (!record("setDeviceVolume", sideName(side) + " " + name + " " + number(volume), done))
            return;
        if (auto* device = find(side, name)) {
            // All channels get the same value, so any balance between them is lost. Adding 0.5
            // before the cast rounds to nearest: 100.6 becomes 101 and 100.4 becomes 100.
            for (auto& channel : device->level.channels)
                channel = static_cast<std::uint32_t>(volume * soundVolumeNorm + 0.5);
        }
        done({});
    }

    void setDeviceMuted(SoundSide side, const std::string& name, bool muted, Completion done) override
    {
        if (!record("setDeviceMuted", sideName(side) + " " + name + " " + (muted ? "1" : "0"), done))
            return;
        if (auto* device = find(side, name))
            device->level.muted = muted;
        done({});
    }

    void setStreamLevel(std::uint32_t index, const SoundLevel& level, Completion done) override
    {
        if (!record("setStreamLevel", std::to_string(index) + " " + describe(level), done))
            return;
        if (auto* found = stream(index))
            found->level = level;
        done({});
    }

    bool setStreamLevelsBeforeExit(const std::vector<StreamLevel>& levels) override
    {
        // Appended, so levels from several calls add up in order. This path does not go through
        // record, so refused has no effect on it.
        levelsBeforeExit.insert(levelsBeforeExit.end(), levels.begin(), levels.end());
        if (!exitLevelsTaken)
            return false;
        for (const auto& level : levels) {
            if (auto* found = stream(level.stream))
                found->level = level.level;
        }
        return true;
    }

    // Two channels of 32768, not muted, give "32768,32768 0". Without channels the text is " 0",
    // with its leading space.
    static std::string describe(const SoundLevel& level)
    {
        std::string text;
        for (auto channel : level.channels)
            text += (text.empty() ? "" : ",") + std::to_string(channel);
        return text + (level.muted ? " 1" : " 0");
    }

private:
    static std::string sideName(SoundSide side) { return side == SoundSide::Output ? "output" : "input"; }
    static std::string number(double value)
    {
        // The text has six decimals: 0.5 starts as "0.500000" and is cut to "0.5"; 1 becomes "1."
        // and then loses the point. The point stops the trimming, so 10 stays "10".
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
        return text;
    }

    // Refusal goes by kind alone, so it covers both sides and all names. Refused requests are
    // listed too.
    bool record(const std::string& kind, const std::string& details, const Completion& done)
    {
        requests.push_back(kind + " " + details);
        if (!refused.contains(kind))
            return true;
        done(failure("The sound server refused it."));
        return false;
    }

    // Matches side and name together, so an output and an input may share a name. Gives null when
    // none fits.
    SoundDevice* find(SoundSide side, const std::string& name)
    {
        auto found = std::find_if(current.devices.begin(), current.devices.end(),
            [&](const SoundDevice& device) { return device.side == side && device.name == name; });
        return found == current.devices.end() ? nullptr : &*found;
    }
};

} // namespace zembrio

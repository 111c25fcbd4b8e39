// The now-playing helper, run as a long-lived child: its update lines read as they come, commands written
// to it, relaunched after it exits, and given up when it is missing, fails to launch, reports an error,
// stays silent after a launch or keeps dying quickly.
#pragma once

#include "Platform/HelperProcess.h"
#include "Platform/MainQueue.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"
#include "System/NowPlayingArtwork.h"
#include "System/SystemNowPlaying.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

// The program and its arguments.
struct HelperCommand {
    std::string executable;
    std::vector<std::string> arguments;
};

// Main thread only. Idle until start(); after stop() idle again.
class NowPlayingStream {
public:
    // The helper's name beside the app's executable.
    static constexpr const char* helperName = "zembrio-nowplaying";
    // A launch must bring a first update within this many seconds, or the system path is given up.
    static constexpr double startupLimit = 2;
    // An exit this soon after its launch counts as quick; the third quick exit in a row gives up.
    static constexpr double quickExit = 5;
    static constexpr int quickExitsToGiveUp = 3;
    static constexpr double relaunchDelay = 2;
    // The longest line kept: an update whose cover image is as large as an artwork download may be
    // (8 MiB, a third more as Base64), with room for the rest. A longer line is dropped up to its line feed.
    static constexpr std::size_t lineLimit = 12 * 1024 * 1024;

    // The helper in the folder when it is an executable file there; otherwise nothing.
    static std::optional<HelperCommand> bundledHelper(const std::filesystem::path& folder);

    // No process is launched yet. The command is absent when the helper is not there.
    NowPlayingStream(MainQueue&, HelperProcesses&, std::optional<HelperCommand>, NowPlayingArtwork&);
    ~NowPlayingStream();
    NowPlayingStream(const NowPlayingStream&) = delete;
    NowPlayingStream& operator=(const NowPlayingStream&) = delete;

    // Every parsed update, in order.
    Signal<const SystemNowPlaying&> updated;
    // The system path has to be given up. May come more than once; the owner decides what to do, and may
    // stop and destroy the stream from inside the call.
    Signal<> unavailable;

    void start();
    // Ends the helper and every pending check or relaunch; an unfinished line is lost.
    void stop();
    // Writes the command and a line feed to the running helper; false when none runs or it does not take
    // the command.
    bool send(std::string_view command);

    // Bytes of the helper's output as they arrive (public for tests that feed chunks directly).
    void received(std::string_view chunk);

private:
    void launch();
    void handleLine(std::string_view line);
    void exited();

    MainQueue& m_queue;
    HelperProcesses& m_helpers;
    std::optional<HelperCommand> m_helper;
    NowPlayingArtwork& m_artwork;
    std::unique_ptr<HelperProcess> m_process;
    std::vector<Connection> m_processConnections;
    std::string m_buffer;
    // Inside a line longer than the limit: everything up to its line feed is dropped.
    bool m_skippingLine { false };
    int m_failures { 0 };
    bool m_stopped { true };
    bool m_initialUpdateReceived { false };
    double m_launchTime { 0 };
    ScheduledCall m_startupCheck;
    ScheduledCall m_relaunch;
    WeakHandleFactory<NowPlayingStream> m_weakFactory { *this };
};

} // namespace zembrio

// PulseSoundServer against the tests' own sound server (tests/with-sound-server.sh, two null sinks): the
// lists and the defaults, the changes it sends, and the levels it sets at exit; pactl checks the server.
#include "Platform/Linux/PulseSoundServer.h"

#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/TestTone.h"
#include "System/PrivateBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace zembrio;

namespace {

// The sinks have to be loaded in this order: the tests take devices[0] for the first one and
// devices[1] for the second.
constexpr const char* firstSink = "zembrio_test_first";
constexpr const char* secondSink = "zembrio_test_second";

// The sound server is a process outside the tests and keeps what one test sets for the next, so a
// test that changes a default or a device puts it back. The queue is declared before the client,
// which uses it and is destroyed first.
class PulseSoundServerLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test's body, so the empty server pointer is not used.
        if (!zembrio::testing::besideTestSoundServer())
            GTEST_SKIP() << "runs beside the tests' own sound server (tests/with-sound-server.sh)";
        server = std::make_unique<PulseSoundServer>(queue);
        zembrio::testing::runUntil([&] { return server->state().connected; });
    }

    // Starts a change with a completion of its own and turns the main loop until that is called.
    // The change is passed in as a function, so a test can also use this with a PulseSoundServer
    // other than the fixture's.
    Status wait(const std::function<void(SoundServer::Completion)>& change)
    {
        std::optional<Status> answer;
        change([&](Status status) { answer = status; });
        zembrio::testing::runUntil([&] { return answer.has_value(); });
        return answer.value_or(failure("no answer"));
    }

    // The pointer leads into the server's current state, which changes as the main loop runs. Ask
    // again after turning the loop, or copy out what is needed first.
    const SoundStream* playing()
    {
        const auto& streams = server->state().streams;
        auto found = std::find_if(streams.begin(), streams.end(),
            [](const SoundStream& stream) { return stream.appName == "paplay"; });
        return found == streams.end() ? nullptr : &*found;
    }

    GLibMainQueue queue;
    std::unique_ptr<PulseSoundServer> server;
    zembrio::testing::TemporaryFolder folder;
};

// A second sound server of the test's own, on a socket of its own, that the test starts and ends.
class ExtraServer {
public:
    // Writes the configuration without starting anything, so a test can first see a client wait
    // for a server that is not there.
    explicit ExtraServer(const std::filesystem::path& folder)
        : m_folder(folder)
    {
        std::filesystem::create_directories(m_folder / "runtime");
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete on disk before start() hands it over.
        std::ofstream(m_folder / "server.pa")
            << "load-module module-native-protocol-unix socket=" << socket().native()
            << "\nload-module module-null-sink sink_name=zembrio_test_extra\n";
    }
    ~ExtraServer() { stop(); }

    std::filesystem::path socket() const { return m_folder / "native"; }

    // May be called again after stop(): the script and the socket's path stay the same, so a
    // client finds the new process where the old one was.
    void start()
    {
        auto launcher
            = GObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
                G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)));
        // A runtime directory of its own keeps its files apart from those of the tests' first
        // server.
        g_subprocess_launcher_setenv(launcher.get(), "XDG_RUNTIME_DIR", (m_folder / "runtime").c_str(), TRUE);
        // Off the session bus, where the tests' first server holds PulseAudio's names.
        g_subprocess_launcher_setenv(launcher.get(), "DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
        std::string script = (m_folder / "server.pa").native();
        GUniqueOutPtr<GError> error;
        // Staying in the foreground keeps the server a direct child that stop() can end. Without a
        // pid file it can run beside the first server, and an idle time of -1 keeps it up while
        // nobody is connected. The options -n and -F load this script in place of the default one,
        // so the null sink is the one device it makes.
        m_process = GObjectPtr<GSubprocess>::adopt(
            g_subprocess_launcher_spawn(launcher.get(), error.out(), "pulseaudio", "--daemonize=no",
                "--exit-idle-time=-1", "--use-pid-file=no", "-n", "-F", script.c_str(), nullptr));
        ASSERT_TRUE(m_process) << (error ? error->message : "");
    }

    // Does nothing when no process is running, so the destructor may follow an explicit stop().
    void stop()
    {
        if (!m_process)
            return;
        // The process is killed outright and cannot tidy up. It is waited for first, and then its
        // socket file is removed, so that a later start() finds neither in its way.
        g_subprocess_force_exit(m_process.get());
        g_subprocess_wait(m_process.get(), nullptr, nullptr);
        m_process = {};
        std::filesystem::remove(socket());
    }

private:
    std::filesystem::path m_folder;
    GObjectPtr<GSubprocess> m_process;
};

} // namespace

TEST_F(PulseSoundServerLive, SinksAreOutputsMonitorsAreMarkedAndTheDefaultIsNamed)
{
    const SoundServerState& state = server->state();
    std::vector<std::string> outputs;
    // PulseAudio gives a null sink a monitor source, so the inputs found here must all be
    // monitors.
    for (const auto& device : state.devices) {
        if (device.side == SoundSide::Output)
            outputs.push_back(device.name);
        else
            EXPECT_TRUE(device.monitor) << device.name;
    }
    EXPECT_EQ(outputs, (std::vector<std::string> { firstSink, secondSink }));
    EXPECT_EQ(state.defaultSink, firstSink);
    EXPECT_EQ(state.devices[1].description, "Second");
    EXPECT_EQ(state.devices[0].level.channels.size(), 2u);
    EXPECT_EQ(state.devices[0].properties.at("device.class"), "abstract");
}

TEST_F(PulseSoundServerLive, TheDefaultSinkAndADevicesVolumeAreSetOnTheServer)
{
    EXPECT_TRUE(wait([&](auto done) { server->setDefault(SoundSide::Output, secondSink, done); }));
    // The completion tells that the server took the change; the state follows with the server's
    // own report, which may come in a later turn.
    zembrio::testing::runUntil([&] { return server->state().defaultSink == secondSink; });
    EXPECT_EQ(zembrio::testing::pactl("get-default-sink"), std::string(secondSink) + "\n");

    EXPECT_TRUE(wait([&](auto done) { server->setDeviceVolume(SoundSide::Output, secondSink, 0.25, done); }));
    EXPECT_NE(zembrio::testing::pactl(std::string("get-sink-volume ") + secondSink).find("/  25% /"),
        std::string::npos);
    // A quarter of the full volume, the same 25% that pactl prints, now read from the client's
    // state.
    zembrio::testing::runUntil(
        [&] { return server->state().devices[1].level.channels[0] == soundVolumeNorm / 4; });
    EXPECT_TRUE(wait([&](auto done) { server->setDeviceMuted(SoundSide::Output, secondSink, true, done); }));
    EXPECT_EQ(zembrio::testing::pactl(std::string("get-sink-mute ") + secondSink), "Mute: yes\n");

    // Put back for the tests after this one.
    EXPECT_TRUE(wait([&](auto done) { server->setDeviceMuted(SoundSide::Output, secondSink, false, done); }));
    EXPECT_TRUE(wait([&](auto done) { server->setDeviceVolume(SoundSide::Output, secondSink, 1, done); }));
    EXPECT_TRUE(wait([&](auto done) { server->setDefault(SoundSide::Output, firstSink, done); }));
}

TEST_F(PulseSoundServerLive, AStreamCarriesItsAppAndTakesALevel)
{
    zembrio::testing::writeTone(folder.path() / "tone.wav", 30);
    zembrio::testing::PlayingTone tone(folder.path() / "tone.wav", firstSink);
    zembrio::testing::runUntil([&] { return playing() != nullptr; });
    const SoundStream* stream = playing();
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->pid.has_value());
    // paplay is pacat under another name.
    EXPECT_EQ(stream->binary, "pacat");
    EXPECT_FALSE(stream->corked);
    EXPECT_EQ(stream->sink, server->state().devices[0].index);
    // The index and level are copied because the loop turns below may replace the state that the
    // pointer leads into.
    std::uint32_t index = stream->index;
    SoundLevel own = stream->level;

    // One value for each channel the stream has, all at half volume, together with the mute.
    SoundLevel half { std::vector<std::uint32_t>(own.channels.size(), soundVolumeNorm / 2), true };
    EXPECT_TRUE(wait([&](auto done) { server->setStreamLevel(index, half, done); }));
    std::string listed = zembrio::testing::pactl("list sink-inputs");
    EXPECT_NE(listed.find("/  50% /"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Mute: yes"), std::string::npos) << listed;
    // playing() is asked on each turn, so the comparison sees the newest state and not the stream
    // found earlier.
    zembrio::testing::runUntil([&] { return playing() && playing()->level == half; });

    // A stream that is not there is refused.
    EXPECT_EQ(wait([&](auto done) { server->setStreamLevel(99999, half, done); }),
        Status(failure("The sound server refused the change.")));

    // This one returns its result directly, and pactl must see the change without another turn of
    // the main loop, as a program about to exit has none left.
    EXPECT_TRUE(server->setStreamLevelsBeforeExit({ { index, own } }));
    listed = zembrio::testing::pactl("list sink-inputs");
    EXPECT_NE(listed.find("/ 100% /"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Mute: no"), std::string::npos) << listed;
}

TEST_F(PulseSoundServerLive, AServerThatComesLaterOrComesBackIsConnectedTo)
{
    ExtraServer extra(folder.path() / "extra");
    zembrio::testing::ScopedEnvironment address;
    // Set before the client below is made, so that it looks for the extra server. The fixture's
    // own client was connected in SetUp.
    address.set("PULSE_SERVER", "unix:" + extra.socket().native());
    PulseSoundServer waiting(queue);
    int changes = 0;
    Connection counted = waiting.changed.connect([&] { ++changes; });
    EXPECT_FALSE(waiting.state().connected);

    // The change report comes once the lists are read, in a later turn of the loop.
    extra.start();
    zembrio::testing::runUntil([&] { return waiting.state().connected && changes >= 1; });
    // The null sink and its monitor.
    ASSERT_EQ(waiting.state().devices.size(), 2u);
    EXPECT_EQ(waiting.state().devices[0].name, "zembrio_test_extra");

    // A change still under way when the server goes fails, and the state empties.
    std::optional<Status> answer;
    // Not waited for: the server is stopped while the answer may still be outstanding.
    waiting.setDefault(SoundSide::Output, "zembrio_test_extra", [&](Status status) { answer = status; });
    extra.stop();
    zembrio::testing::runUntil([&] { return !waiting.state().connected; });
    EXPECT_TRUE(waiting.state().devices.empty());
    ASSERT_TRUE(answer.has_value());
    // The server may have answered just before it was killed, so success is allowed too. What
    // counts is that the completion was called.
    EXPECT_TRUE(answer->ok() || answer->error() == "The sound server is not reachable.");
    EXPECT_EQ(wait([&](auto done) { waiting.setDefault(SoundSide::Output, "zembrio_test_extra", done); }),
        Status(failure("The sound server is not reachable.")));

    extra.start();
    // The same client object has to find the new process by itself; nothing here tells it to
    // connect again.
    zembrio::testing::runUntil([&] { return waiting.state().connected; });
    EXPECT_EQ(waiting.state().devices[0].name, "zembrio_test_extra");
}

// A tone for the tests that run beside a sound server of their own (tests/with-sound-server.sh): a WAV file
// of a generated sine wave, paplay playing it into a sink, and pactl's answers to check the server with.
#pragma once

#include "Support/GLibPtr.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zembrio::testing {

// Whether the test runs beside the test sound server; the tests never touch a user's own.
inline bool besideTestSoundServer()
{
    return std::getenv("ZEMBRIO_TEST_SOUND_SERVER") != nullptr;
}

// A mono 16-bit tone at 440 Hz, quiet, as long as the tests need it to play.
inline void writeTone(const std::filesystem::path& file, int seconds)
{
    constexpr std::uint32_t rate = 44100;
    const std::uint32_t samples = rate * static_cast<std::uint32_t>(seconds);
    std::ofstream out(file, std::ios::binary);
    auto put32 = [&](std::uint32_t value) { out.write(reinterpret_cast<const char*>(&value), 4); };
    auto put16 = [&](std::uint16_t value) { out.write(reinterpret_cast<const char*>(&value), 2); };
    out.write("RIFF", 4);
    put32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(samples * 2);
    for (std::uint32_t index = 0; index < samples; ++index)
        put16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440 * index / rate))));
}

// paplay playing the file into the sink until the object goes.
class PlayingTone {
public:
    PlayingTone(const std::filesystem::path& file, const std::string& sink)
    {
        GUniqueOutPtr<GError> error;
        std::string device = "--device=" + sink;
        m_process = GObjectPtr<GSubprocess>::adopt(g_subprocess_new(
            G_SUBPROCESS_FLAGS_NONE, error.out(), "paplay", device.c_str(), file.c_str(), nullptr));
        EXPECT_TRUE(m_process) << (error ? error->message : "");
    }
    ~PlayingTone()
    {
        if (!m_process)
            return;
        g_subprocess_force_exit(m_process.get());
        g_subprocess_wait(m_process.get(), nullptr, nullptr);
    }
    PlayingTone(const PlayingTone&) = delete;
    PlayingTone& operator=(const PlayingTone&) = delete;

private:
    GObjectPtr<GSubprocess> m_process;
};

// What pactl prints for the arguments ("get-default-sink", "list sink-inputs").
inline std::string pactl(const std::string& arguments)
{
    GUniqueOutPtr<char> output;
    std::string command = "pactl " + arguments;
    g_spawn_command_line_sync(command.c_str(), output.out(), nullptr, nullptr, nullptr);
    return output ? output.get() : "";
}

} // namespace zembrio::testing

// Measures the machine sources: the median cost of one sample of each (against a bare read of the files it
// reads, and the processes source against running `ps -eo pid,comm,pcpu,rss`), and the CPU share of the data
// hub with "cpu", "memory", "disk" and "network" subscribed at 1 s on the GLib main loop (against the target
// of 0.2 % of one core). Pass a number of seconds to shorten the 60 s run.
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/GLibSourcePlatform.h"
#include "Platform/Linux/X11DesktopSession.h"
#include "Platform/Linux/XRandRDisplayList.h"
#include "Platform/Testing/FakeConsent.h"
#include "Platform/Testing/FakeSystemIcons.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "System/SourceHub.h"
#include "System/SourceRegistry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <glib.h>
#include <set>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zembrio;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rounds = 201;

template <typename Work> double medianMicroseconds(Work&& work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
    return times[rounds / 2];
}

double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The sources that read on a worker thread or ask the system bus: each sample is run to its answer on the
// main loop.
const std::set<std::string> loopSources { "disk", "battery", "network", "processes", "bluetooth" };

void sampleAndWait(SystemProvider& provider)
{
    bool answered = false;
    provider.sample([&](Json) { answered = true; });
    while (!answered)
        g_main_context_iteration(nullptr, TRUE);
}

template <typename Work> double medianMicroseconds(int count, Work&& work)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + count / 2, times.end());
    return times[static_cast<std::size_t>(count / 2)];
}

// One run of ps with its listing thrown away.
void runPS()
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char arg0[] = "ps";
    char arg1[] = "-eo";
    char arg2[] = "pid,comm,pcpu,rss";
    char* arguments[] = { arg0, arg1, arg2, nullptr };
    pid_t child = 0;
    if (posix_spawn(&child, "/usr/bin/ps", &actions, nullptr, arguments, environ) == 0)
        ::waitpid(child, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
}

class CountingClient final : public SystemClient {
public:
    void pushSystem(const Json&) override { ++pushes; }
    int pushes { 0 };
};

} // namespace

int main(int argc, char** argv)
{
    double runSeconds = argc > 1 ? std::atof(argv[1]) : 60;
    if (!(runSeconds > 0))
        runSeconds = 60;

    // One sample of each source, each answered at once: the cpu source is primed first, so that its
    // quarter-second first reading is not counted.
    VirtualMainQueue virtualQueue;
    XRandRDisplayList displays;
    X11DesktopSession session;
    FakeSystemIcons virtualPlatformIcons;
    FakeConsent consent;
    GLibSourcePlatform virtualPlatform { virtualQueue, virtualPlatformIcons, consent };
    SourceServices services { virtualQueue, Sysctl("/"), displays, session, virtualPlatform.platform() };
    auto providers = defaultProviders(services);
    Sysctl system("/");
    std::printf("one sample, median of %d (microseconds):\n", rounds);
    for (auto& provider : providers) {
        if (loopSources.count(provider->name()))
            continue;
        provider->sample([](Json) {});
        virtualQueue.advance(0.25);
        double cost = medianMicroseconds([&] { provider->sample([](Json) {}); });
        std::printf("  %-10s %9.1f\n", provider->name().c_str(), cost);
    }
    double bareReads = medianMicroseconds([&] {
        (void)system.bytes("/proc/stat");
        (void)system.bytes("/proc/meminfo");
    });
    std::printf("  reference: bare reads of /proc/stat and /proc/meminfo %.1f\n", bareReads);

    // The sources that answer later, each primed first so that a first sample's wait is not counted.
    GLibMainQueue loopQueue;
    FakeSystemIcons loopPlatformIcons;
    GLibSourcePlatform loopPlatform { loopQueue, loopPlatformIcons, consent };
    SourceServices loopServices { loopQueue, Sysctl("/"), displays, session, loopPlatform.platform() };
    auto loopProviders = defaultProviders(loopServices);
    double processesCost = 0;
    for (auto& provider : loopProviders) {
        if (!loopSources.count(provider->name()))
            continue;
        sampleAndWait(*provider);
        double cost = medianMicroseconds([&] { sampleAndWait(*provider); });
        std::printf("  %-10s %9.1f\n", provider->name().c_str(), cost);
        if (provider->name() == "processes")
            processesCost = cost;
    }
    double psCost = medianMicroseconds(51, runPS);
    std::printf(
        "  reference: ps -eo pid,comm,pcpu,rss %.1f; processes / ps %.3f\n", psCost, processesCost / psCost);

    // The hub on the real main loop, cpu and memory at 1 s.
    GLibMainQueue queue;
    FakeSystemIcons livePlatformIcons;
    GLibSourcePlatform livePlatform { queue, livePlatformIcons, consent };
    SourceServices liveServices { queue, Sysctl("/"), displays, session, livePlatform.platform() };
    SourceHub hub(queue, defaultProviders(liveServices));
    auto client = std::make_shared<CountingClient>();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    double startCPU = cpuSeconds();
    auto startTime = Clock::now();
    hub.setSubscriptions({ { "cpu", 1.0 }, { "memory", 1.0 }, { "disk", 1.0 }, { "network", 1.0 } }, client);
    auto stop = queue.schedule(runSeconds, [loop] { g_main_loop_quit(loop); });
    g_main_loop_run(loop);
    double wall = std::chrono::duration<double>(Clock::now() - startTime).count();
    double share = (cpuSeconds() - startCPU) / wall * 100;
    hub.removeClient(*client);
    g_main_loop_unref(loop);
    std::printf("hub with cpu, memory, disk and network at 1 s for %.0f s: %d pushes, %.4f %% of one core\n",
        wall, client->pushes, share);
    std::printf("  reference: target 0.2 %%; ratio %.3f\n", share / 0.2);
    return 0;
}

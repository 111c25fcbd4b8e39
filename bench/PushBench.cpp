// Measures what pushing one second's data into a widget page costs, in the real runtime page in the real web
// process on a headless X server of its own, painted as the app paints. The payloads of "cpu", "memory",
// "network" and "disk", sampled once from this machine's sources, are pushed again and again, paced, over
// three paths: a script call per source (window.zembrio.system.receive), one script call with the batch
// (window.zembrio.system.receiveAll) and one delivery of the batch through our web-process extension. It
// prints, per push, the CPU time of the web process and of this process, less what both spend on the
// same pacing without pushes, and the ratio of each script path to the delivery. Pass a count of pushes per
// round to change the default 1,000.
#include "Bridge/BridgeHandler.h"
#include "Bridge/FetchGovernor.h"
#include "Bridge/WidgetFetcher.h"
#include "Bridge/WidgetSchemeHandler.h"
#include "HeadlessDisplay.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/GLibSourcePlatform.h"
#include "Platform/Linux/WebKitDesktopSurface.h"
#include "Platform/Linux/WebKitPageContext.h"
#include "Platform/Linux/WebKitPageHost.h"
#include "Platform/Linux/X11DesktopSession.h"
#include "Platform/Linux/XRandRDisplayList.h"
#include "Platform/PageCalls.h"
#include "Platform/Testing/EmptySystemHub.h"
#include "Platform/Testing/FakeConsent.h"
#include "Platform/Testing/FakeSystemIcons.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "System/SourceHub.h"
#include "System/SourceRegistry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtk/gtk.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace zembrio;

namespace {

constexpr int rounds = 3;
constexpr auto pushInterval = std::chrono::milliseconds(2);
const std::vector<std::string> sources { "cpu", "memory", "network", "disk" };

using Clock = std::chrono::steady_clock;

// One sample of each source from this machine, as the hub would push it.
std::optional<Json> sampleBatch(GLibMainQueue& queue)
{
    XRandRDisplayList displays;
    X11DesktopSession session;
    FakeSystemIcons platformIcons;
    FakeConsent consent;
    GLibSourcePlatform platform { queue, platformIcons, consent };
    SourceServices services { queue, Sysctl("/"), displays, session, platform.platform() };
    SourceHub hub(queue, defaultProviders(services));
    Json batch = Json::object();
    for (const std::string& source : sources) {
        std::optional<Result<Json>> answer;
        hub.get(source, {}, [&answer](Result<Json> result) { answer = std::move(result); });
        if (!waitUntil([&] { return answer.has_value(); }) || !answer->ok()) {
            std::fprintf(stderr, "PushBench: no \"%s\" payload\n", source.c_str());
            return std::nullopt;
        }
        batch[source] = answer->value();
    }
    return batch;
}

// The processes below this one that WebKit names as web processes.
std::vector<pid_t> webProcesses()
{
    std::vector<pid_t> found;
    std::vector<pid_t> parents { getpid() };
    for (std::size_t next = 0; next < parents.size(); ++next) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            auto open = line.find('('), close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent != parents[next])
                continue;
            pid_t pid = std::stoi(name);
            parents.push_back(pid);
            if (line.substr(open + 1, close - open - 1).rfind("WebKitWebProces", 0) == 0)
                found.push_back(pid);
        }
    }
    return found;
}

// The process's user and system time in seconds, from its stat line.
double processSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double user = 0, system = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && rest >> field; ++index) {
        if (index == 14)
            user = std::stod(field);
        if (index == 15)
            system = std::stod(field);
    }
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ownSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Cost {
    double web { 0 };
    double app { 0 };
};

// The CPU seconds that the work cost the web processes and this one.
Cost measureCost(const std::vector<pid_t>& web, const std::function<void()>& work)
{
    auto webSeconds = [&] {
        double total = 0;
        for (pid_t pid : web)
            total += processSeconds(pid);
        return total;
    };
    double webBefore = webSeconds();
    double appBefore = ownSeconds();
    work();
    return { webSeconds() - webBefore, ownSeconds() - appBefore };
}

// A way of pushing one batch; `settle` waits until every push made has reached the page.
struct Path {
    const char* name;
    std::function<void(const Json& batch)> push;
    std::function<bool()> settle;
    Cost total;
};

// Pushes the batch `count` times, one every pushInterval, then waits until the page has them all.
bool pushPaced(Path& path, const Json& batch, int count)
{
    int pushed = 0;
    std::function<gboolean()> step = [&]() -> gboolean {
        path.push(batch);
        return ++pushed < count ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    };
    GSourceId timer(g_timeout_add(
        static_cast<guint>(pushInterval.count()),
        [](gpointer data) { return (*static_cast<std::function<gboolean()>*>(data))(); }, &step));
    bool done = waitUntil([&] { return pushed == count; });
    if (done)
        timer.release(); // removed itself with its last push
    return done && path.settle();
}

int measure(const fs::path& root, int count)
{
    GLibMainQueue queue;
    std::optional<Json> batch = sampleBatch(queue);
    if (!batch)
        return 1;

    ShellRunner shell(queue, [] { return ShellRunner::Environment { { "PATH", "/usr/bin:/bin" } }; });
    EmptySystemHub hub;
    NetworkAccess network;
    RecordingWorkspace workspace;
    FetchGovernor fetches;
    WidgetFetcher fetcher(queue);
    BridgeHandler bridge(BridgeServices { hub, network, shell, workspace, fetches, fetcher, queue });
    fs::create_directories(root / "widgets");
    WidgetSchemeHandler scheme(
        [root] {
            return WidgetSchemeHandler::Roots { { "widgets", root / "widgets" } };
        },
        ZEMBRIO_RUNTIME_FOLDER);

    WebKitPageContext context(WebKitPageContext::Folders { root / "data", root / "cache" });
    WebKitPageHost::Handlers handlers;
    handlers.receive = [&](PageMessage message) { bridge.handle(std::move(message)); };
    handlers.answer = [&scheme](std::shared_ptr<SchemeTask> task) { scheme.start(task); };
    handlers.decide = [](const NavigationAction& action) {
        return action.scheme == "zembrio" ? NavigationDecision::Allow : NavigationDecision::Cancel;
    };
    WebKitPageHost page(context, nullptr, std::move(handlers));
    PageCalls calls(page);
    auto owner = std::make_shared<BenchOwner>(calls, root);
    bridge.setDelegate(owner);

    // A desktop window's size, as the app shows the page.
    BenchWindow window(page.widget(), 1280, 800, [](GtkWindow* desktop) {
        prepareDesktopWindow(desktop);
        g_signal_connect(desktop, "draw", G_CALLBACK(clearDesktopWindow), nullptr);
    });
    if (!loadRuntimePage(calls, "PushBench"))
        return 1;
    std::vector<pid_t> web = webProcesses();
    if (web.empty()) {
        std::fprintf(stderr, "PushBench: no web process found\n");
        return 1;
    }

    int callsOut = 0;
    std::optional<std::string> callFailure;
    auto answered = [&](Result<Json> result) {
        --callsOut;
        if (!result && !callFailure)
            callFailure = result.error();
    };
    auto callsSettled = [&] {
        bool settled = waitUntil([&] { return callsOut == 0; });
        if (callFailure)
            std::fprintf(stderr, "PushBench: %s\n", callFailure->c_str());
        return settled && !callFailure;
    };
    std::vector<Path> paths;
    paths.push_back({ "script call per source",
        [&](const Json& payloads) {
            for (const auto& [source, data] : payloads.items()) {
                ++callsOut;
                calls.call("window.zembrio.system.receive(source, data)",
                    { { "source", source }, { "data", data } }, answered);
            }
        },
        callsSettled });
    paths.push_back({ "script call with the batch",
        [&](const Json& payloads) {
            ++callsOut;
            calls.call("window.zembrio.system.receiveAll(payloads)", { { "payloads", payloads } }, answered);
        },
        callsSettled });
    // Deliveries come back with nothing; the last one of a round is answered, and the page takes them in
    // order, so its answer says that all have arrived.
    paths.push_back({ "delivery of the batch",
        [&](const Json& payloads) { calls.deliver("zembrio.system.receiveAll", payloads); },
        [&] {
            std::optional<Status> last;
            calls.deliver(
                "zembrio.system.receiveAll", Json::object(), [&last](Status status) { last = status; });
            if (!waitUntil([&] { return last.has_value(); }))
                return false;
            if (!last->ok())
                std::fprintf(stderr, "PushBench: %s\n", last->error().c_str());
            return last->ok();
        } });

    // The hung-page check, as it was and as it is: an empty script call, and the message that our extension
    // answers on the web process's main thread (settled by a delivery, which follows it).
    paths.push_back({ "empty script call",
        [&](const Json&) {
            ++callsOut;
            calls.call("return true;", Json::object(), answered);
        },
        callsSettled });
    paths.push_back(
        { "responsiveness check", [&](const Json&) { page.checkResponsiveness(); }, paths[2].settle });

    // The pacing alone, which wakes both processes' main loops as often, is what each path's cost is
    // counted from.
    paths.push_back({ "pacing alone", [](const Json&) {}, [] { return true; } });

    // A warm-up round, then rounds in which the paths take turns.
    for (Path& path : paths) {
        if (!pushPaced(path, *batch, count / 10 + 1))
            return 1;
    }
    double span = 0;
    for (int round = 0; round < rounds; ++round) {
        for (Path& path : paths) {
            auto start = Clock::now();
            bool ok = true;
            Cost cost = measureCost(web, [&] { ok = pushPaced(path, *batch, count); });
            if (!ok)
                return 1;
            span += std::chrono::duration<double>(Clock::now() - start).count();
            path.total.web += cost.web;
            path.total.app += cost.app;
        }
    }

    double pushes = static_cast<double>(rounds) * count;
    std::printf(
        "PushBench: one second's payloads of %zu sources (%zu bytes of JSON) pushed %d times over each "
        "path, one every %lld ms, into the runtime page (%.1f s in all)\n",
        sources.size(), compactJson(*batch).size(), rounds * count,
        static_cast<long long>(pushInterval.count()), span);
    const Cost pacing = paths.back().total;
    std::printf(
        "  pacing alone                 web process %8.1f us   app %8.1f us   per push, taken off below\n",
        pacing.web / pushes * 1e6, pacing.app / pushes * 1e6);
    paths.pop_back();
    for (Path& path : paths) {
        path.total.web -= pacing.web;
        path.total.app -= pacing.app;
        std::printf("  %-28s web process %8.1f us   app %8.1f us   per push\n", path.name,
            path.total.web / pushes * 1e6, path.total.app / pushes * 1e6);
    }
    auto ratio = [](const Path& path, const Path& reference) {
        std::printf("  %-28s / %s: web process %5.2f   app %5.2f   both %5.2f\n", path.name, reference.name,
            path.total.web / reference.total.web, path.total.app / reference.total.app,
            (path.total.web + path.total.app) / (reference.total.web + reference.total.app));
    };
    ratio(paths[0], paths[2]);
    ratio(paths[1], paths[2]);
    ratio(paths[3], paths[4]);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    prepareWidgetPagePainting();
    int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (count <= 0)
        count = 1000;
    return runOnHeadlessDisplay("PushBench", [count](const fs::path& root) { return measure(root, count); });
}

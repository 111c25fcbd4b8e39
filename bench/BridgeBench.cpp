// Times a widget page's bridge round trip in the real web process, on a headless X server of its own: the
// page posts "system.get" for a stub source that answers at once, 10,000 times, awaiting each reply, against
// the same count of awaited Promise.resolve in the page alone, and prints the median and 99th percentile of
// each and their ratio.
#include "Bridge/BridgeHandler.h"
#include "Bridge/FetchGovernor.h"
#include "Bridge/WidgetFetcher.h"
#include "HeadlessDisplay.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/WebKitDesktopSurface.h"
#include "Platform/Linux/WebKitPageContext.h"
#include "Platform/Linux/WebKitPageHost.h"
#include "Platform/PageCalls.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "Support/GLibPtr.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zembrio;

namespace {

constexpr int count = 10'000;
constexpr int referenceRounds = 200;

using Clock = std::chrono::steady_clock;
using Microseconds = std::chrono::duration<double, std::micro>;

const char* benchPage = R"(<!doctype html><script>
    const post = window.__zembrioPost;
    const message = JSON.stringify({ type: "system.get", source: "stub" });
    window.bench = {
        async bridge(count) {
            for (let i = 0; i < count; ++i) {
                const reply = await post(message);
                if (reply?.data?.value !== 1)
                    throw new Error("unexpected reply " + JSON.stringify(reply));
            }
        },
        async promises(count) {
            for (let i = 0; i < count; ++i)
                await Promise.resolve(i);
        },
    };
    post(JSON.stringify({ type: "ready" }));
    </script>)";

// A stub source that answers every read at once.
class StubHub final : public SystemHub {
public:
    void get(const std::string&, const ShownCopies&, Callback callback) override
    {
        callback(Json { { "value", 1 } });
    }
    void perform(const std::string& source, const std::string&, const Json&, const ActionCaller&,
        Callback callback) override
    {
        callback(failure(unknownSourceText(source)));
    }
    void setSubscriptions(const Subscriptions&, std::weak_ptr<SystemClient>) override { }
    void removeClient(const SystemClient&) override { }
};

// Makes the call and waits for its answer; false when it failed or never came.
bool callAndWait(PageCalls& calls, const std::string& script, const Json& arguments)
{
    std::optional<Result<Json>> answer;
    if (!calls.call(script, arguments, [&answer](Result<Json> result) { answer = std::move(result); }))
        return false;
    if (!waitUntil([&] { return answer.has_value(); }))
        return false;
    if (!answer->ok())
        std::fprintf(stderr, "BridgeBench: %s\n", answer->error().c_str());
    return answer->ok();
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// The bench itself, with a display and a GTK that is set up.
int measure(const fs::path& root)
{
    GLibMainQueue queue;
    ShellRunner shell(queue, [] { return ShellRunner::Environment { { "PATH", "/usr/bin:/bin" } }; });
    StubHub hub;
    NetworkAccess network;
    RecordingWorkspace workspace;
    FetchGovernor fetches;
    WidgetFetcher fetcher(queue);
    BridgeHandler bridge(BridgeServices { hub, network, shell, workspace, fetches, fetcher, queue });

    WebKitPageContext context(WebKitPageContext::Folders { root / "data", root / "cache" });
    std::vector<Clock::time_point> received;
    received.reserve(count + 1);
    WebKitPageHost::Handlers handlers;
    handlers.receive = [&](PageMessage message) {
        received.push_back(Clock::now());
        bridge.handle(std::move(message));
    };
    handlers.answer = [](std::shared_ptr<SchemeTask> task) {
        task->respond({ 200, "text/html; charset=utf-8", "no-store", benchPage });
    };
    handlers.decide = [](const NavigationAction& action) {
        return action.scheme == "zembrio" ? NavigationDecision::Allow : NavigationDecision::Cancel;
    };
    WebKitPageHost page(context, nullptr, std::move(handlers));
    PageCalls calls(page);
    auto owner = std::make_shared<BenchOwner>(calls, root);
    bridge.setDelegate(owner);

    BenchWindow window(page.widget(), 400, 300);
    if (!loadRuntimePage(calls, "BridgeBench"))
        return 1;

    // The page awaits each reply before it posts again, so the time from one message's arrival to the next
    // one's is one whole round trip: the reply's way back, the page resuming, and the next post's way in.
    if (!callAndWait(calls, "await window.bench.bridge(count)", { { "count", 1000 } }))
        return 1;
    received.clear();
    if (!callAndWait(calls, "await window.bench.bridge(count)", { { "count", count + 1 } }))
        return 1;
    std::vector<double> roundTrips;
    for (std::size_t index = 1; index < received.size(); ++index)
        roundTrips.push_back(Microseconds(received[index] - received[index - 1]).count());

    // The page's clock ticks in whole milliseconds, far coarser than one await, so the page-only loop is
    // timed from here as a whole, less an empty call made just before it, and divided by its count.
    std::vector<double> awaits;
    for (int round = 0; round < referenceRounds + 10; ++round) {
        auto start = Clock::now();
        if (!callAndWait(calls, "await window.bench.promises(count)", { { "count", 0 } }))
            return 1;
        auto empty = Clock::now() - start;
        start = Clock::now();
        if (!callAndWait(calls, "await window.bench.promises(count)", { { "count", count } }))
            return 1;
        auto loop = Clock::now() - start;
        if (round >= 10) // the first rounds warm the engine up
            awaits.push_back(std::max(0.0, Microseconds(loop - empty).count()) / count);
    }

    double bridgeMedian = percentile(roundTrips, 0.5);
    double bridgeTail = percentile(roundTrips, 0.99);
    double awaitMedian = percentile(awaits, 0.5);
    double awaitTail = percentile(awaits, 0.99);
    std::printf("BridgeBench: %d \"system.get\" round trips through the bridge, against awaited "
                "Promise.resolve in the page alone\n",
        count);
    std::printf("  bridge round trip            median %9.2f us   99th %9.2f us   (%zu round trips)\n",
        bridgeMedian, bridgeTail, roundTrips.size());
    std::printf(
        "  Promise.resolve await        median %9.3f us   99th %9.3f us   (%d loops of %d, per await)\n",
        awaitMedian, awaitTail, referenceRounds, count);
    std::printf("  bridge / Promise.resolve     median %9.0f      99th %9.0f\n", bridgeMedian / awaitMedian,
        bridgeTail / awaitTail);
    return 0;
}

} // namespace

int main()
{
    prepareWidgetPagePainting();
    return runOnHeadlessDisplay("BridgeBench", [](const fs::path& root) { return measure(root); });
}

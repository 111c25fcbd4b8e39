// The interface every live data source implements ("cpu", "memory", ...), and the context through which a
// running source talks back to the data hub.
#pragma once

#include "Support/Json.h"
#include "Support/Result.h"
#include "System/SystemError.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// Handed to a source when it starts; both callbacks do nothing once the hub is gone. Main thread only.
struct ProviderContext {
    // A fresh payload of this source: the hub caches it and pushes it to the subscribed pages while the
    // source runs (and drops it otherwise).
    std::function<void(Json payload)> publish;
    // Asks the hub to take a sample of this source now.
    std::function<void()> refresh;
};

// A data source. Objects live on the main thread; the hub calls every member there, and every callback a
// member is given must be called exactly once, on the main thread, now or later. A source that does slow work
// does it on a thread of its own and hands the result back through the main queue (MainQueue::post) before it
// calls back.
class SystemProvider {
public:
    using SampleCallback = std::function<void(Json payload)>;
    // The action's result (null when it has none), or its error.
    using ActionResult = Result<Json, SystemError>;
    using ActionCallback = std::function<void(ActionResult)>;

    virtual ~SystemProvider() = default;

    // The source name, unique among all sources.
    virtual std::string name() const = 0;
    // Seconds between timed samples; none means the source is never sampled on a timer, only when it
    // starts, when it asks through its context, after a successful action and on one-off reads.
    virtual std::optional<double> defaultInterval() const { return std::nullopt; }
    virtual double minimumInterval() const { return 1.0; }

    // Begins whatever observation the source needs; the source keeps the context while it runs.
    virtual void start(ProviderContext) { }
    // Ends the observation and forgets per-run state.
    virtual void stop() { }

    // One payload (a JSON object with the source's fixed keys; missing values are null). Cannot fail. May
    // be called while an earlier sample is still in flight (a one-off read beside a timed one).
    virtual void sample(SampleCallback) = 0;

    // Whether the page that asks for an action may run commands: an action that would start a program
    // does so only for such a page.
    enum class MayRunCommands { No, Yes };
    // Who asks for an action, as far as the app knows it: what the asking page may do.
    struct ActionCaller {
        MayRunCommands mayRunCommands { MayRunCommands::No };
        // The widget that asks, as the user knows it ("Weather"); empty when the page cannot say.
        std::string widgetName {};
        // The copy that asks, when the page shows it; empty otherwise. Sources whose data belongs to one
        // widget answer only its copies.
        std::string copyID {};
    };

    // Runs an action with its arguments (a JSON object) for the caller. Unless a source has actions, every
    // name fails with unknownAction.
    virtual void perform(
        const std::string& action, const Json& arguments, const ActionCaller&, ActionCallback);

    // The copies a page shows, by copy id: all a source knows of the page that reads its payload. The
    // widgets of one page share its script context, so what one copy reads, every widget of the page can.
    using ShownCopies = std::vector<std::string>;
    // The payload (one of this source's) as a page that shows these copies may read it, or none when it may
    // read all of it, as most sources' pages may. A source whose data belongs to one widget keeps that data
    // from pages that show no copy of it: the keys stay, with null for what is kept back.
    virtual std::optional<Json> payloadFor(const Json& /* payload */, const ShownCopies&)
    {
        return std::nullopt;
    }
};

} // namespace zembrio

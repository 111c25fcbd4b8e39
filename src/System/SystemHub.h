// The data hub as widget pages reach it: reading a data source, performing a source's action, and the
// subscriptions through which sources push their payloads to the pages that want them.
#pragma once

#include "Support/Json.h"
#include "Support/Result.h"
#include "System/SystemProvider.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

// Anything that shows widget pages and receives pushed data.
class SystemClient {
public:
    virtual ~SystemClient() = default;

    // New payloads of sources the client subscribed to, as a JSON object from source name to payload (a JSON
    // object); never empty. The payloads sampled together on one tick come in one push. Main thread.
    virtual void pushSystem(const Json& payloads) = 0;

    // The copies the client's page shows; what it is pushed of a source whose data belongs to one widget
    // depends on them (SystemProvider::payloadFor). None for a client that shows no widget copies.
    virtual SystemProvider::ShownCopies shownCopies() const { return {}; }
};

// Main thread only; every answer comes on the main thread, possibly before the call returns. A failure's text
// is what a page receives.
class SystemHub {
public:
    using Callback = std::function<void(Result<Json>)>;
    // Source name to the wanted interval in seconds; none means the source's default interval.
    using Subscriptions = std::map<std::string, std::optional<double>>;

    virtual ~SystemHub() = default;

    using ShownCopies = SystemProvider::ShownCopies;

    // The source's payload (a JSON object): the cached one while the source runs, else one fresh sample; as
    // a page that shows the copies may read it.
    virtual void get(const std::string& source, const ShownCopies&, Callback) = 0;

    // Whether the page that asks may run commands; an action that would start a program needs it.
    using MayRunCommands = SystemProvider::MayRunCommands;
    using ActionCaller = SystemProvider::ActionCaller;

    // Hands the action and its arguments (a JSON object) to the source for the caller; answers its result,
    // null when it has none.
    virtual void perform(const std::string& source, const std::string& action, const Json& arguments,
        const ActionCaller&, Callback)
        = 0;

    // Replaces the client's subscriptions (an empty map unsubscribes it from everything) and pushes the
    // cached payloads of the newly subscribed sources to it at once, in one push. The client is held weakly.
    virtual void setSubscriptions(const Subscriptions&, std::weak_ptr<SystemClient>) = 0;

    // Forgets the client's subscriptions.
    virtual void removeClient(const SystemClient&) = 0;

    // The copies the client shows changed: it is pushed at once what it may now read differently of the
    // sources it subscribed to. A hub without sources has nothing to push.
    virtual void copiesChanged(const SystemClient&) { }

    // While paused (the screens asleep, the session inactive) no source runs; subscriptions are kept and
    // their sources start again on resuming. A hub without sources has nothing to pause.
    virtual void setPaused(bool) { }

    // The failure text for a name that is no registered source.
    static std::string unknownSourceText(std::string_view source)
    {
        return "Unknown system source \"" + std::string(source) + "\"";
    }
};

} // namespace zembrio

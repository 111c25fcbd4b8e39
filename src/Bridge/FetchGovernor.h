// The one gate every widget fetch passes: it reuses a recent answer to the same read, lets identical reads
// under way share one request, and limits how many requests each widget sends a minute.
#pragma once

#include "Support/Json.h"
#include "Support/Result.h"
#include "Support/WeakHandle.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// Main thread only: every entry point and every load completion runs there, so its tables need no lock.
class FetchGovernor {
public:
    // The fetch result object, handed to the page unchanged.
    struct Reply {
        Json value;
        bool operator==(const Reply&) const = default;
    };
    using Outcome = Result<Reply, std::string>; // the reply or the failure text
    using Completion = std::function<void(Outcome)>;
    // Starts one network request and calls the completion once with its outcome, on the main thread, now or
    // later.
    using Load = std::function<void(Completion)>;
    using Headers = std::map<std::string, std::string>;

    static constexpr double defaultMinGap = 10; // seconds an answer is reused
    static constexpr std::int64_t defaultPerMinute = 60; // requests a widget may send within 60 seconds

    explicit FetchGovernor(double minGap = defaultMinGap, std::int64_t perMinute = defaultPerMinute);
    // Loads still under way reach no caller afterwards.
    ~FetchGovernor();
    FetchGovernor(const FetchGovernor&) = delete;
    FetchGovernor& operator=(const FetchGovernor&) = delete;

    // One fetch by an owner (a copy id; none for pages without one) at `now` (seconds on the caller's clock).
    // "GET" and "HEAD" (in any case) are reads: an answer of the same read made less than minGap seconds
    // before is returned at once, and a read under way is shared, its outcome reaching every caller; neither
    // counts. Reads are the same when owner's widget, method, URL text and headers are equal. Every other
    // request goes out. A request that would be the owner's widget's (perMinute + 1)th within 60 seconds
    // fails with the too-many-requests text and is not counted. The completion runs exactly once, possibly
    // before perform returns.
    void perform(const std::optional<std::string>& owner, const std::string& url, const std::string& method,
        const Headers& headers, double now, Load load, Completion completion);

private:
    struct Recent {
        double at; // when the request that produced the answer was made
        Reply reply;
    };
    struct InFlight {
        std::uint64_t id; // tells a later request of the same key from this one
        std::vector<Completion> waiting;
    };

    static std::string requestKey(
        const std::string& ownerKey, const std::string& method, const std::string& url, const Headers&);
    void finish(const std::string& key, std::uint64_t id, double now, Outcome);

    std::map<std::string, Recent> m_recent;
    std::map<std::string, InFlight> m_inFlight;
    std::map<std::string, std::vector<double>> m_sent; // by owner key, oldest first
    double m_minGap;
    std::int64_t m_perMinute;
    std::uint64_t m_nextID { 0 };
    // Load completions hold a handle, so that they do nothing once the governor is gone.
    WeakHandleFactory<FetchGovernor> m_weakFactory { *this };
};

} // namespace zembrio

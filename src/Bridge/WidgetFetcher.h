// One network request for a widget page, turned into the object the page receives, and the failures of a
// widget's network fetch with the texts the page receives for them.
#pragma once

#include "Platform/MainQueue.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// The app's one session for widget fetches: blocking transfers over libcurl on a few worker threads of its
// own, with fixed time limits, a fixed user agent, an answer cache in memory only and no cookies kept.
class WidgetFetcher {
public:
    struct Failure {
        enum class Kind {
            BadURL, // the address does not parse or has no host
            NotDeclared, // the host is not among the widget's declared hosts
            TooManyRequests, // the widget's requests a minute ran over the limit
            PreviewsAreOffline, // the page may not use the network
            TooLarge, // the answer is larger than 10 MB
            BadHeader, // a header that would reach the server as something else
        };

        Kind kind;
        std::string detail; // the address for badURL, the host for notDeclared, the name for badHeader
        std::int64_t limit { 0 }; // for tooManyRequests

        static Failure badURL(std::string address) { return { Kind::BadURL, std::move(address) }; }
        static Failure notDeclared(std::string host) { return { Kind::NotDeclared, std::move(host) }; }
        static Failure tooManyRequests(std::int64_t limit) { return { Kind::TooManyRequests, {}, limit }; }
        static Failure previewsAreOffline() { return { Kind::PreviewsAreOffline, {} }; }
        static Failure tooLarge() { return { Kind::TooLarge, {} }; }
        static Failure badHeader(std::string name) { return { Kind::BadHeader, std::move(name) }; }

        // The text the page receives.
        std::string description() const;

        bool operator==(const Failure&) const = default;
    };

    struct Request {
        std::string url; // already tested against the widget's hosts
        std::string method; // as the page sent it, any case
        std::map<std::string, std::string> headers;
        std::optional<std::string> body;
        std::vector<std::string> allowedHosts; // the widget's declared host patterns, for redirects
    };

    // The fetch result object {"status", "text", "url", "contentType"}, or the failure text: one of
    // Failure's or libcurl's description of a transport error.
    using Completion = std::function<void(Result<Json, std::string>)>;

    static constexpr const char* userAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Zembrio";
    static constexpr std::size_t maximumBodySize = 10'485'760; // bytes
    static constexpr std::size_t cacheCapacity = 8'388'608; // bytes of answers kept in memory
    static constexpr double idleTimeout = 15; // seconds without data before a request fails
    static constexpr double resourceTimeout = 30; // seconds for a whole fetch, redirects included
    static constexpr int maximumRedirects = 16;
    static constexpr std::size_t defaultMaxConcurrent = 8;

    // Completions are posted to the queue, which must outlive the fetcher; its clock dates cached answers.
    explicit WidgetFetcher(MainQueue&, std::size_t maxConcurrent = defaultMaxConcurrent);
    // Waiting requests are dropped and running ones stopped; none of their completions run afterwards.
    ~WidgetFetcher();
    WidgetFetcher(const WidgetFetcher&) = delete;
    WidgetFetcher& operator=(const WidgetFetcher&) = delete;

    // Sends the request once a worker is free and calls the completion on the main queue, never before load
    // returns. The method is sent upper-cased when it is one of "GET", "POST", "PUT", "PATCH", "DELETE" and
    // "HEAD", as "GET" otherwise; every header as given (an empty value as an empty header, a "User-Agent"
    // in place of the fixed one), except that a header whose name is not an HTTP token or whose value holds a
    // line break or another control character but tab fails the whole request before anything is sent.
    // Redirects are followed one at a time while each new address is allowed by the request's hosts; the
    // first one that is not ends the fetch with the redirect answer itself. HTTP error statuses are answers,
    // not failures; an answer body over maximumBodySize fails with the too-large text. Main thread.
    void load(Request, Completion);

private:
    class Session;
    std::unique_ptr<Session> m_session;
    MainQueue& m_queue;
};

} // namespace zembrio

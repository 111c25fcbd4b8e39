// The failures of a widget's network fetch and the texts the page receives for them.
#pragma once

#include <cstdint>
#include <string>

namespace zembrio {

class WidgetFetcher {
public:
    struct Failure {
        enum class Kind {
            badURL, // the address does not parse or has no host
            notDeclared, // the host is not among the widget's declared hosts
            tooManyRequests, // the widget's requests a minute ran over the limit
            previewsAreOffline, // the page may not use the network
            tooLarge, // the answer is larger than 10 MB
        };

        Kind kind;
        std::string detail; // the address for badURL, the host for notDeclared
        std::int64_t limit { 0 }; // for tooManyRequests

        static Failure badURL(std::string address) { return { Kind::badURL, std::move(address) }; }
        static Failure notDeclared(std::string host) { return { Kind::notDeclared, std::move(host) }; }
        static Failure tooManyRequests(std::int64_t limit) { return { Kind::tooManyRequests, {}, limit }; }
        static Failure previewsAreOffline() { return { Kind::previewsAreOffline, {} }; }
        static Failure tooLarge() { return { Kind::tooLarge, {} }; }

        // The text the page receives.
        std::string description() const;

        bool operator==(const Failure&) const = default;
    };
};

} // namespace zembrio

// Downloads for the gallery and the import: catalogues, screenshots and widget archives, each a GET of an
// http or https address over libcurl on a few worker threads, with a size cap, redirects only to http and
// https, and an end after a minute without data.
#pragma once

#include "Platform/MainQueue.h"
#include "Support/Result.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zembrio {

class Downloader {
public:
    static constexpr std::size_t archiveLimit = 50 * 1024 * 1024; // widget archives
    static constexpr std::size_t documentLimit = 10 * 1024 * 1024; // catalogues and screenshots
    static constexpr long idleTimeout = 60; // seconds without data before a download fails
    static constexpr long maximumRedirects = 10;
    static constexpr const char* userAgent = "Zembrio";

    struct Request {
        std::string url;
        std::size_t maximumBytes { documentLimit };
        // Where the body goes: a new file at that path (mode 0600, removed again when the download fails),
        // or, when none, the answer's body in memory.
        std::optional<std::filesystem::path> file;
        long idleTimeout { Downloader::idleTimeout }; // only tests shorten it
    };
    struct Answer {
        long status { 0 }; // the HTTP status of the last answer; 0 for a non-HTTP answer
        std::string body; // empty when written to a file
    };
    using Completion = std::function<void(Result<Answer>)>;

    explicit Downloader(MainQueue&, std::size_t width = 4);
    // Waiting downloads are dropped and running ones stopped; none of their completions run afterwards.
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Downloads once a worker is free and calls the completion on the main queue, never inside this call.
    // Fails with a sentence for another scheme than http or https, a transport error, a redirect elsewhere,
    // a body over the cap, or a minute without data. An HTTP error status is an answer. Main thread.
    void download(Request, Completion);

    // Whether the address is an absolute http or https address with a host.
    static bool isWebAddress(std::string_view url);
    // The failure text for an answer whose status is outside 200 to 299.
    static std::string badStatusText(long status);

private:
    class Session;
    std::unique_ptr<Session> m_session;
    MainQueue& m_queue;
};

} // namespace zembrio

// Downloads over libcurl on a worker pool of their own; libcurl follows the redirects itself, held to http
// and https and a bounded number of hops.
#include "Bridge/Downloader.h"

#include "Bridge/CurlLibrary.h"
#include "Platform/WorkerPool.h"
#include "Support/FileDescriptor.h"
#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zembrio {

namespace {

// A handle exists only after perform has loaded the library successfully, so the result can be
// dereferenced here without a check.
struct CurlCleanup {
    void operator()(CURL* handle) const { CurlLibrary::load()->easyCleanup(handle); } // made through it
};

// What perform shares with the two libcurl callbacks during one download. The callbacks can only
// tell libcurl to abort, so the flags carry the reason back to perform.
struct Transfer {
    std::string body;
    FileDescriptor file;
    std::size_t received { 0 };
    std::size_t maximumBytes { 0 };
    bool tooLarge { false };
    bool writeFailed { false };
    // Points at the session's flag and must be set before the transfer starts, because progress
    // reads it without a null check.
    const std::atomic<bool>* stopping { nullptr };
};

// The write callback: returning the full length continues the transfer, CURL_WRITEFUNC_ERROR ends
// it. The cap is checked before anything is stored, and a body of exactly maximumBytes passes:
// with a cap of 10 and 8 received, 2 more bytes fit and 3 set tooLarge.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    std::size_t length = size * count;
    if (transfer.received + length > transfer.maximumBytes) {
        transfer.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.received += length;
    if (!transfer.file) {
        transfer.body.append(data, length);
        return length;
    }
    std::size_t written = 0;
    while (written < length) {
        // write may take only part of the data or be interrupted by a signal, so the loop goes on
        // from what was written.
        ssize_t wrote = ::write(transfer.file.get(), data + written, length - written);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            transfer.writeFailed = true;
            return CURL_WRITEFUNC_ERROR;
        }
        written += static_cast<std::size_t>(wrote);
    }
    return length;
}

// A nonzero return makes libcurl abort the transfer. libcurl also calls this while no data
// arrives, so a stalled download notices the stop too.
int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer*>(context)->stopping->load() ? 1 : 0;
}

// Whole megabytes, rounded down: 52428800 bytes read "50 MB". Smaller caps are given in bytes,
// since they would otherwise read "0 MB".
std::string megabytes(std::size_t bytes)
{
    if (bytes < 1024 * 1024)
        return std::to_string(bytes) + " bytes";
    return std::to_string(bytes / (1024 * 1024)) + " MB";
}

} // namespace

class Downloader::Session {
public:
    Session(MainQueue& queue, std::size_t width)
        : m_queue(queue)
        , m_workers("zembrio-download", width)
    {
    }
    ~Session()
    {
        m_workers.stop();
        m_stopping = true;
    }

    // Runs the download on a worker, then moves the outcome to the main queue, so the completion
    // does not run on the worker thread.
    void enqueue(Request request, Completion completion)
    {
        m_workers.async([this, request = std::move(request), completion = std::move(completion)]() mutable {
            auto outcome = perform(request);
            // An outcome that arrives while the session is ending is dropped instead of posted.
            if (m_stopping)
                return;
            m_queue.post([completion = std::move(completion), outcome = std::move(outcome)]() mutable {
                completion(std::move(outcome));
            });
        });
    }

private:
    // On a worker thread.
    Result<Answer> perform(const Request& request)
    {
        // The load result is kept for the life of the app, so after one failed load every later
        // download fails with the same sentence.
        const Result<CurlLibrary>& library = CurlLibrary::load();
        if (!library)
            return failure(library.error());
        const CurlLibrary& curl = *library;
        std::unique_ptr<CURL, CurlCleanup> handle(curl.easyInit());
        if (!handle)
            return failure(std::string(curl.easyStrerror(CURLE_FAILED_INIT)) + ".");

        Transfer transfer;
        transfer.maximumBytes = request.maximumBytes;
        transfer.stopping = &m_stopping;
        if (request.file) {
            // O_EXCL makes the open fail when the path already exists. This keeps an existing file
            // from being overwritten, and it means removeFile can only run for a file this
            // download created.
            transfer.file = FileDescriptor(
                ::open(request.file->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (!transfer.file)
                return failure("Couldn't save the download: " + std::string(std::strerror(errno)) + ".");
        }
        // Gives up the descriptor before removing the file. An error from the removal is ignored,
        // so that the caller hears why the download failed.
        auto removeFile = [&] {
            if (!request.file)
                return;
            transfer.file = {};
            std::error_code ignored;
            fs::remove(*request.file, ignored);
        };

        char errorText[CURL_ERROR_SIZE] = {};
        CURL* easy = handle.get();
        curl.easySetopt(easy, CURLOPT_URL, request.url.c_str());
        curl.easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects have a protocol list of their own, and libcurl's default for it also admits
        // FTP.
        curl.easySetopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl.easySetopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl.easySetopt(easy, CURLOPT_MAXREDIRS, maximumRedirects);
        // Without this libcurl may use signals for timeouts, which is not safe in a process with
        // several threads.
        curl.easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl.easySetopt(easy, CURLOPT_ERRORBUFFER, errorText);
        curl.easySetopt(easy, CURLOPT_USERAGENT, userAgent);
        curl.easySetopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl.easySetopt(easy, CURLOPT_CONNECTTIMEOUT, request.idleTimeout);
        // Ends the transfer when less than one byte a second arrives for idleTimeout seconds.
        // There is no limit on the total time, so a slow but steady download can finish.
        curl.easySetopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl.easySetopt(easy, CURLOPT_LOW_SPEED_TIME, request.idleTimeout);
        // Refuses a body whose announced size is over the cap before it is transferred; receive
        // catches those that announce none. The cast matters because the option is read as a
        // curl_off_t from variable arguments.
        curl.easySetopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maximumBytes));
        curl.easySetopt(easy, CURLOPT_WRITEFUNCTION, &receive);
        curl.easySetopt(easy, CURLOPT_WRITEDATA, &transfer);
        // Progress reporting is off by default, and the callback set below would then not be
        // called.
        curl.easySetopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl.easySetopt(easy, CURLOPT_XFERINFOFUNCTION, &progress);
        curl.easySetopt(easy, CURLOPT_XFERINFODATA, &transfer);

        CURLcode code = curl.easyPerform(easy);
        if (code != CURLE_OK) {
            removeFile();
            // Going over the cap and a failed disk write both come back from receive as the same
            // libcurl error, so the flags are looked at before the code.
            if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
                return failure("The download is larger than " + megabytes(request.maximumBytes) + ".");
            if (transfer.writeFailed)
                return failure("Couldn't save the download: the disk refused it.");
            if (code == CURLE_OPERATION_TIMEDOUT)
                return failure("The download stopped: no data came for " + std::to_string(request.idleTimeout)
                    + " seconds.");
            if (code == CURLE_UNSUPPORTED_PROTOCOL)
                return failure("Only http and https addresses can be downloaded.");
            // The buffer starts zeroed, so an empty one means libcurl wrote no detail and the
            // general text for the code is used.
            std::string reason = errorText[0] ? errorText : curl.easyStrerror(code);
            return failure("The download failed: " + reason + ".");
        }
        // An HTTP error such as 404 also ends up here, and a file holding its body is kept, so
        // callers must check the status.
        Answer answer;
        curl.easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
        answer.body = std::move(transfer.body);
        return answer;
    }

    MainQueue& m_queue;
    // Atomic because it is set by the thread that destroys the session and read by the workers.
    std::atomic<bool> m_stopping { false };
    // Last, so that its threads have ended before what their downloads use goes.
    WorkerPool m_workers;
};

// m_session is declared before m_queue and so is built first; it takes the parameter because the
// member is not bound yet.
Downloader::Downloader(MainQueue& queue, std::size_t width)
    : m_session(std::make_unique<Session>(queue, width))
    , m_queue(queue)
{
}

// Defined here because the unique_ptr needs the complete Session to destroy it.
Downloader::~Downloader() = default;

void Downloader::download(Request request, Completion completion)
{
    if (!isWebAddress(request.url)) {
        // Posted rather than called, so that a rejected address also reports after download has
        // returned.
        m_queue.post([completion = std::move(completion)] {
            completion(failure("Only http and https addresses can be downloaded."));
        });
        return;
    }
    m_session->enqueue(std::move(request), std::move(completion));
}

bool Downloader::isWebAddress(std::string_view url)
{
    std::string text(url);
    GUniquePtr<GUri> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri)
        return false;
    std::string scheme = asciiLower(g_uri_get_scheme(uri.get()));
    const char* host = g_uri_get_host(uri.get());
    return (scheme == "http" || scheme == "https") && host && *host;
}

// download does not use this itself: a bad status is an answer there, and its receiver decides
// whether it counts as a failure.
std::string Downloader::badStatusText(long status)
{
    return "The server couldn't give it (HTTP status " + std::to_string(status) + ").";
}

} // namespace zembrio

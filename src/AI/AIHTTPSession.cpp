// One model request over libcurl, on a worker: its options, the answer bounded in size, and the failure
// sorted the way the clients tell the user about it.
#include "AI/AIHTTPSession.h"

#include "Bridge/CurlLibrary.h"
#include "Support/GLibPtr.h"

#include <algorithm>

namespace zembrio {

namespace {

// Runs each request as a blocking libcurl transfer on a worker and posts its result to the main
// queue. A Transfer is what libcurl's callbacks reach through their untyped pointer: one gathers
// the body, the other polls two stop flags, the call's own and the one shared by the whole
// session. Both flags are read before and after the transfer as well, so a stopped one ends
// without a result.
struct Transfer {
    std::string body;
    bool tooLarge { false };
    const std::atomic<bool>* cancelled { nullptr }; // the call's
    const std::atomic<bool>* ending { nullptr }; // the session's
};

// Returning CURL_WRITEFUNC_ERROR makes libcurl end the transfer with a write error; the flag set
// before it tells `perform` the real cause. An answer of exactly the maximum size still passes.
std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& transfer = *static_cast<Transfer*>(context);
    std::size_t length = size * count;
    if (transfer.body.size() + length > AIHTTPSession::maximumAnswerSize) {
        transfer.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.body.append(data, length);
    return length;
}

// A result other than 0 makes libcurl abort the transfer. This is how a stop set on another thread
// reaches the blocked worker.
int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto& transfer = *static_cast<Transfer*>(context);
    return transfer.cancelled->load() || transfer.ending->load() ? 1 : 0;
}

// The cast keeps bytes from 0x80 up, as in UTF-8 text, from turning negative where char is signed
// and so passing for control characters.
bool holdsControlCharacter(std::string_view value)
{
    return std::any_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

AIHTTPFailure::Kind failureKind(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return AIHTTPFailure::Kind::CannotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return AIHTTPFailure::Kind::CannotFindHost;
    case CURLE_OPERATION_TIMEDOUT:
        return AIHTTPFailure::Kind::TimedOut;
    default:
        return AIHTTPFailure::Kind::Other;
    }
}

// On a worker thread.
Result<AIHTTPResponse, AIHTTPFailure> perform(
    const AIHTTPRequest& request, const std::atomic<bool>& cancelled, const std::atomic<bool>& ending)
{
    const auto& loaded = CurlLibrary::load();
    if (!loaded)
        return failure(AIHTTPFailure { AIHTTPFailure::Kind::Other, loaded.error() });
    const CurlLibrary& curl = *loaded;
    CurlEasyHandle handle(curl.easyInit());
    if (!handle)
        return failure(AIHTTPFailure { AIHTTPFailure::Kind::Other, curl.easyStrerror(CURLE_FAILED_INIT) });

    GUniquePtr<curl_slist> headerList;
    auto append = [&](const std::string& line) {
        if (curl_slist* grown = curl.slistAppend(headerList.get(), line.c_str())) {
            (void)headerList.release();
            // The grown list begins with the same nodes as the old one, so the old pointer is
            // released first; a reset alone would free nodes still in use.
            headerList.reset(grown);
        }
    };
    for (const auto& [name, value] : request.headers) {
        // A line break would start another header; the value itself stays out of the text.
        if (holdsControlCharacter(name) || holdsControlCharacter(value))
            return failure(AIHTTPFailure { AIHTTPFailure::Kind::Other,
                "The header " + name + " can't be sent: it holds a line break or a control character." });
        append(name + ": " + value);
    }
    // libcurl would hold larger bodies back for a "100 Continue" that many servers never send.
    append("Expect:");

    // libcurl takes a total timeout of 0 as no limit, so the value is kept at 1 ms or more: 20
    // seconds give 20000, while 0.0004 seconds would be cut to 0 and become 1.
    const long limit = std::max(1L, static_cast<long>(request.timeoutSeconds * 1000));
    Transfer transfer;
    transfer.cancelled = &cancelled;
    transfer.ending = &ending;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* easy = handle.get();
    curl.easySetopt(easy, CURLOPT_URL, request.url.c_str());
    curl.easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easySetopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The headers carry the API key: libcurl must never print them.
    curl.easySetopt(easy, CURLOPT_VERBOSE, 0L);
    // Without this, libcurl may use signals to time out name lookups, which doesn't suit a process
    // with several threads.
    curl.easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl.easySetopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl.easySetopt(easy, CURLOPT_USERAGENT, "Zembrio");
    curl.easySetopt(easy, CURLOPT_HTTPHEADER, headerList.get());
    curl.easySetopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl.easySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limit);
    curl.easySetopt(easy, CURLOPT_TIMEOUT_MS, limit);
    curl.easySetopt(easy, CURLOPT_WRITEFUNCTION, &receiveBody);
    curl.easySetopt(easy, CURLOPT_WRITEDATA, &transfer);
    // libcurl calls the progress function only when this is 0; otherwise the stop flags would go
    // unread during the transfer.
    curl.easySetopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl.easySetopt(easy, CURLOPT_XFERINFOFUNCTION, &progress);
    curl.easySetopt(easy, CURLOPT_XFERINFODATA, &transfer);
    if (request.method == AIHTTPRequest::Method::Post) {
        curl.easySetopt(easy, CURLOPT_POST, 1L);
        // The explicit size lets a body hold zero bytes. libcurl doesn't copy the body set below,
        // so the request must live until the transfer ends.
        curl.easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl.easySetopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
    }

    CURLcode code = curl.easyPerform(easy);
    // Tested before the code, since a refused write also comes back as an error, with a text that
    // says nothing of the size.
    if (transfer.tooLarge)
        return failure(AIHTTPFailure { AIHTTPFailure::Kind::Other, "The answer is larger than 32 MB." });
    if (code != CURLE_OK) {
        std::string reason = errorText[0] ? errorText : curl.easyStrerror(code);
        AIHTTPFailure::Kind kind = failureKind(code);
        // The unreachable kinds are told with the host; the others stand alone as a sentence.
        if (kind == AIHTTPFailure::Kind::Other)
            reason = "The connection to the AI service failed: " + reason + ".";
        return failure(AIHTTPFailure { kind, std::move(reason) });
    }
    // An error status such as 429 arrives here as a response too, not as a failure; judging it is
    // left to the caller.
    AIHTTPResponse response;
    curl.easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

} // namespace

AIHTTPSession::AIHTTPSession(MainQueue& mainQueue, WorkQueue& workQueue)
    : m_mainQueue(mainQueue)
    , m_workQueue(workQueue)
{
}

AIHTTPSession::~AIHTTPSession()
{
    m_weakFactory.revokeAll();
    *m_ending = true;
}

void AIHTTPSession::send(AIHTTPRequest request, std::shared_ptr<AICall::State> state, Completion completion)
{
    // Nothing here captures the session itself: the job shares the ending flag and refers to the
    // main queue, so it can finish after the session is gone.
    m_workQueue.async([&mainQueue = m_mainQueue, ending = m_ending, request = std::move(request),
                          state = std::move(state), completion = std::move(completion)]() mutable {
        auto stopped = [&] { return state->cancelled || *ending; };
        if (stopped())
            return;
        auto result = perform(request, state->cancelled, *ending);
        if (stopped())
            return;
        // The call may be cancelled between this post and its turn on the main queue, so its flag
        // is read once more there.
        mainQueue.post([state, completion = std::move(completion), result = std::move(result)]() mutable {
            if (!state->cancelled)
                completion(std::move(result));
        });
    });
}

} // namespace zembrio

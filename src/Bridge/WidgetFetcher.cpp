// Widget fetches over libcurl: a worker pool, each of its threads sending one request at a time and following
// redirects itself one hop at a time, with an answer cache in memory shared by all of them.
#include "Bridge/WidgetFetcher.h"

#include "Bridge/CurlLibrary.h"
#include "Bridge/NetworkAccess.h"
#include "Platform/WorkerPool.h"
#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <list>
#include <mutex>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unordered_map>
#include <variant>

namespace zembrio {

std::string WidgetFetcher::Failure::description() const
{
    switch (kind) {
    case Kind::BadURL:
        return "Not a web address: " + detail;
    case Kind::NotDeclared:
        return detail + " isn't in the widget's meta.network, so it can't load from there.";
    case Kind::TooManyRequests:
        return "This widget is sending too many requests (the limit is " + std::to_string(limit)
            + " a minute). Ask for data less often.";
    case Kind::PreviewsAreOffline:
        return "Previews don't load from the network; add sample data with `export const preview`.";
    case Kind::TooLarge:
        return "The response is larger than 10 MB.";
    case Kind::BadHeader:
        return "The header " + detail + " can't be sent: it holds a line break or a control character.";
    }
    return {};
}

namespace {

using Headers = std::map<std::string, std::string>;

std::string upperCased(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string sentMethod(const std::string& method)
{
    static const char* const allowed[] = { "GET", "POST", "PUT", "PATCH", "DELETE", "HEAD" };
    std::string upper = upperCased(method);
    for (const char* name : allowed) {
        if (upper == name)
            return upper;
    }
    return "GET";
}

bool isTokenCharacter(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        if (!isTokenCharacter(c))
            return false;
    }
    return true;
}

bool holdsControlCharacter(std::string_view value)
{
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return true;
    }
    return false;
}

std::string_view trimmedSpaces(std::string_view text)
{
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The header lines as libcurl takes them, or the first header that would reach the server as something else
// (libcurl sends a line break inside a value as the start of another header). libcurl drops "Name:" (and
// "Name:" with only blanks), so an empty value goes as "Name;", which it sends as an empty header.
Result<std::vector<std::string>, WidgetFetcher::Failure> headerLines(const Headers& headers)
{
    std::vector<std::string> lines;
    for (const auto& [name, value] : headers) {
        if (!isToken(name) || holdsControlCharacter(value))
            return failure(WidgetFetcher::Failure::badHeader(name));
        lines.push_back(trimmedSpaces(value).empty() ? name + ";" : name + ": " + value);
    }
    return lines;
}

bool hasHeader(const Headers& headers, std::string_view lowerName)
{
    for (const auto& [name, value] : headers) {
        if (asciiLower(name) == lowerName)
            return true;
    }
    return false;
}

// One answer of one request, as received or as kept in the cache.
struct Answer {
    long status { 0 };
    std::string url; // the address this answer is for
    std::vector<std::pair<std::string, std::string>>
        headers; // lower-case names, values without blanks around
    std::string body;
    std::optional<std::string> location; // the absolute address a redirect points to

    // The value of the last field of that (lower-case) name.
    const std::string* header(std::string_view name) const
    {
        const std::string* found = nullptr;
        for (const auto& [key, value] : headers) {
            if (key == name)
                found = &value;
        }
        return found;
    }
    // All fields of that name, joined by commas.
    std::string joinedHeader(std::string_view name) const
    {
        std::string joined;
        for (const auto& [key, value] : headers) {
            if (key == name)
                joined += (joined.empty() ? "" : ",") + value;
        }
        return joined;
    }
    std::size_t cost() const
    {
        std::size_t total = body.size() + url.size() + location.value_or("").size();
        for (const auto& [key, value] : headers)
            total += key.size() + value.size();
        return total;
    }
};

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The comma-separated directives of a Cache-Control value, lower-cased, each without blanks around.
std::vector<std::string> directives(const std::string& value)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(',', start);
        if (end == std::string::npos)
            end = value.size();
        auto piece = trimmedSpaces(std::string_view(value).substr(start, end - start));
        if (!piece.empty())
            result.push_back(asciiLower(piece));
        start = end + 1;
    }
    return result;
}

std::optional<double> secondsValue(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    double seconds = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    return seconds;
}

// How many more seconds the answer may be reused without asking the server, when its headers allow it to be
// kept at all: an explicit max-age, or an Expires date, less the Age the answer already had. Answers that
// must not be stored or must be checked with the server first are not kept.
std::optional<double> freshness(const Answer& answer)
{
    static const long cacheable[] = { 200, 203, 204, 300, 301, 404, 405, 410, 414, 501 };
    if (std::find(std::begin(cacheable), std::end(cacheable), answer.status) == std::end(cacheable))
        return std::nullopt;
    if (auto vary = answer.header("vary"); vary && vary->find('*') != std::string::npos)
        return std::nullopt;

    std::optional<double> lifetime;
    std::string cacheControl = answer.joinedHeader("cache-control");
    for (const auto& directive : directives(cacheControl)) {
        if (directive == "no-store" || directive == "no-cache" || directive.starts_with("no-cache="))
            return std::nullopt;
        if (directive.starts_with("max-age="))
            lifetime = secondsValue(std::string_view(directive).substr(8));
    }
    if (cacheControl.empty()) {
        for (const auto& directive : directives(answer.joinedHeader("pragma"))) {
            if (directive == "no-cache")
                return std::nullopt;
        }
    }
    if (!lifetime) {
        const std::string* expires = answer.header("expires");
        if (!expires)
            return std::nullopt;
        const CurlLibrary& curl = *CurlLibrary::load(); // an answer came through it
        std::time_t expiry = curl.getdate(expires->c_str(), nullptr);
        const std::string* dateText = answer.header("date");
        std::time_t date = dateText ? curl.getdate(dateText->c_str(), nullptr) : std::time(nullptr);
        if (expiry < 0 || date < 0)
            return std::nullopt;
        lifetime = static_cast<double>(expiry) - static_cast<double>(date);
    }
    if (const std::string* age = answer.header("age")) {
        if (auto seconds = secondsValue(*age))
            *lifetime -= *seconds;
    }
    if (!(*lifetime > 0))
        return std::nullopt;
    return lifetime;
}

// Whether the page asked that its request neither be answered from nor kept in a cache.
bool requestRefusesCache(const Headers& headers)
{
    for (const auto& [name, value] : headers) {
        std::string lower = asciiLower(name);
        if (lower != "cache-control" && lower != "pragma")
            continue;
        for (const auto& directive : directives(value)) {
            if (directive == "no-cache" || directive == "no-store")
                return true;
        }
    }
    return false;
}

// Answers kept in memory up to a number of bytes, the least recently used going first. Any thread.
class AnswerCache {
public:
    explicit AnswerCache(std::size_t capacity)
        : m_capacity(capacity)
    {
    }

    // The answer kept for the key while it is fresh at `now` (seconds on the fetcher's clock).
    std::optional<Answer> lookup(const std::string& key, double now)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return std::nullopt;
        if (!(now - found->second.storedAt < found->second.freshFor)) {
            remove(found);
            return std::nullopt;
        }
        m_order.splice(m_order.begin(), m_order, found->second.position);
        return found->second.answer;
    }

    void store(const std::string& key, const Answer& answer, double now, double freshFor)
    {
        std::size_t cost = answer.cost() + key.size();
        std::lock_guard lock(m_mutex);
        if (auto found = m_entries.find(key); found != m_entries.end())
            remove(found);
        if (cost > m_capacity)
            return;
        while (m_size + cost > m_capacity)
            remove(m_entries.find(m_order.back()));
        m_order.push_front(key);
        m_entries.emplace(key, Entry { answer, now, freshFor, cost, m_order.begin() });
        m_size += cost;
    }

private:
    struct Entry {
        Answer answer;
        double storedAt;
        double freshFor;
        std::size_t cost;
        std::list<std::string>::iterator position;
    };
    using Entries = std::unordered_map<std::string, Entry>;

    void remove(Entries::iterator entry)
    {
        m_size -= entry->second.cost;
        m_order.erase(entry->second.position);
        m_entries.erase(entry);
    }

    std::mutex m_mutex;
    std::size_t m_capacity;
    std::size_t m_size { 0 };
    Entries m_entries;
    std::list<std::string> m_order; // most recently used first
};

std::string cacheKey(const std::string& url, const Headers& headers)
{
    // The page's headers are part of the key: answers to one widget's API key never reach another's.
    std::string key = url + "\n";
    for (const auto& [name, value] : headers)
        key += std::to_string(name.size()) + ":" + name + std::to_string(value.size()) + ":" + value;
    return key;
}

std::optional<std::string> charsetOf(const std::string& contentType)
{
    std::size_t start = contentType.find(';');
    while (start != std::string::npos) {
        std::size_t end = contentType.find(';', start + 1);
        auto parameter = trimmedSpaces(
            std::string_view(contentType)
                .substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
        std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos
            && asciiLower(trimmedSpaces(parameter.substr(0, equals))) == "charset") {
            auto name = trimmedSpaces(parameter.substr(equals + 1));
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
            if (!name.empty())
                return std::string(name);
        }
        start = end;
    }
    return std::nullopt;
}

// The bytes as UTF-8, every ill-formed sequence replaced by U+FFFD.
std::string repairedUTF8(const std::string& bytes)
{
    std::string text;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
        .toUTF8String(text);
    return text;
}

struct ConverterClose {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// The body as text: in the character set the content type names when ICU knows it and the bytes are valid
// in it, otherwise as UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string decodedText(const std::string& bytes, const std::string& contentType)
{
    if (auto charset = charsetOf(contentType)) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(charset->c_str(), &status));
        if (U_SUCCESS(status)) {
            ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
            icu::UnicodeString decoded(
                bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
            if (U_SUCCESS(status)) {
                std::string text;
                decoded.toUTF8String(text);
                return text;
            }
        }
    }
    return repairedUTF8(bytes);
}

// Header fields and addresses come from the server as bytes; the page receives them as text.
Json resultObject(const Answer& answer)
{
    const std::string* contentType = answer.header("content-type");
    return Json { { "status", answer.status },
        { "text", decodedText(answer.body, contentType ? *contentType : "") },
        { "url", repairedUTF8(answer.url) },
        { "contentType", contentType ? repairedUTF8(*contentType) : "" } };
}

using CurlHandle = CurlEasyHandle;

// The easy handles between fetches: each fetch borrows one and gives it back, so that the next fetch reuses
// its open connections and name lookups. There are never more than the fetches that ran at once. Any thread.
class HandleShelf {
public:
    // An idle handle, or a new one; null when libcurl cannot make one.
    CurlHandle take(const CurlLibrary& curl)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                CurlHandle handle = std::move(m_idle.back());
                m_idle.pop_back();
                return handle;
            }
        }
        return CurlHandle(curl.easyInit());
    }

    void giveBack(CurlHandle handle)
    {
        if (!handle)
            return;
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(handle));
    }

private:
    std::mutex m_mutex;
    std::vector<CurlHandle> m_idle;
};

} // namespace

// The worker pool, the cache and the easy handles.
class WidgetFetcher::Session {
public:
    struct Job {
        Request request;
        std::vector<std::string> headerLines;
        double now; // on the fetcher's clock, for the cache
        Completion completion;
    };

    Session(MainQueue& queue, std::size_t maxConcurrent)
        : m_queue(queue)
        , m_cache(cacheCapacity)
        , m_workers("zembrio-fetch", maxConcurrent)
    {
    }

    ~Session()
    {
        // Waiting requests go first, so that none starts once the running ones are told to stop; the pool
        // then waits for those as it goes.
        m_workers.stop();
        m_stopping = true;
    }

    void enqueue(Job job)
    {
        m_workers.async([this, job = std::move(job)]() mutable { perform(job); });
    }

private:
    // What one request of a fetch sends; redirects make the next one.
    struct Hop {
        std::string url;
        std::string method;
        std::optional<std::string> body;
    };
    struct Transfer {
        Answer answer;
        bool tooLarge { false };
        const std::atomic<bool>* stopping;
    };
    // A transfer that the session's end stopped: nobody waits for its outcome.
    struct Stopped { };
    using HopOutcome = std::variant<Answer, std::string, Stopped>;

    // On a worker thread.
    void perform(Job& job)
    {
        const Result<CurlLibrary>& curl = CurlLibrary::load();
        if (!curl) {
            m_queue.post(
                [completion = std::move(job.completion), text = curl.error()] { completion(failure(text)); });
            return;
        }
        CurlHandle handle = m_handles.take(*curl);
        auto outcome = fetch(*curl, handle.get(), job);
        m_handles.giveBack(std::move(handle));
        if (!outcome)
            return;
        m_queue.post([completion = std::move(job.completion), result = std::move(*outcome)]() mutable {
            completion(std::move(result));
        });
    }

    // The whole fetch with its redirects; nothing when the session stopped it.
    std::optional<Result<Json, std::string>> fetch(const CurlLibrary& curl, CURL* handle, const Job& job)
    {
        if (!handle)
            return Result<Json, std::string>(failure(std::string(curl.easyStrerror(CURLE_FAILED_INIT))));
        const auto deadline = std::chrono::steady_clock::now()
            + std::chrono::milliseconds(static_cast<long>(resourceTimeout * 1000));
        const bool pageRefusesCache = requestRefusesCache(job.request.headers);
        Hop hop { job.request.url, sentMethod(job.request.method), job.request.body };
        for (int redirects = 0;; ++redirects) {
            const bool cacheable = hop.method == "GET" && !hop.body && !pageRefusesCache;
            const std::string key = cacheable ? cacheKey(hop.url, job.request.headers) : std::string();
            std::optional<Answer> answer = cacheable ? m_cache.lookup(key, job.now) : std::nullopt;
            if (!answer) {
                auto outcome = send(curl, handle, hop, job, deadline);
                if (std::holds_alternative<Stopped>(outcome))
                    return std::nullopt;
                if (auto* text = std::get_if<std::string>(&outcome))
                    return Result<Json, std::string>(failure(*text));
                answer = std::get<Answer>(std::move(outcome));
                if (auto freshFor = cacheable ? freshness(*answer) : std::nullopt)
                    m_cache.store(key, *answer, job.now, *freshFor);
            }
            // Each redirect is checked against the widget's hosts before anything is sent to its address.
            if (!isRedirect(answer->status) || !answer->location
                || !NetworkAccess::allows(*answer->location, job.request.allowedHosts))
                return Result<Json, std::string>(resultObject(*answer));
            if (redirects >= maximumRedirects)
                return Result<Json, std::string>(
                    failure(std::string(curl.easyStrerror(CURLE_TOO_MANY_REDIRECTS))));
            hop.url = *answer->location;
            if ((answer->status == 303 && hop.method != "HEAD")
                || ((answer->status == 301 || answer->status == 302) && hop.method == "POST")) {
                hop.method = "GET";
                hop.body.reset();
            }
        }
    }

    HopOutcome send(const CurlLibrary& curl, CURL* handle, const Hop& hop, const Job& job,
        std::chrono::steady_clock::time_point deadline)
    {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0)
            return std::string(curl.easyStrerror(CURLE_OPERATION_TIMEDOUT));

        curl.easyReset(handle);
        Transfer transfer;
        transfer.answer.url = hop.url;
        transfer.stopping = &m_stopping;
        char errorText[CURL_ERROR_SIZE] = {};

        GUniquePtr<curl_slist> headerList;
        auto append = [&](const std::string& line) {
            curl_slist* grown = curl.slistAppend(headerList.get(), line.c_str());
            if (grown) {
                (void)headerList.release();
                headerList.reset(grown);
            }
        };
        for (const auto& line : job.headerLines)
            append(line);
        // libcurl would hold larger bodies back for a "100 Continue" that many servers never send.
        if (!hasHeader(job.request.headers, "expect"))
            append("Expect:");

        const long connectLimit
            = std::min<long>(static_cast<long>(idleTimeout * 1000), static_cast<long>(remaining.count()));
        curl.easySetopt(handle, CURLOPT_URL, hop.url.c_str());
        curl.easySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl.easySetopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl.easySetopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl.easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl.easySetopt(handle, CURLOPT_ERRORBUFFER, errorText);
        curl.easySetopt(handle, CURLOPT_USERAGENT, userAgent);
        curl.easySetopt(handle, CURLOPT_HTTPHEADER, headerList.get());
        if (!hasHeader(job.request.headers, "accept-encoding"))
            curl.easySetopt(handle, CURLOPT_ACCEPT_ENCODING, "");
        curl.easySetopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectLimit);
        curl.easySetopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
        curl.easySetopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl.easySetopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(idleTimeout));
        curl.easySetopt(handle, CURLOPT_WRITEFUNCTION, &Session::receiveBody);
        curl.easySetopt(handle, CURLOPT_WRITEDATA, &transfer);
        curl.easySetopt(handle, CURLOPT_HEADERFUNCTION, &Session::receiveHeader);
        curl.easySetopt(handle, CURLOPT_HEADERDATA, &transfer);
        curl.easySetopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl.easySetopt(handle, CURLOPT_XFERINFOFUNCTION, &Session::progress);
        curl.easySetopt(handle, CURLOPT_XFERINFODATA, &transfer);

        if (hop.method == "HEAD") {
            curl.easySetopt(handle, CURLOPT_NOBODY, 1L);
        } else if (hop.method != "GET" || hop.body) {
            curl.easySetopt(handle, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
        }
        if (hop.method != "HEAD" && (hop.body || hop.method == "POST")) {
            const std::string& body = hop.body ? *hop.body : std::string();
            curl.easySetopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl.easySetopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
        }

        CURLcode code = curl.easyPerform(handle);
        if (m_stopping)
            return Stopped {};
        if (transfer.tooLarge)
            return Failure::tooLarge().description();
        if (code != CURLE_OK)
            return std::string(errorText[0] ? errorText : curl.easyStrerror(code));

        curl.easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
        if (transfer.answer.status == 0)
            transfer.answer.status = 200;
        if (isRedirect(transfer.answer.status)) {
            char* location = nullptr;
            if (curl.easyGetinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
                transfer.answer.location = location;
        }
        return std::move(transfer.answer);
    }

    static std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context)
    {
        auto& transfer = *static_cast<Transfer*>(context);
        std::size_t length = size * count;
        if (transfer.answer.body.size() + length > maximumBodySize) {
            transfer.tooLarge = true;
            return CURL_WRITEFUNC_ERROR;
        }
        transfer.answer.body.append(data, length);
        return length;
    }

    static std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context)
    {
        auto& transfer = *static_cast<Transfer*>(context);
        std::size_t length = size * count;
        std::string_view line(data, length);
        // Each status line starts an answer: only the last one (after any "100 Continue") counts.
        if (line.starts_with("HTTP/")) {
            transfer.answer.headers.clear();
            return length;
        }
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && colon > 0) {
            auto value = line.substr(colon + 1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
                value.remove_suffix(1);
            transfer.answer.headers.emplace_back(
                asciiLower(line.substr(0, colon)), std::string(trimmedSpaces(value)));
        }
        return length;
    }

    static int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Transfer*>(context)->stopping->load() ? 1 : 0;
    }

    MainQueue& m_queue;
    AnswerCache m_cache;
    std::atomic<bool> m_stopping { false }; // read by every transfer's progress callback
    HandleShelf m_handles;
    // Last, so that it goes first: its threads have ended before what their fetches use goes.
    WorkerPool m_workers;
};

WidgetFetcher::WidgetFetcher(MainQueue& queue, std::size_t maxConcurrent)
    : m_session(std::make_unique<Session>(queue, maxConcurrent))
    , m_queue(queue)
{
}

WidgetFetcher::~WidgetFetcher() = default;

void WidgetFetcher::load(Request request, Completion completion)
{
    auto lines = headerLines(request.headers);
    if (!lines) {
        m_queue.post([completion = std::move(completion), text = lines.error().description()] {
            completion(failure(text));
        });
        return;
    }
    double now = m_queue.now();
    m_session->enqueue({ std::move(request), std::move(lines).value(), now, std::move(completion) });
}

} // namespace zembrio

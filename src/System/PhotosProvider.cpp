// Every sample and every "photos" action scans the folder afresh on the source's own queue (the tags of
// unchanged files are remembered by the library), so that the index behind the thumbnails always matches
// what the pages were last told. Days and years are counted in the library's zone.
#include "System/PhotosProvider.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace zembrio {

namespace {

// Used by albums() to list the favorites and by pick() to find them. It cannot clash with a
// folder's album id, which is 32 hexadecimal digits.
constexpr const char* favoritesID = "favorites";

// Rounds down, so times before 1970 fall into the right second: -500 ms becomes second -1, not 0.
// Null when the moment is outside the range GLib can represent.
GUniquePtr<GDateTime> momentIn(double ms, GTimeZone* zone)
{
    GUniquePtr<GDateTime> utc(g_date_time_new_from_unix_utc(static_cast<gint64>(std::floor(ms / 1000.0))));
    if (!utc)
        return nullptr;
    return GUniquePtr<GDateTime>(g_date_time_to_timezone(utc.get(), zone));
}

double milliseconds(GDateTime* moment)
{
    return static_cast<double>(g_date_time_to_unix(moment)) * 1000.0;
}

// Has the same three keys as a full payload, so a page can read it without checking which one it
// got.
Json emptyPayload(ConsentState state)
{
    return { { "access", PhotosProvider::accessName(state) }, { "onThisDay", Json::array() },
        { "albums", Json::array() } };
}

} // namespace

PhotosProvider::PhotosProvider(PhotosServices services)
    : m_services(std::move(services))
    , m_random(std::random_device {}())
{
}

PhotosProvider::~PhotosProvider()
{
    // Revoked before the callbacks are handed over, so they find no provider when they run. A scan
    // still under way also finds none when its result arrives, and clears the index through the
    // library pointer it holds.
    m_weakFactory.revokeAll();
    // Every callback is called once, as a reading of a source that has gone is: later, from the main queue.
    for (auto* callbacks : { &m_scanning, &m_waiting }) {
        for (auto& deliver : *callbacks)
            m_services.queue.post([deliver = std::move(deliver)] { deliver(nullptr); });
    }
}

const char* PhotosProvider::accessName(ConsentState state)
{
    switch (state) {
    case ConsentState::NotDetermined:
        return "notDetermined";
    case ConsentState::Granted:
        return "granted";
    case ConsentState::Denied:
        return "denied";
    }
    // Reached only by a value outside the enumeration, which is treated as no access.
    return "denied";
}

// Asked afresh at each use and not remembered, because the answer may change between the start of
// a scan and its end.
bool PhotosProvider::hasAccess() const
{
    return m_services.consent.state(ConsentSource::Photos) == ConsentState::Granted;
}

void PhotosProvider::start(ProviderContext context)
{
    // Set before watchWhenAllowed(), which does nothing without a context.
    m_context = std::move(context);
    m_consentChanged
        = m_services.consent.changed.connect([this](ConsentSource source) { consentChanged(source); });
    watchWhenAllowed();
}

// Ends the watching and the refreshes but not a running scan: its callbacks are still delivered.
// start() can set everything up again afterwards.
void PhotosProvider::stop()
{
    m_watcher.reset();
    m_consentChanged = {};
    m_context.reset();
}

void PhotosProvider::consentChanged(ConsentSource source)
{
    if (source != ConsentSource::Photos)
        return;
    // On withdrawal the index and thumbnails go at once, so photo addresses already on a page stop
    // resolving without waiting for the next sample.
    if (hasAccess())
        watchWhenAllowed();
    else {
        m_watcher.reset();
        m_services.library->forget();
    }
    // Needed for both answers: after a grant the pages get photos, after a withdrawal the empty
    // payload with the new state.
    if (m_context)
        m_context->refresh();
}

// Called from start() and after each change of the answer, in whichever order context and access
// arrive. An existing watcher is kept, so repeated calls do not start a second one.
void PhotosProvider::watchWhenAllowed()
{
    if (!m_context || m_watcher || !hasAccess())
        return;
    // The changed names are ignored, since a refresh leads to a scan of the whole folder. The weak
    // handle covers a call that comes after the provider has gone.
    m_watcher = std::make_unique<FolderWatcher>(
        m_services.library->folder(), m_services.watchDebounce,
        [self = m_weakFactory.handle()](const std::set<std::string>&) {
            auto* provider = self.get();
            if (provider && provider->m_context)
                provider->m_context->refresh();
        },
        m_services.queue);
    m_watcher->start();
}

// Callbacks are gathered so that one scan runs at a time. If A starts a scan and B and C arrive
// during it, A gets the first result, and B and C share a second scan. They do not join the first,
// which may already have walked past a file changed since.
void PhotosProvider::scan(ScanCallback deliver)
{
    m_waiting.push_back(std::move(deliver));
    if (m_scanning.empty())
        startScan();
}

void PhotosProvider::startScan()
{
    // A non-empty m_scanning is what marks a scan as running, so this must be called with at least
    // one callback waiting and no scan under way.
    m_scanning = std::exchange(m_waiting, {});
    m_services.work->async(
        [library = m_services.library, &queue = m_services.queue, self = m_weakFactory.handle()]() {
            auto contents = library->scan();
            queue.post([library, self, contents = std::move(contents)] {
                auto* provider = self.get();
                // The scan has just published an index, and with the provider gone nobody would
                // clear it when access is withdrawn.
                if (!provider) {
                    library->forget();
                    return;
                }
                provider->scanEnded(contents);
            });
        });
}

void PhotosProvider::scanEnded(std::shared_ptr<const PhotoLibrary::Contents> contents)
{
    // Access taken back while the scan ran: the index it made goes too.
    if (!hasAccess()) {
        m_services.library->forget();
        // Null tells the callbacks there is nothing to show: sample() answers with the empty
        // payload and the current state, and "photos" with an empty list.
        contents = nullptr;
    }
    // Taken out before the next scan starts and before the callbacks run. A callback may call
    // scan() itself; it then either waits behind the scan just started or starts one, and the list
    // being looped over is not touched.
    auto ended = std::exchange(m_scanning, {});
    if (!m_waiting.empty())
        startScan();
    for (auto& deliver : ended)
        deliver(contents);
}

Json PhotosProvider::payload(const PhotoLibrary::Contents* contents) const
{
    if (!contents)
        return emptyPayload(m_services.consent.state(ConsentSource::Photos));
    // The queue's clock gives seconds, while photo dates are in milliseconds. One reading serves
    // all entries, so they agree on what today is.
    double now = m_services.queue.wallNow() * 1000.0;
    GTimeZone* zone = m_services.library->timeZone();
    Json onThisDayEntries = Json::array();
    for (const auto& photo : onThisDay(*contents, now, zone))
        onThisDayEntries.push_back(entry(photo, now, zone));
    // Contents are not null on the way through sample() only if scanEnded() found access granted,
    // so the state is not asked again.
    return { { "access", accessName(ConsentState::Granted) }, { "onThisDay", std::move(onThisDayEntries) },
        { "albums", albums(*contents) } };
}

void PhotosProvider::sample(SampleCallback done)
{
    if (!hasAccess()) {
        // Repeated here although a withdrawal already clears the index, so that a sample without
        // access leaves nothing behind either way. The answer comes at once, without a scan.
        m_services.library->forget();
        done(emptyPayload(m_services.consent.state(ConsentSource::Photos)));
        return;
    }
    scan([self = m_weakFactory.handle(), done = std::move(done)](auto contents) {
        auto* provider = self.get();
        if (!provider) {
            // The consent state is reached through the provider, so with the provider gone the
            // neutral answer is given. This is also where callbacks posted by the destructor
            // arrive.
            done(emptyPayload(ConsentState::NotDetermined));
            return;
        }
        done(provider->payload(contents.get()));
    });
}

void PhotosProvider::perform(
    const std::string& action, const Json& arguments, const ActionCaller& caller, ActionCallback done)
{
    if (action == "requestAccess") {
        // A change of the answer reaches consentChanged, which watches the folder and asks for a sample.
        m_services.consent.request({ ConsentSource::Photos, caller.widgetName },
            [done = std::move(done)](ConsentState state) { done(Json(state == ConsentState::Granted)); });
        return;
    }
    if (action == "open") {
        if (!m_services.workspace) {
            done(failure(SystemError::failed("Couldn't open the Pictures folder.")));
            return;
        }
        GUniquePtr<char> uri(g_filename_to_uri(m_services.library->folder().c_str(), nullptr, nullptr));
        if (uri)
            m_services.workspace->open(uri.get());
        done(Json(true));
        return;
    }
    // Checked before access, so an unknown action is reported as such even when access is missing.
    // Requesting access and opening the folder, handled above, need no access.
    if (action != "photos") {
        done(failure(SystemError::unknownAction(name(), action)));
        return;
    }
    if (!hasAccess()) {
        // Missing access is no error for the caller, which gets an empty list just as it would
        // from an empty library.
        done(Json::array());
        return;
    }
    std::optional<std::string> album;
    bool shuffle = false;
    if (arguments.is_object()) {
        // Values of the wrong kind count as absent: a numeric "album" selects all photos, and a
        // "shuffle" of 1 does not shuffle.
        if (auto found = arguments.find("album"); found != arguments.end() && found->is_string())
            album = found->get<std::string>();
        if (auto found = arguments.find("shuffle"); found != arguments.end() && found->is_boolean())
            shuffle = found->get<bool>();
    }
    // Read now because the arguments are only borrowed for this call, while the callback below
    // runs after the scan.
    int limit = photoLimit(arguments);
    scan([self = m_weakFactory.handle(), album = std::move(album), limit, shuffle, done = std::move(done)](
             auto contents) {
        auto* provider = self.get();
        if (!provider || !contents) {
            done(Json::array());
            return;
        }
        auto picked = pick(*contents, album, limit, shuffle, provider->m_random);
        if (!picked) {
            done(failure(picked.error()));
            return;
        }
        double now = provider->m_services.queue.wallNow() * 1000.0;
        Json entries = Json::array();
        for (const auto& photo : *picked)
            entries.push_back(entry(photo, now, provider->m_services.library->timeZone()));
        done(std::move(entries));
    });
}

// Gives one range per earlier year, from local midnight up to but not including the next. On 15
// May 2024 with 2 years these are 15 May 2023 and 15 May 2022.
std::vector<std::pair<double, double>> PhotosProvider::onThisDayRanges(
    double nowMs, int years, GTimeZone* zone)
{
    std::vector<std::pair<double, double>> ranges;
    GUniquePtr<GDateTime> now = momentIn(nowMs, zone);
    if (!now)
        return ranges;
    int year = g_date_time_get_year(now.get());
    int month = g_date_time_get_month(now.get());
    int day = g_date_time_get_day_of_month(now.get());
    for (int back = 1; back <= years; ++back) {
        GUniquePtr<GDateTime> start(g_date_time_new(zone, year - back, month, day, 0, 0, 0));
        // Only 29 February can fail for its day, and the day before stands in: from 29 February
        // 2024, one year back is 28 February 2023 and four years back is 29 February 2020. A year
        // before 1 fails both times and is skipped.
        if (!start)
            start.reset(g_date_time_new(zone, year - back, month, day - 1, 0, 0, 0));
        if (!start)
            continue;
        // A calendar day and not 24 hours, since a day on which the clocks change may last 23 or
        // 25.
        GUniquePtr<GDateTime> end(g_date_time_add_days(start.get(), 1));
        if (!end)
            continue;
        ranges.emplace_back(milliseconds(start.get()), milliseconds(end.get()));
    }
    return ranges;
}

// Counts full years down to the second. A photo from 10 June 2020, 15:00, is 3 years old on 10
// June 2024 at 09:00 and 4 from 15:00 on, so a photo in the onThisDay list may show one year less
// than its calendar years until that time of day.
int PhotosProvider::yearsAgo(double dateMs, double nowMs, GTimeZone* zone)
{
    GUniquePtr<GDateTime> date = momentIn(dateMs, zone);
    GUniquePtr<GDateTime> now = momentIn(nowMs, zone);
    if (!date || !now)
        return 0;
    auto fields = [](GDateTime* moment) {
        return std::array<gint64, 5> { g_date_time_get_month(moment), g_date_time_get_day_of_month(moment),
            g_date_time_get_hour(moment), g_date_time_get_minute(moment), g_date_time_get_second(moment) };
    };
    // The arrays compare from month to second, so the first field that differs decides whether
    // this year's anniversary has been reached.
    int years = g_date_time_get_year(now.get()) - g_date_time_get_year(date.get());
    if (fields(now.get()) < fields(date.get()))
        --years;
    // A date in the future would give a negative count and reads as 0.
    return std::max(0, years);
}

Json PhotosProvider::entry(const PhotoLibrary::Photo& photo, double nowMs, GTimeZone* zone)
{
    Json location = nullptr;
    if (photo.latitude && photo.longitude)
        location = { { "lat", *photo.latitude }, { "lon", *photo.longitude } };
    return { { "id", photo.id }, { "url", PhotoLibrary::url(photo.id) },
        { "date", static_cast<std::int64_t>(std::llround(photo.date)) },
        { "yearsAgo", yearsAgo(photo.date, nowMs, zone) }, { "width", photo.width },
        { "height", photo.height }, { "favorite", photo.favorite }, { "location", std::move(location) } };
}

// The photos come newest first, and stopping at the limit therefore keeps the newest. The limit is
// shared by all years, so a recent year with many photos can leave no room for older ones.
std::vector<PhotoLibrary::Photo> PhotosProvider::onThisDay(
    const PhotoLibrary::Contents& contents, double nowMs, GTimeZone* zone)
{
    std::vector<PhotoLibrary::Photo> found;
    auto ranges = onThisDayRanges(nowMs, onThisDayYears, zone);
    for (const auto& photo : contents.photos) {
        if (found.size() >= onThisDayLimit)
            break;
        bool inRange = std::any_of(ranges.begin(), ranges.end(),
            [&](const auto& range) { return photo.date >= range.first && photo.date < range.second; });
        if (inRange)
            found.push_back(photo);
    }
    return found;
}

// Favorites lead the list even with a count of 0, and do not use up a place of the album limit.
Json PhotosProvider::albums(const PhotoLibrary::Contents& contents)
{
    auto favorites = std::count_if(
        contents.photos.begin(), contents.photos.end(), [](const auto& photo) { return photo.favorite; });
    Json list = Json::array();
    list.push_back(
        { { "id", favoritesID }, { "title", "Favorites" }, { "count", favorites }, { "kind", "smart" } });
    std::vector<const PhotoLibrary::Album*> filled;
    for (const auto& album : contents.albums) {
        if (album.count > 0)
            filled.push_back(&album);
    }
    // Stable, so albums with equal counts keep the title order they have from the scan. Sorting
    // has to come before the cut below, or large albums could be dropped in favor of small ones.
    std::stable_sort(
        filled.begin(), filled.end(), [](const auto* a, const auto* b) { return a->count > b->count; });
    if (filled.size() > albumLimit)
        filled.resize(albumLimit);
    for (const auto* album : filled)
        list.push_back({ { "id", album->id }, { "title", album->title.empty() ? "Album" : album->title },
            { "count", album->count }, { "kind", "album" } });
    return list;
}

// Fractions are cut and the result is kept between 1 and the largest limit: 0 and -5 both give 1.
// A missing value, or one that is no finite number, gives the default.
int PhotosProvider::photoLimit(const Json& arguments)
{
    if (!arguments.is_object())
        return defaultPhotoLimit;
    auto found = arguments.find("limit");
    if (found == arguments.end())
        return defaultPhotoLimit;
    std::optional<double> number = numberValue(*found);
    if (!number || !std::isfinite(*number))
        return defaultPhotoLimit;
    // Clamped while still a double, so that no value outside int's range is ever converted.
    double bounded = std::clamp(std::trunc(*number), 1.0, static_cast<double>(largestPhotoLimit));
    return static_cast<int>(bounded);
}

Result<std::vector<PhotoLibrary::Photo>, SystemError> PhotosProvider::pick(
    const PhotoLibrary::Contents& contents, const std::optional<std::string>& album, int limit, bool shuffle,
    std::mt19937_64& random)
{
    // Pointers into the contents, so that only the photos finally picked are copied. They hold
    // because the contents are not changed during the call.
    std::vector<const PhotoLibrary::Photo*> matching;
    if (!album || album->empty() || *album == "recent") {
        for (const auto& photo : contents.photos)
            matching.push_back(&photo);
    } else if (*album == favoritesID) {
        for (const auto& photo : contents.photos) {
            if (photo.favorite)
                matching.push_back(&photo);
        }
    } else {
        // Looks through all albums of the scan, not just those albums() lists, so an album beyond
        // the album limit can still be asked for by its id.
        bool known = std::any_of(contents.albums.begin(), contents.albums.end(),
            [&](const auto& entry) { return entry.id == *album; });
        if (!known)
            return failure(SystemError::invalidArgument("No album with id \"" + *album + "\""));
        for (const auto& photo : contents.photos) {
            if (photo.album == *album)
                matching.push_back(&photo);
        }
    }
    // Shuffled before the cut, so the pick is drawn from all matching photos. Without it the
    // newest come first, in the order of the contents.
    if (shuffle)
        std::shuffle(matching.begin(), matching.end(), random);
    // A negative limit is raised to 0 first, as converting it to an unsigned size would turn it
    // into a huge count.
    std::size_t count = std::min(matching.size(), static_cast<std::size_t>(std::max(limit, 0)));
    std::vector<PhotoLibrary::Photo> picked;
    picked.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
        picked.push_back(*matching[index]);
    return picked;
}

} // namespace zembrio

// Counting the day's activity once a second, and keeping the day's totals on disk.
#include "System/ActivityProvider.h"

#include "Support/DocumentFile.h"
#include "System/PayloadValues.h"

#include <cmath>
#include <ctime>
#include <utility>

namespace zembrio {

namespace {

// The most a tick counts as active, and the idle time from which the user counts as away.
constexpr double activeLimit = 60;
constexpr double paceWindow = 60;
// Keeps the first keys after a pause from reading as a burst: 10 keys within one second count as
// 10 / 5 / 15 * 60 = 8 words per minute, not 120.
constexpr double shortestPaceWindow = 15;
// In seconds, so a crash loses about the last minute of counting.
constexpr double saveEvery = 60;
constexpr double tickEvery = 1;
constexpr double longestStep = 4000;
constexpr double fallbackScale = 0.25;

} // namespace

std::string ActivityTally::dayString(double wallSeconds)
{
    // Rounds down for times before 1970 too, where a plain cast would cut towards zero: -0.5
    // becomes -1.
    std::time_t seconds = static_cast<std::time_t>(std::floor(wallSeconds));
    std::tm local {};
    if (!localtime_r(&seconds, &local))
        return "0000-00-00";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

// Assigning a fresh tally resets every member not named here, so a field added later starts again
// from zero as well.
void ActivityTally::rollOver(std::string newDay)
{
    *this = ActivityTally { std::move(newDay) };
}

void ActivityTally::add(std::uint64_t keyDelta, std::uint64_t clickDelta, double millimeters, double dt,
    std::optional<double> idle)
{
    // Far beyond any day's input, so that the sums stay whole numbers a page can read.
    constexpr std::uint64_t most = std::uint64_t(1) << 40;
    // The limit is applied while the delta is still unsigned, so the cast cannot turn a huge one
    // negative.
    keys += static_cast<std::int64_t>(std::min(keyDelta, most));
    clicks += static_cast<std::int64_t>(std::min(clickDelta, most));
    // An infinite step would stay in the sum for the rest of the day. Not-a-number already fails
    // the first comparison.
    if (millimeters >= 0 && std::isfinite(millimeters))
        mouseMillimeters += millimeters;
    // An unknown idle time adds nothing. A tick that comes 300 s after the last one adds 60 s.
    if (idle && *idle < activeLimit && dt > 0)
        activeSeconds += std::min(dt, activeLimit);
}

// fromJson() looks for these same key names; a change here must be made there too, or the stored
// totals are refused at the next start.
Json ActivityTally::json() const
{
    return Json { { "day", day }, { "keys", keys }, { "clicks", clicks }, { "switches", switches },
        { "activeSeconds", activeSeconds }, { "mouseMillimeters", mouseMillimeters } };
}

// All or nothing: one missing or wrong field refuses the document, so a tally is never half
// restored.
std::optional<ActivityTally> ActivityTally::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto field = [&](const char* key) -> const Json* {
        auto found = value.find(key);
        return found == value.end() ? nullptr : &*found;
    };
    const Json* day = field("day");
    const Json* keys = field("keys");
    const Json* clicks = field("clicks");
    const Json* switches = field("switches");
    const Json* active = field("activeSeconds");
    const Json* mouse = field("mouseMillimeters");
    // An unsigned number beyond the signed range turns negative in the conversion and is refused
    // with the other negatives.
    auto whole = [](const Json* v) { return v && v->is_number_integer() && v->get<std::int64_t>() >= 0; };
    auto number = [](const Json* v) {
        return v && v->is_number() && std::isfinite(v->get<double>()) && v->get<double>() >= 0;
    };
    // The null tests must come before the reads. The day's text is limited in length but not
    // checked as a date, since start() drops the totals of any day but today.
    if (!day || !day->is_string() || day->get_ref<const std::string&>().size() > 32 || !whole(keys)
        || !whole(clicks) || !whole(switches) || !number(active) || !number(mouse))
        return std::nullopt;
    // Filled by position: the order must follow the struct's declaration, and as three neighbours
    // share a type, a swap would still compile.
    return ActivityTally { day->get<std::string>(), keys->get<std::int64_t>(), clicks->get<std::int64_t>(),
        switches->get<std::int64_t>(), active->get<double>(), mouse->get<double>() };
}

void TypingPace::add(std::int64_t keys, double at)
{
    if (keys >= 1)
        samples.emplace_back(at, keys);
    // Runs for ticks without keys too, so the list empties once typing stops. A sample exactly 60
    // s old stays.
    std::erase_if(samples, [&](const auto& sample) { return sample.first < at - paceWindow; });
}

std::int64_t TypingPace::wordsPerMinute(double now) const
{
    std::int64_t total = 0;
    std::optional<double> first;
    for (const auto& [time, keys] : samples) {
        // Old samples are skipped here as well, because the time asked about may be later than the
        // last add().
        if (now - time > paceWindow)
            continue;
        if (!first)
            first = time;
        total += keys;
    }
    if (!first)
        return 0;
    double span = now - *first;
    // 50 keys whose first sample is 30 s old give 50 / 5 / 30 * 60 = 20 words per minute; were it
    // 5 s old, the 15 s minimum would give 40.
    double window = span < paceWindow ? std::max(span, shortestPaceWindow) : paceWindow;
    return static_cast<std::int64_t>(std::round(double(total) / 5 / window * 60));
}

double ActivityProvider::millimeters(ScreenPoint from, ScreenPoint to, std::optional<double> scale)
{
    double distance = std::hypot(to.x - from.x, to.y - from.y);
    // Written as a negation so that a not-a-number distance also gives 0. A move from (0, 0) to
    // (30, 40) is 50 pixels, or 12.5 mm at the fallback scale.
    if (!(distance > 0 && distance < longestStep))
        return 0;
    double perPixel = scale && *scale > 0 && std::isfinite(*scale) ? *scale : fallbackScale;
    return distance * perPixel;
}

ActivityProvider::ActivityProvider(Services services)
    : m_services(std::move(services))
{
    m_tally.day = ActivityTally::dayString(m_services.queue.wallNow());
    m_lastTick = m_lastSaved = m_services.queue.now();
}

ActivityProvider::~ActivityProvider()
{
    // Callbacks that still hold a handle find null from here on. The totals are not saved here;
    // stop() does that.
    m_weakFactory.revokeAll();
}

// Sets what the next tick() measures against, so that input and time from before start() are not
// counted.
void ActivityProvider::readBaseline()
{
    m_lastTick = m_services.queue.now();
    m_lastCount = m_services.input.count();
    m_lastPointer = m_services.input.pointer();
}

// The stored totals are taken up first, then checked against today, and only then does counting
// begin. The baseline is read after startCounting(), so the first tick adds only what came since.
void ActivityProvider::start(ProviderContext)
{
    if (!m_services.file.empty()) {
        if (!std::exchange(m_readBefore, true))
            removeStaleTemporaries(m_services.file);
        DocumentRead read = readDocument(m_services.file);
        if (read.loaded()) {
            // A document that is missing or refused leaves the totals in memory as they are.
            if (auto stored = ActivityTally::fromJson(read.value))
                m_tally = *stored;
        }
    }
    std::string today = ActivityTally::dayString(m_services.queue.wallNow());
    if (m_tally.day != today)
        m_tally.rollOver(today);
    m_counting = m_services.input.startCounting();
    readBaseline();
    // Remembered so that a first report about the app already in front is not taken for a switch.
    m_activePID = m_services.apps.active() ? std::optional(m_services.apps.active()->pid) : std::nullopt;
    m_appChanges = m_services.apps.changed.connect([self = m_weakFactory.handle()] {
        if (auto* provider = self.get())
            provider->noteActiveApp();
    });
    m_timer = m_services.queue.schedule(tickEvery, [self = m_weakFactory.handle()] {
        if (auto* provider = self.get())
            provider->tick();
    });
}

void ActivityProvider::stop()
{
    m_timer.cancel();
    m_appChanges = {};
    m_counting.reset();
    // Switches reported since the last tick are dropped, so that they do not turn up in the first
    // tick after another start().
    m_pendingSwitches = 0;
    save();
}

void ActivityProvider::noteActiveApp()
{
    std::optional<RunningApp> active = m_services.apps.active();
    std::optional<std::int64_t> pid = active ? std::optional(active->pid) : std::nullopt;
    if (pid == m_activePID)
        return;
    // Stored even for this program or for no app, so that going from an app to this program and
    // back counts one switch: the return.
    m_activePID = pid;
    // Held back for tick(), which adds it after the change of day has been dealt with.
    if (pid && *pid != m_services.ownPID)
        ++m_pendingSwitches;
}

void ActivityProvider::tick()
{
    double now = m_services.queue.now();
    double dt = now - m_lastTick;
    m_lastTick = now;
    std::string today = ActivityTally::dayString(m_services.queue.wallNow());
    // Must come before the additions: everything counted since the last tick then goes to the new
    // day.
    if (m_tally.day != today)
        m_tally.rollOver(today);

    InputCount count = m_services.input.count();
    std::optional<ScreenPoint> pointer = m_services.input.pointer();
    std::optional<double> idle = m_services.session.idleSeconds();
    std::uint64_t keys = countDelta(m_lastCount.keys, count.keys);
    std::uint64_t clicks = countDelta(m_lastCount.clicks, count.clicks);
    double travel = 0;
    // Without a position at both ends there is no travel. The scale is the one at the new
    // position.
    if (pointer && m_lastPointer)
        travel = millimeters(*m_lastPointer, *pointer, m_services.input.millimetersPerPixel(*pointer));
    m_tally.add(keys, clicks, travel, dt, idle);
    m_tally.switches += std::exchange(m_pendingSwitches, 0);
    m_pace.add(static_cast<std::int64_t>(std::min<std::uint64_t>(keys, INT64_MAX)), now);
    m_lastCount = count;
    m_lastPointer = pointer;
    if (now - m_lastSaved > saveEvery)
        save();

    // Each tick books the next one. Its delay need not be exact, because dt is measured from the
    // clock.
    m_timer = m_services.queue.schedule(tickEvery, [self = m_weakFactory.handle()] {
        if (auto* provider = self.get())
            provider->tick();
    });
}

void ActivityProvider::save()
{
    // Set before the outcome is known, so that a failing write is tried again after a minute and
    // not at every tick.
    m_lastSaved = m_services.queue.now();
    if (m_services.file.empty())
        return;
    // A failure keeps the totals in memory; the next save tries again.
    (void)writeDocument(m_services.file, m_tally.json(), { DocumentStyle::Compact });
}

// Reads what the last tick left and changes nothing; only the pace and the idle time are worked
// out for this moment.
void ActivityProvider::sample(SampleCallback done)
{
    double now = m_services.queue.now();
    std::optional<double> idle = m_services.session.idleSeconds();
    // An unknown idle time stays null, distinct from 0, which means input just now.
    Json idleSeconds = idle ? Json(static_cast<std::int64_t>(std::max(0.0, *idle))) : Json(nullptr);
    done(Json { { "day", m_tally.day }, { "keys", m_tally.keys }, { "clicks", m_tally.clicks },
        { "wordsPerMinute", m_pace.wordsPerMinute(now) }, { "appSwitches", m_tally.switches },
        { "mouseMeters", rounded(m_tally.mouseMillimeters / 1000, 2) },
        { "activeSeconds", static_cast<std::int64_t>(m_tally.activeSeconds) },
        { "idleSeconds", idleSeconds } });
}

} // namespace zembrio

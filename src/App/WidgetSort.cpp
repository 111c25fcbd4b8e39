// The two orders of the widget list.
#include "App/WidgetSort.h"

#include "Support/Text.h"
#include "Support/UserDefaults.h"
#include "Widgets/WidgetPrefs.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>
#include <limits>
#include <map>

namespace zembrio {

namespace fs = std::filesystem;

// Converts the list order to and from its stored text and sorts widget copies by it. stored() and
// store() share the spelling of rawValue(), which fromRaw() searches. apply() hands a copy of the
// list to one of two stable sorters, so the caller's list stays as it was. The file-time lookup is
// a parameter used only by the recent order.
std::optional<WidgetSort> WidgetSort::fromRaw(std::string_view raw)
{
    for (WidgetSort sort : allCases) {
        if (sort.rawValue() == raw)
            return sort;
    }
    return std::nullopt;
}

std::string_view WidgetSort::rawValue() const
{
    // These texts are what the defaults hold; changing one makes an order saved under it read back
    // as Name.
    return m_case == Recent ? "recent" : "name";
}

std::string_view WidgetSort::title() const
{
    return m_case == Recent ? "Recently Used" : "Name";
}

WidgetSort WidgetSort::stored(const UserDefaults& defaults)
{
    if (auto raw = defaults.stringValue(defaultsKey)) {
        if (auto sort = fromRaw(*raw))
            return *sort;
    }
    return Name;
}

void WidgetSort::store(UserDefaults& defaults) const
{
    // A failed save still holds for this run; the defaults log it.
    (void)defaults.set(defaultsKey, std::string(rawValue()));
}

std::optional<fs::file_time_type> WidgetSort::fileTime(const fs::path& file)
{
    // With the error_code overload a missing file gives no time instead of throwing.
    std::error_code error;
    auto time = fs::last_write_time(file, error);
    if (error)
        return std::nullopt;
    return time;
}

namespace {

std::vector<WidgetCopy> byName(std::vector<WidgetCopy> copies, const WidgetStore& store)
{
    auto number = [](const WidgetCopy& copy) { return copy.number().value_or(1); };
    std::stable_sort(copies.begin(), copies.end(), [&](const WidgetCopy& a, const WidgetCopy& b) {
        auto nameA = store.displayName(a.widget);
        auto nameB = store.displayName(b.widget);
        // Copy numbers decide only between identical names, so the copies of "Clock" and "clock"
        // stay in separate groups.
        if (nameA != nameB) {
            int order = naturalCompare(nameA, nameB);
            // Names that differ only in letter case fall back to their letters' codes.
            return order != 0 ? order < 0 : nameA < nameB;
        }
        return number(a) < number(b);
    });
    return copies;
}

struct RecentKey {
    bool active { false };
    // Minus infinity puts a copy without any date after the dated ones in its group.
    double date { -std::numeric_limits<double>::infinity() };
};

std::vector<WidgetCopy> byRecentUse(
    std::vector<WidgetCopy> copies, const WidgetStore& store, const WidgetSort::FileTime& fileTime)
{
    // Keys are gathered before sorting: reading preferences and file times inside the comparison
    // would repeat the work, and a value changing midway could make the order inconsistent.
    std::map<std::string, RecentKey> keys;
    for (const auto& copy : copies) {
        if (keys.contains(copy.id))
            continue;
        auto prefs = store.prefs(copy.id);
        RecentKey key;
        key.active = prefs.enabled || prefs.onTop || prefs.menuBar || prefs.notch || prefs.lockScreen;
        if (prefs.lastUsed)
            key.date = *prefs.lastUsed;
        else if (auto time = fileTime(store.fileURL(copy.widget))) {
            // The file clock may count from another epoch, so its time is moved to the system
            // clock before it is compared with last-use dates.
            auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                std::chrono::file_clock::to_sys(*time));
            key.date = referenceDateSeconds(system);
        }
        keys.emplace(copy.id, key);
    }
    std::stable_sort(copies.begin(), copies.end(), [&](const WidgetCopy& a, const WidgetCopy& b) {
        const auto& keyA = keys.at(a.id);
        const auto& keyB = keys.at(b.id);
        if (keyA.active != keyB.active)
            return keyA.active;
        // Equal dates compare as neither first, and the stable sort then keeps their incoming
        // order.
        return keyA.date > keyB.date;
    });
    return copies;
}

} // namespace

std::vector<WidgetCopy> WidgetSort::apply(
    const std::vector<WidgetCopy>& copies, const WidgetStore& store, const FileTime& fileTime) const
{
    if (m_case == Recent)
        return byRecentUse(copies, store, fileTime);
    return byName(copies, store);
}

} // namespace zembrio

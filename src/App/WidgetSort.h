// The order of the Widgets tab's rows: by display name, or recently used first; kept in the user defaults
// under "widgetListSort".
#pragma once

#include "Widgets/WidgetCopies.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace zembrio {

class UserDefaults;
class WidgetStore;

class WidgetSort {
public:
    enum Case { Name, Recent };

    static constexpr const char* defaultsKey = "widgetListSort";
    // In the picker's order.
    static constexpr std::array<Case, 2> allCases { Name, Recent };

    constexpr WidgetSort(Case value)
        : m_case(value)
    {
    }
    constexpr operator Case() const { return m_case; }

    static std::optional<WidgetSort> fromRaw(std::string_view);
    std::string_view rawValue() const;
    // "Name", "Recently Used".
    std::string_view title() const;

    // The stored order; Name when nothing is stored or the text names no order.
    static WidgetSort stored(const UserDefaults&);
    void store(UserDefaults&) const;

    // The content modification time of a widget's file; none when it cannot be read.
    using FileTime
        = std::function<std::optional<std::filesystem::file_time_type>(const std::filesystem::path&)>;
    static std::optional<std::filesystem::file_time_type> fileTime(const std::filesystem::path&);

    // The same copies in this order, stable. Name: by the widget's display name (numbers by value, letter
    // case only between names otherwise equal), then by copy number, a first copy counting as 1. Recent:
    // copies on any surface first, then by their last use, else their file's time, newest first; a copy with
    // neither goes last among its peers. Each copy's preferences and file time are read once.
    std::vector<WidgetCopy> apply(
        const std::vector<WidgetCopy>&, const WidgetStore&, const FileTime& = fileTime) const;

    bool operator==(const WidgetSort&) const = default;

private:
    Case m_case;
};

} // namespace zembrio

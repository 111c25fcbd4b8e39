// Copy ids: the first copy of a widget is named by the widget id, every further copy by the widget id, "~"
// and its copy number; and the value that names one placed copy.
#pragma once

#include "Widgets/Widget.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

namespace WidgetCopies {

// The copy number of a copy id: the decimal integer (optional "+" or "-") after the first "~" that follows
// the widget id. None for a first copy, or when that text is not a 64-bit integer.
std::optional<std::int64_t> number(std::string_view copyID);
// The widget id a copy id names: the text before that "~"; the copy id itself when it is empty or made only
// of "~".
std::string widgetID(std::string_view copyID);
// The copy id of a widget's copy with the given number: the widget id, "~" and the number.
std::string id(std::string_view widgetID, std::int64_t number);

} // namespace WidgetCopies

// One placed copy of a widget.
struct WidgetCopy {
    Widget widget;
    std::string id;

    std::optional<std::int64_t> number() const { return WidgetCopies::number(id); }

    bool operator==(const WidgetCopy&) const = default;
};

} // namespace zembrio

template <> struct std::hash<zembrio::WidgetCopy> {
    std::size_t operator()(const zembrio::WidgetCopy&) const noexcept;
};

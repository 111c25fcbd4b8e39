// What a widget's page last reported about a widget: still loading, fine, failed with a message, or not a
// widget at all. Kept in memory only.
#pragma once

#include <string>

namespace zembrio {

struct WidgetStatus {
    enum class Kind { Loading, Ok, Error, NotWidget };

    Kind kind { Kind::Loading };
    std::string message; // only for error

    static WidgetStatus loading() { return { Kind::Loading, {} }; }
    static WidgetStatus ok() { return { Kind::Ok, {} }; }
    static WidgetStatus error(std::string message) { return { Kind::Error, std::move(message) }; }
    static WidgetStatus notWidget() { return { Kind::NotWidget, {} }; }

    bool operator==(const WidgetStatus&) const = default;
};

} // namespace zembrio

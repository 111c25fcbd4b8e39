// What a widget's page last reported about a widget: still loading, fine, failed with a message, or not a
// widget at all. Kept in memory only.
#pragma once

#include <string>

namespace zembrio {

struct WidgetStatus {
    enum class Kind { loading, ok, error, notWidget };

    Kind kind { Kind::loading };
    std::string message; // only for error

    static WidgetStatus loading() { return { Kind::loading, {} }; }
    static WidgetStatus ok() { return { Kind::ok, {} }; }
    static WidgetStatus error(std::string message) { return { Kind::error, std::move(message) }; }
    static WidgetStatus notWidget() { return { Kind::notWidget, {} }; }

    bool operator==(const WidgetStatus&) const = default;
};

} // namespace zembrio

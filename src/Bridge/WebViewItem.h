// One live web page that a widget page wants shown inside its area, read from an entry of the page's
// "webviews" message.
#pragma once

#include "Bridge/PageRect.h"
#include "Support/Json.h"

#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

struct WebViewItem {
    // What happens to the page once nobody has used it for idleAfter seconds.
    enum class IdleMode { Live, Pause, Blur, Sleep };
    static std::string_view rawValue(IdleMode);

    std::string key; // the page's identity: the widget copy id, "#" and a name unique within the widget
    std::string url; // always http or https, as the page wrote it
    PageRect frame;
    double radius { 0 };
    double zoom { 1 }; // within 0.3 … 3
    bool mobile { false }; // shown as a phone would see it
    bool interactive { true };
    double refresh { 0 }; // seconds between automatic reloads; 0: none
    std::string reload { "0" }; // a new token reloads the page
    IdleMode idle { IdleMode::Pause };
    double idleAfter { 60 }; // seconds, at least 10

    // From one entry: "key" text, "url" an http or https address and the four numbers of the frame are
    // required (nothing otherwise); every other field falls back to its default when absent or of another
    // type, and zoom, refresh and idleAfter are brought within their bounds.
    static std::optional<WebViewItem> read(const Json& entry);

    bool operator==(const WebViewItem&) const = default;
};

} // namespace zembrio

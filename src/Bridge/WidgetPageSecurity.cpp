// Trust of bridge senders and the navigation policy of widget pages.
#include "Bridge/WidgetPageSecurity.h"

#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <algorithm>
#include <array>
#include <glib.h>

namespace zembrio {

namespace {

constexpr std::array<std::string_view, 6> subFrameSchemes { "http", "https", "about", "data", "blob",
    "zembrio" };
constexpr std::array<std::string_view, 3> externalSchemes { "http", "https", "mailto" };

template <std::size_t count>
bool contains(const std::array<std::string_view, count>& list, std::string_view scheme)
{
    return std::find(list.begin(), list.end(), scheme) != list.end();
}

// The scheme of an address, or nothing when the text has none.
std::optional<std::string> schemeOf(const std::string& address)
{
    GUniquePtr<char> scheme(g_uri_parse_scheme(address.c_str()));
    if (!scheme)
        return std::nullopt;
    return std::string(scheme.get());
}

} // namespace

bool WidgetPageSecurity::isTrusted(const FrameIdentity& frame)
{
    if (!frame.isMainFrame)
        return false;
    GUniquePtr<GUri> uri(g_uri_parse(frame.url.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri)
        return false;
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    return isTrusted(frame.isMainFrame, scheme ? scheme : "", host ? host : "");
}

bool WidgetPageSecurity::isTrusted(bool isMainFrame, std::string_view scheme, std::string_view host)
{
    return isMainFrame && lowercased(scheme) == "zembrio" && lowercased(host) == "app";
}

WidgetPageSecurity::Decision WidgetPageSecurity::decision(
    std::optional<std::string_view> scheme, bool isMainFrame, bool linkActivated)
{
    std::string lowered = lowercased(scheme.value_or(""));
    if (!isMainFrame)
        return contains(subFrameSchemes, lowered) ? Decision::allow : Decision::cancel;
    if (lowered == "zembrio")
        return Decision::allow;
    if (linkActivated && contains(externalSchemes, lowered))
        return Decision::openExternally;
    return Decision::cancel;
}

WidgetPageSecurity::Policy WidgetPageSecurity::policy(const NavigationAction& action, Workspace& workspace)
{
    bool isMainFrame = action.targetIsMainFrame.value_or(true);
    auto scheme = action.url ? schemeOf(*action.url) : std::nullopt;
    switch (decision(scheme, isMainFrame, action.linkActivated)) {
    case Decision::allow:
        return Policy::allow;
    case Decision::openExternally:
        workspace.open(*action.url);
        return Policy::cancel;
    case Decision::cancel:
        return Policy::cancel;
    }
    return Policy::cancel;
}

} // namespace zembrio

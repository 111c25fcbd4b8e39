// Trust of bridge senders and the navigation policy of widget pages.
#include "Bridge/WidgetPageSecurity.h"

#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <algorithm>
#include <array>
#include <glib.h>

namespace zembrio {

namespace {

// Decides which message senders may use the bridge and where a navigation in a widget page may go.
// Both checks boil their input down to frame, scheme, host and link, and compare text in lower
// case. policy wraps decision for a page host: it extracts the scheme, asks, and is the one step
// here with an effect, since it opens outside addresses itself. What matches no list is refused.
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
    // GLib returns null for a part the address lacks, and a string_view must not be built from
    // null, hence the empty fallbacks below.
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    return isTrusted(
        frame.isMainFrame ? MainFrame::Yes : MainFrame::No, scheme ? scheme : "", host ? host : "");
}

bool WidgetPageSecurity::isTrusted(MainFrame mainFrame, std::string_view scheme, std::string_view host)
{
    return mainFrame == MainFrame::Yes && lowercased(scheme) == "zembrio" && lowercased(host) == "app";
}

WidgetPageSecurity::Decision WidgetPageSecurity::decision(
    std::optional<std::string_view> scheme, MainFrame mainFrame, LinkActivated linkActivated)
{
    std::string lowered = lowercased(scheme.value_or(""));
    if (mainFrame == MainFrame::No)
        return contains(subFrameSchemes, lowered) ? Decision::Allow : Decision::Cancel;
    // Tested before the link, so a link to another page of the app loads in place. An "https"
    // address goes outside when a link was activated and is cancelled when a script navigated
    // there.
    if (lowered == "zembrio")
        return Decision::Allow;
    if (linkActivated == LinkActivated::Yes && contains(externalSchemes, lowered))
        return Decision::OpenExternally;
    return Decision::Cancel;
}

WidgetPageSecurity::Policy WidgetPageSecurity::policy(const NavigationAction& action, Workspace& workspace)
{
    auto mainFrame = action.targetIsMainFrame.value_or(true) ? MainFrame::Yes : MainFrame::No;
    auto linkActivated = action.linkActivated ? LinkActivated::Yes : LinkActivated::No;
    auto scheme = action.url ? schemeOf(*action.url) : std::nullopt;
    switch (decision(scheme, mainFrame, linkActivated)) {
    case Decision::Allow:
        return Policy::Allow;
    case Decision::OpenExternally:
        // The address is present here: only a scheme from externalSchemes leads to this case, and
        // a scheme comes only from an address. Cancel follows so that the page does not load it as
        // well.
        workspace.open(*action.url);
        return Policy::Cancel;
    case Decision::Cancel:
        return Policy::Cancel;
    }
    return Policy::Cancel;
}

} // namespace zembrio

// The navigation rules of live web pages.
#include "Bridge/LiveWebNavigation.h"

namespace zembrio {

// The new-window case is settled before the rest, so an http address that would load in place is
// opened outside when clicked and cancelled when a script asks for it, but never allowed into a
// new window here.
NavigationDecision LiveWebNavigation::decide(const NavigationAction& action, NewWindow newWindow)
{
    if (!action.scheme || action.url.empty())
        return NavigationDecision::Cancel;
    const std::string& scheme = *action.scheme;
    bool web = scheme == "http" || scheme == "https";
    bool mail = scheme == "mailto";
    if (newWindow == NewWindow::Yes)
        return (web || mail) && action.linkActivated ? NavigationDecision::OpenExternally
                                                     : NavigationDecision::Cancel;
    if (web || scheme == "about" || scheme == "blob" || scheme == "data")
        return NavigationDecision::Allow;
    if (mail && action.linkActivated)
        return NavigationDecision::OpenExternally;
    return NavigationDecision::Cancel;
}

} // namespace zembrio

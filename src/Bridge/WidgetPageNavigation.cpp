// Widget page navigations decided by the page security rules.
#include "Bridge/WidgetPageNavigation.h"

#include "Bridge/WidgetPageSecurity.h"

namespace zembrio {

NavigationDecision WidgetPageNavigation::decide(const NavigationAction& action)
{
    switch (WidgetPageSecurity::decision(action.scheme, action.isMainFrame, action.linkActivated)) {
    case WidgetPageSecurity::Decision::allow:
        return NavigationDecision::allow;
    case WidgetPageSecurity::Decision::openExternally:
        return NavigationDecision::openExternally;
    case WidgetPageSecurity::Decision::cancel:
        return NavigationDecision::cancel;
    }
    return NavigationDecision::cancel;
}

WidgetPageNavigation::Opener WidgetPageNavigation::opener(Workspace& workspace)
{
    return [&workspace](const std::string& url) { workspace.open(url); };
}

} // namespace zembrio

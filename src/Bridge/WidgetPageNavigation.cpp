// Widget page navigations decided by the page security rules.
#include "Bridge/WidgetPageNavigation.h"

#include "Bridge/WidgetPageSecurity.h"

namespace zembrio {

NavigationDecision WidgetPageNavigation::decide(const NavigationAction& action)
{
    switch (WidgetPageSecurity::decision(action.scheme, action.isMainFrame, action.linkActivated)) {
    case WidgetPageSecurity::Decision::Allow:
        return NavigationDecision::Allow;
    case WidgetPageSecurity::Decision::OpenExternally:
        return NavigationDecision::OpenExternally;
    case WidgetPageSecurity::Decision::Cancel:
        return NavigationDecision::Cancel;
    }
    return NavigationDecision::Cancel;
}

WidgetPageNavigation::Opener WidgetPageNavigation::opener(Workspace& workspace)
{
    return [&workspace](const std::string& url) { workspace.open(url); };
}

} // namespace zembrio

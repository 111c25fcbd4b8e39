// Widget page navigations decided by the page security rules.
#include "Bridge/WidgetPageNavigation.h"

#include "Bridge/WidgetPageSecurity.h"

namespace zembrio {

NavigationDecision WidgetPageNavigation::decide(const NavigationAction& action)
{
    using Security = WidgetPageSecurity;
    auto mainFrame = action.isMainFrame ? Security::MainFrame::Yes : Security::MainFrame::No;
    auto linkActivated = action.linkActivated ? Security::LinkActivated::Yes : Security::LinkActivated::No;
    switch (Security::decision(action.scheme, mainFrame, linkActivated)) {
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

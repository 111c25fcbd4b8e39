// Widget page navigations decided by the page security rules.
#include "Bridge/WidgetPageNavigation.h"

#include "Bridge/WidgetPageSecurity.h"

namespace zembrio {

// Translates a page host's question into the terms of the page security rules, and their answer
// back into the host's own type. The decision and the opening are separate steps: decide only
// answers, and the function from opener acts when the caller runs it.
NavigationDecision WidgetPageNavigation::decide(const NavigationAction& action)
{
    auto mainFrame = action.isMainFrame ? MainFrame::Yes : MainFrame::No;
    auto linkActivated = action.linkActivated ? LinkActivated::Yes : LinkActivated::No;
    switch (WidgetPageSecurity::decision(action.scheme, mainFrame, linkActivated)) {
    case WidgetPageSecurity::Decision::Allow:
        return NavigationDecision::Allow;
    case WidgetPageSecurity::Decision::OpenExternally:
        return NavigationDecision::OpenExternally;
    case WidgetPageSecurity::Decision::Cancel:
        return NavigationDecision::Cancel;
    }
    // Reached only if the decision holds a value outside its enum; the navigation is then refused.
    return NavigationDecision::Cancel;
}

WidgetPageNavigation::Opener WidgetPageNavigation::opener(Workspace& workspace)
{
    return [&workspace](const std::string& url) { workspace.open(url); };
}

} // namespace zembrio

// The page security's navigation rules in the form a page host asks for them: a decider for every
// navigation, and an opener that hands what leaves the page to the user's default application.
#pragma once

#include "Platform/PageNavigation.h"
#include "Platform/Workspace.h"

#include <functional>
#include <string>

namespace zembrio {

class WidgetPageNavigation {
public:
    using Opener = std::function<void(const std::string& url)>;

    // WidgetPageSecurity::decision of the action's scheme, frame and link. Opens nothing: a page host may ask
    // about one navigation more than once, and opens the address itself, once, when it acts on the answer.
    static NavigationDecision decide(const NavigationAction&);

    // Opens each address it is given with the workspace, which must outlive the opener.
    static Opener opener(Workspace&);
};

} // namespace zembrio

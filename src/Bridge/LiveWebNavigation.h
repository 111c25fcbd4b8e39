// Where a live web page inside a widget may go. It loads the web's own addresses; only a mail link the user
// clicked goes to the system, and a new window opens in the user's browser only for a web or mail address the
// user clicked. Everything else is cancelled, so a page cannot make the app hand any address to the system.
#pragma once

#include "Platform/LiveWebView.h"
#include "Platform/PageNavigation.h"

namespace zembrio {

class LiveWebNavigation {
public:
    static NavigationDecision decide(const NavigationAction&, NewWindow);
};

} // namespace zembrio

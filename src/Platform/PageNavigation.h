// A navigation inside a widget page and what is done with it: the question every page owner answers for
// each load of the main frame, of an embedded frame and of a request for a new window.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zembrio {

enum class NavigationDecision {
    Allow, // let the web view load it
    OpenExternally, // do not load it; open it with the user's default application
    Cancel, // do not load it
};

// Whether a navigation loads a main frame, and whether the user activated a link for it.
enum class MainFrame { No, Yes };
enum class LinkActivated { No, Yes };

struct NavigationAction {
    std::string url;
    std::optional<std::string> scheme; // in lower case; none when the address has none
    bool isMainFrame { true }; // a request for a new window counts as the main frame
    bool linkActivated { false }; // the user activated a link

    bool operator==(const NavigationAction&) const = default;
};

// Must decide every action; it may be asked about one navigation more than once.
using NavigationDecider = std::function<NavigationDecision(const NavigationAction&)>;

} // namespace zembrio

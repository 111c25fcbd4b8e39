// The two rules that keep widget code inside its page: only the runtime page's own main frame may talk to the
// bridge, and every navigation inside a widget page is tested against short lists of schemes.
#pragma once

#include "Platform/PageMessage.h"
#include "Platform/PageNavigation.h"
#include "Platform/Workspace.h"

#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

class WidgetPageSecurity {
public:
    // The address every page owner loads into its web view.
    static constexpr std::string_view runtimePageURL = "zembrio://app/runtime/index.html";

    // What becomes of one navigation.
    enum class Decision {
        Allow, // the web view loads it
        OpenExternally, // not loaded in the page; the user's default application opens it
        Cancel, // not loaded
    };
    // What the page host tells the engine.
    enum class Policy { Allow, Cancel };

    // A navigation as the page host sees it.
    struct NavigationAction {
        // Whether the target frame is a main frame; none when there is no target frame (a request for a new
        // window), which counts as a main-frame navigation.
        std::optional<bool> targetIsMainFrame;
        std::optional<std::string> url; // none when the request has no address
        bool linkActivated { false }; // the user activated a link
    };

    // Whether a message's sender is the runtime page's main frame: a main frame whose address has the scheme
    // "zembrio" and the host "app", compared in lower case. Addresses that do not parse are not trusted.
    static bool isTrusted(const FrameIdentity&);
    static bool isTrusted(MainFrame, std::string_view scheme, std::string_view host);

    // Sub-frames may load "http", "https", "about", "data", "blob" and "zembrio"; the main frame loads only
    // "zembrio", and sends an activated link to "http", "https" or "mailto" to the user's default
    // application; everything else is cancelled. Schemes compare in lower case; none counts as empty.
    static Decision decision(std::optional<std::string_view> scheme, MainFrame, LinkActivated);

    // The decision for the navigation, opening the address with the workspace when it goes outside.
    static Policy policy(const NavigationAction&, Workspace&);
};

} // namespace zembrio

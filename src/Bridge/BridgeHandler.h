// The bridge of one widget page: refuses messages from anything but the runtime page's main frame, answers
// data-source reads and actions, fetches, shell commands and addresses to open, and hands every other message
// to the page's owner.
#pragma once

#include "Bridge/BridgeDelegate.h"
#include "Bridge/FetchGovernor.h"
#include "Bridge/NetworkAccess.h"
#include "Bridge/WidgetFetcher.h"
#include "Platform/MainQueue.h"
#include "Platform/PageMessage.h"
#include "Platform/Workspace.h"
#include "Shell/ShellRunner.h"
#include "System/SystemHub.h"

#include <memory>

namespace zembrio {

// What a handler answers with; all of it outlives every handler.
struct BridgeServices {
    SystemHub& hub;
    NetworkAccess& network;
    ShellRunner& shell;
    Workspace& workspace;
    FetchGovernor& fetches;
    WidgetFetcher& fetcher;
    MainQueue& clock; // dates each fetch for the governor
};

// Main thread only. Every message gets exactly one reply, at once or later from the hub, the shell runner
// or the fetch governor; later replies capture only the page's reply handler, so they may come after the
// handler is gone.
class BridgeHandler {
public:
    static constexpr double commandTimeout = 30; // seconds
    // The answers to a read of a source, or an action, that the owner does not allow.
    static constexpr const char* sourceRefusedText
        = "Previews don't read personal data; add sample data with `export const preview`.";
    static constexpr const char* actionRefusedText = "Previews don't change anything on this computer.";

    explicit BridgeHandler(BridgeServices);

    // The page's owner, held weakly; without one (or once it is gone), messages for it are dropped, commands
    // answer with empty output, fetches fail as from a preview and nothing is opened.
    void setDelegate(std::weak_ptr<BridgeDelegate>);

    // One message from the page host: trust, then parsing, then the reply of its kind.
    void handle(PageMessage);

private:
    void fetch(const BridgeMessage::Fetch&, BridgeDelegate*, const PageReplyHandler&);
    void run(const std::string& command, BridgeDelegate*, const PageReplyHandler&);
    void openURL(const std::string& address, BridgeDelegate*);

    BridgeServices m_services;
    std::weak_ptr<BridgeDelegate> m_delegate;
};

} // namespace zembrio

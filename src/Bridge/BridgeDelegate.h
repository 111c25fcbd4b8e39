// The owner of a widget page as its bridge handler sees it: it receives every message the handler does not
// answer itself and decides what the page may do.
#pragma once

#include "Bridge/BridgeMessage.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// Held weakly by the handler (a std::weak_ptr), so a handler never keeps its owner alive and finds out when
// the owner is gone. Every call comes on the main thread.
class BridgeDelegate {
public:
    virtual ~BridgeDelegate() = default;

    // A message for the owner, called synchronously while the page waits for its empty reply.
    virtual void bridge(const BridgeMessage&) = 0;

    // The folder in which the page's shell commands run.
    virtual std::filesystem::path commandDirectory() const = 0;

    // Whether the page may run shell commands and open addresses.
    virtual bool allowsCommands() const { return true; }
    // A command the page may not run.
    virtual void commandBlocked(const std::string& /* command */) { }

    // Whether the page may fetch from the network.
    virtual bool allowsNetwork() const { return allowsCommands(); }
    // An address the page may not fetch.
    virtual void networkBlocked(const std::string& /* url */) { }

    // Whether the page may read the data source with "system.get"; the owner decides its subscriptions
    // itself.
    virtual bool allowsSource(const std::string& /* source */) const { return true; }
    // Whether the page may perform data-source actions ("system.action"), which change things on the
    // computer.
    virtual bool allowsSourceActions() const { return true; }
    // The display name of the widget of the copy, when the page shows that copy; none otherwise. What a
    // source names when it asks the user on the widget's behalf.
    virtual std::optional<std::string> widgetNameOf(const std::string& /* copyID */) const
    {
        return std::nullopt;
    }
    // The copies the page shows, by copy id: what the data hub answers a read of a source whose data belongs
    // to one widget by. None for a page that shows no widget copies.
    virtual std::vector<std::string> shownCopies() const { return {}; }
};

} // namespace zembrio

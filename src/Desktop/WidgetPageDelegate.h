// The owner of a widget page as the bridge and the data hub hold it: weakly, so that neither keeps the owner
// alive; the owner sets `owner` to null when it goes. The desktop's, the floating and the island's pages
// share it: each hands the page's messages to its own `bridge`, runs commands in its store's folder, takes
// the hub's pushes through its page calls and names the copies it shows (`widgetNameOf`, `shownCopies`). A
// page shown while the screen is locked is limited: anyone at the locked computer could use it.
#pragma once

#include "Bridge/BridgeDelegate.h"
#include "System/SystemHub.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// What a page may do beyond showing its widgets and reading data: everything, or, on the lock screen, no
// shell commands, no addresses opened and no source actions (fetches stay allowed, to show data).
enum class WidgetPageAccess { Full, Locked };

// The owner befriends its delegate: `bridge`, `widgetNameOf`, `m_store` and `m_calls` may stay private.
template <typename Owner> class WidgetPageDelegate final : public BridgeDelegate, public SystemClient {
public:
    explicit WidgetPageDelegate(Owner* owner, WidgetPageAccess access = WidgetPageAccess::Full)
        : owner(owner)
        , access(access)
    {
    }

    void bridge(const BridgeMessage& message) override
    {
        if (owner)
            owner->bridge(message);
    }
    // Widget commands run in the widgets folder.
    std::filesystem::path commandDirectory() const override
    {
        return owner ? owner->m_store.folder() : std::filesystem::path();
    }
    bool allowsCommands() const override { return access == WidgetPageAccess::Full; }
    bool allowsNetwork() const override { return true; }
    bool allowsSourceActions() const override { return access == WidgetPageAccess::Full; }
    // Delivered rather than called: the page compiles no script and parses no text for the pushes that come
    // every second.
    void pushSystem(const Json& payloads) override
    {
        if (owner)
            owner->m_calls.deliver("zembrio.system.receiveAll", payloads);
    }
    // The widgets of one page share its script context, so one of them could say it is another: the page
    // names a copy only while every copy it shows is of that one widget.
    std::optional<std::string> widgetNameOf(const std::string& copyID) const override
    {
        return owner ? owner->widgetNameOf(copyID) : std::nullopt;
    }
    // Both the bridge's reads and the hub's pushes ask it; the owner tells the hub when it changes.
    std::vector<std::string> shownCopies() const override
    {
        return owner ? owner->shownCopies() : std::vector<std::string> {};
    }

    Owner* owner;
    const WidgetPageAccess access;
};

} // namespace zembrio

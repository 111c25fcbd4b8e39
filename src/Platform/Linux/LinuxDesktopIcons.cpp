// The choice of the desktop's icon setting among the desktop environments' backends.
#include "Platform/Linux/LinuxDesktopIcons.h"

#include "Platform/Linux/GSettingsDesktopIcons.h"
#include "Platform/Linux/XfconfDesktopIcons.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace zembrio {

namespace {

// A name as XDG_CURRENT_DESKTOP spells it, in lower case. Names are short; anything longer than the bound
// matches nothing.
std::string lowered(std::string_view name)
{
    constexpr std::size_t longestName = 64;
    // An over-long name comes back empty, which equals none of the names compared below, so the
    // search moves on to the next one.
    if (name.size() > longestName)
        return {};
    std::string lower(name);
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

} // namespace

DesktopIconsChoice chooseDesktopIcons(
    std::string_view currentDesktops, const std::function<bool(const ShowIconsKey&)>& isInstalled)
{
    using Backend = DesktopIconsChoice::Backend;
    while (!currentDesktops.empty()) {
        std::size_t end = std::min(currentDesktops.find(':'), currentDesktops.size());
        std::string name = lowered(currentDesktops.substr(0, end));
        // With "ubuntu:GNOME" the first pass cuts 7 characters and leaves "GNOME"; the second has
        // end 5, and the bound keeps the cut at 5 rather than 6, which empties the view and ends
        // the loop.
        currentDesktops.remove_prefix(std::min(end + 1, currentDesktops.size()));

        if (name == "xfce")
            return { Backend::Xfconf };
        const ShowIconsKey* key = nullptr;
        if (name == "mate")
            key = &mateShowIconsKey;
        else if (name == "x-cinnamon" || name == "cinnamon")
            key = &nemoShowIconsKey;
        else if ((name == "gnome" || name == "unity") && isInstalled(nautilusDesktopKey))
            key = &gnomeShowIconsKey;
        // A known desktop whose key is not installed does not end the search: a later name in the
        // list can still supply a backend.
        if (key && isInstalled(*key))
            return { Backend::ShowIconsKey, *key };
    }
    return {};
}

std::unique_ptr<DesktopIconsSwitch> makeDesktopIcons(const DesktopIconsServices& services)
{
    auto choice = chooseDesktopIcons(services.currentDesktops, [&services](const ShowIconsKey& key) {
        return GSettingsDesktopIcons::isInstalled(services.schemas, key.schemaID, key.key);
    });
    switch (choice.backend) {
    case DesktopIconsChoice::Backend::ShowIconsKey:
        return std::make_unique<GSettingsDesktopIcons>(
            services.schemas, services.settingsBackend, choice.key.schemaID, choice.key.key);
    case DesktopIconsChoice::Backend::Xfconf:
        return std::make_unique<XfconfDesktopIcons>(services.sessionBus, services.defaults);
    case DesktopIconsChoice::Backend::None:
        break;
    }
    // A desktop without a backend still gets a switch object, so the caller needs no null check.
    return std::make_unique<UnavailableDesktopIcons>();
}

} // namespace zembrio

// Which setting of the desktop environment hides the desktop's file icons, chosen once at launch from the
// desktops the session names and the settings installed, and the switch of a desktop that has none. Nothing
// here ends or restarts a process: each backend changes a setting its file manager follows as it changes.
#pragma once

#include "Platform/DesktopIconsSwitch.h"
#include "Platform/SystemBus.h"
#include "Support/UserDefaults.h"

#include <functional>
#include <gio/gio.h>
#include <memory>
#include <string_view>

namespace zembrio {

// A GSettings boolean key that says whether the file manager draws icons on the desktop.
struct ShowIconsKey {
    const char* schemaID;
    const char* key;

    bool operator==(const ShowIconsKey& other) const
    {
        return std::string_view(schemaID) == other.schemaID && std::string_view(key) == other.key;
    }
};

struct DesktopIconsChoice {
    enum class Backend {
        // No setting Zembrio knows: the icons cannot be hidden (UnavailableDesktopIcons).
        None,
        // The GSettings key `key`.
        ShowIconsKey,
        // xfdesktop's icon style in xfconf.
        Xfconf,
    };
    Backend backend { Backend::None };
    ShowIconsKey key { "", "" };

    bool operator==(const DesktopIconsChoice&) const = default;
};

// The settings of MATE (Caja), Cinnamon (Nemo) and of GNOME before 3.28 (Nautilus).
inline constexpr ShowIconsKey mateShowIconsKey { "org.mate.background", "show-desktop-icons" };
inline constexpr ShowIconsKey nemoShowIconsKey { "org.nemo.desktop", "show-desktop-icons" };
inline constexpr ShowIconsKey gnomeShowIconsKey { "org.gnome.desktop.background", "show-desktop-icons" };
// GNOME keeps its key installed after Nautilus stopped drawing the desktop (3.28), and nothing reads it
// there; only a Nautilus that still draws it ships its desktop settings, so GNOME's key counts with them.
inline constexpr ShowIconsKey nautilusDesktopKey { "org.gnome.nautilus.desktop", "home-icon-visible" };

// The backend of the first desktop named in `currentDesktops` (XDG_CURRENT_DESKTOP: names separated by
// colons, in any case) that has one: MATE, Cinnamon (X-Cinnamon), GNOME and Unity through their key when
// `isInstalled` says the schema has it (GNOME's and Unity's only beside Nautilus's desktop settings), Xfce
// through xfconf; else none.
DesktopIconsChoice chooseDesktopIcons(
    std::string_view currentDesktops, const std::function<bool(const ShowIconsKey&)>& isInstalled);

// What the switch is chosen from and made with.
struct DesktopIconsServices {
    // The desktops the session names (XDG_CURRENT_DESKTOP).
    std::string_view currentDesktops;
    // The installed GSettings schemas (none when null) and the settings backend (the default one when null):
    // the app passes the default source, tests a private one and a memory backend.
    GSettingsSchemaSource* schemas;
    GSettingsBackend* settingsBackend;
    // For xfconf; the switch keeps them, so they outlive it.
    SystemBus& sessionBus;
    UserDefaults& defaults;
};

// The switch of the chosen backend, made once at launch.
std::unique_ptr<DesktopIconsSwitch> makeDesktopIcons(const DesktopIconsServices&);

} // namespace zembrio

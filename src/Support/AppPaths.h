// The fixed places of the app's files (XDG folders), and the form in which a folder's path is shown to the
// user.
#pragma once

#include "Support/Result.h"

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace zembrio::AppPaths {

// Every place is computed afresh from HOME and the XDG_* variables on each call, and none is created by
// asking for it. An XDG variable that is unset, empty or not absolute counts as unset.

// The user's home folder: $HOME, else the home folder of the user's account entry.
std::filesystem::path homeDirectory();
// $XDG_DATA_HOME, default ~/.local/share.
std::filesystem::path dataHome();
// $XDG_CONFIG_HOME, default ~/.config.
std::filesystem::path configHome();

// The user's Pictures folder: XDG_PICTURES_DIR as user-dirs.dirs in the config home sets it (an absolute
// path or one under "$HOME/"), else ~/Pictures. A setting that names the home folder itself (what
// xdg-user-dirs writes for a folder it has no place for) counts as unset.
std::filesystem::path picturesDirectory();

// The app's support folder, <data home>/Zembrio.
std::filesystem::path supportDirectory();
// <support folder>/widgets.
std::filesystem::path defaultWidgetsFolder();
// <support folder>/widget-settings.json, the preferences document.
std::filesystem::path prefsFile();
// <data home>/Übersicht/widgets, the widgets folder of the other desktop-widget app.
std::filesystem::path classicWidgetsFolder();
// <config home>/Zembrio.
std::filesystem::path configDirectory();
// <config folder>/defaults.json, the user-defaults document.
std::filesystem::path defaultsFile();

// The path as the user reads it: trailing slashes dropped (the root stays "/"), the home folder written "~"
// (only as whole leading components), and every component equal to "ubersicht" without regard to case and
// diacritics written "Classic Widgets".
std::string displayPath(const std::filesystem::path&);

// Creates the folder and every missing parent, each made with `mode`. Folders that exist are left as they
// are. Fails with a whole sentence when a folder cannot be made or a component is not a folder.
Status ensureDirectory(const std::filesystem::path&, mode_t mode = 0700);
// Creates the support folder (and its parents) and makes sure only the user may enter it (mode 0700).
Status ensureSupportDirectory();

} // namespace zembrio::AppPaths

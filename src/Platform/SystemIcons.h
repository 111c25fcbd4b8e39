// The desktop's icons drawn as PNG: symbolic icons of the icon theme, the icons of installed applications
// and the icons the file manager shows for files and folders. The Linux implementation is GtkSystemIcons
// (the GTK icon theme and desktop files); tests use FakeSystemIcons. Main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class SystemIcons {
public:
    virtual ~SystemIcons() = default;

    // The first of the named symbolic icons that the theme has, drawn in black on transparent (its warning
    // and error parts too), as a PNG of exactly pixels × pixels; nothing when the theme has none of them.
    virtual std::optional<std::string> symbolicIcon(const std::vector<std::string>& names, int pixels) = 0;

    // The icon of the installed application with that desktop-file id ("org.gnome.Nautilus.desktop"), or the
    // generic application icon when it names none, as a PNG of exactly pixels × pixels; nothing when no such
    // application is installed.
    virtual std::optional<std::string> applicationIcon(const std::string& desktopFileID, int pixels) = 0;

    // The icon the file manager shows for the existing file or folder, as a PNG of exactly pixels × pixels;
    // nothing when it cannot be drawn.
    virtual std::optional<std::string> fileIcon(const std::filesystem::path&, int pixels) = 0;
};

} // namespace zembrio

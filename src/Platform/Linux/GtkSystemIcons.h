// The desktop's icons from the GTK icon theme: symbolic icons by name, applications by desktop-file id
// (GDesktopAppInfo), files and folders by the icon GIO gives their content type.
#pragma once

#include "Platform/SystemIcons.h"
#include "Support/GLibPtr.h"

#include <gtk/gtk.h>

namespace zembrio {

class GtkSystemIcons final : public SystemIcons {
public:
    // The default screen's theme when a display is open (it follows the user's theme setting); otherwise a
    // theme of its own, which is Adwaita with the hicolor fallback.
    GtkSystemIcons();

    std::optional<std::string> symbolicIcon(const std::vector<std::string>& names, int pixels) override;
    std::optional<std::string> applicationIcon(const std::string& desktopFileID, int pixels) override;
    std::optional<std::string> fileIcon(const std::filesystem::path&, int pixels) override;

private:
    std::optional<std::string> draw(GIcon*, const char* fallbackName, int pixels);

    GObjectPtr<GtkIconTheme> m_theme;
};

} // namespace zembrio

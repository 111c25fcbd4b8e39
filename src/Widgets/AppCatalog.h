// The applications installed on the computer, as an app setting names them: by desktop-file id
// ("org.gnome.Calculator.desktop"), with the name and icon the desktop shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

struct InstalledApp {
    std::string id;
    std::string name;
    // The icon in GIO's text form (a theme icon name or a file path), empty when it has none.
    std::string icon;
    bool operator==(const InstalledApp&) const = default;
};

class AppCatalog {
public:
    virtual ~AppCatalog() = default;
    // The apps the desktop shows in its menus, sorted by name.
    virtual std::vector<InstalledApp> apps() = 0;
    // The installed app with exactly that id, or nothing; the id is only compared, never read as a path.
    virtual std::optional<InstalledApp> app(std::string_view id) = 0;
};

} // namespace zembrio

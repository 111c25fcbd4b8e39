// The app's login item: an XDG autostart entry, "zembrio.desktop" in the autostart folder of the config home,
// that starts the running executable when the user logs in.
#pragma once

#include "Support/Result.h"

#include <filesystem>

namespace zembrio {

class LoginItem {
public:
    static constexpr const char* fileName = "zembrio.desktop";

    // The entry lives at `file`; the app passes defaultFile() and AppResources::executable().
    LoginItem(std::filesystem::path file, std::filesystem::path executable);

    // <config home>/autostart/zembrio.desktop, read from the environment now.
    static std::filesystem::path defaultFile();

    const std::filesystem::path& file() const { return m_file; }

    // Whether the entry is there, is a desktop entry that starts Zembrio, and is not switched off by the
    // desktop (Hidden=true, or X-GNOME-Autostart-enabled=false).
    bool isEnabled() const;

    enum class Enabled { No, Yes };
    // Writes the entry through a temporary file renamed into place, or removes it. Fails with a whole
    // sentence; removing an entry that is not there succeeds.
    Status setEnabled(Enabled);

private:
    std::filesystem::path m_file;
    std::filesystem::path m_executable;
};

} // namespace zembrio

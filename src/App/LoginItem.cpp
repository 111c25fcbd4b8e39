// Writing, reading and removing the autostart entry.
#include "App/LoginItem.h"

#include "App/DesktopIntegration.h"
#include "Support/AppPaths.h"
#include "Support/DocumentFile.h"
#include "Support/GLibPtr.h"

#include <glib.h>
#include <system_error>

namespace fs = std::filesystem;

namespace zembrio {

namespace {

// An autostart entry is a few hundred bytes; anything far larger is not one of ours.
constexpr std::uintmax_t maximumEntrySize = 64 * 1024;

std::string entryText(const std::string& exec)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zembrio\n"
           "Comment=Desktop widgets written as JSX\n"
           "Exec="
        + exec
        + "\n"
          "Icon=com.zembrio.Zembrio\n"
          "Terminal=false\n"
          "StartupNotify=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

bool keyIs(GKeyFile* file, const char* key, bool wanted)
{
    GUniqueOutPtr<GError> error;
    gboolean value = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, key, error.out());
    return !error && bool(value) == wanted;
}

} // namespace

LoginItem::LoginItem(fs::path file, fs::path executable)
    : m_file(std::move(file))
    , m_executable(std::move(executable))
{
}

fs::path LoginItem::defaultFile()
{
    return AppPaths::configHome() / "autostart" / fileName;
}

bool LoginItem::isEnabled() const
{
    std::error_code error;
    // Only a regular file of a sensible size is read, so a pipe or a device in its place cannot stall us.
    if (!fs::is_regular_file(m_file, error) || fs::file_size(m_file, error) > maximumEntrySize || error)
        return false;
    GUniquePtr<GKeyFile> file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), m_file.c_str(), G_KEY_FILE_NONE, nullptr))
        return false;
    if (keyIs(file.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN, true)
        || keyIs(file.get(), "X-GNOME-Autostart-enabled", false))
        return false;
    // Ours when the program it starts is a zembrio executable, wherever it is installed.
    GUniquePtr<char> exec(g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, "Exec", nullptr));
    GUniqueOutPtr<char*> argv;
    if (!exec || !g_shell_parse_argv(exec.get(), nullptr, argv.out(), nullptr) || !argv.get()[0])
        return false;
    return fs::path(argv.get()[0]).filename() == "zembrio";
}

Status LoginItem::setEnabled(Enabled enabled)
{
    if (enabled == Enabled::Yes) {
        // Where the executable's path cannot be written in an entry, the one on the PATH starts.
        auto exec = DesktopIntegration::execValue(m_executable).value_or("zembrio %U");
        if (auto written = writeFileAtomically(m_file, entryText(exec)); !written)
            return failure("Couldn't set Zembrio to open at login. " + written.error());
        return {};
    }
    std::error_code error;
    fs::remove(m_file, error);
    if (error)
        return failure("Couldn't stop Zembrio from opening at login: " + error.message() + ".");
    return {};
}

} // namespace zembrio

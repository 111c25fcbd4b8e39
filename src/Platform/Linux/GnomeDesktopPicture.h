// The desktop picture as GNOME (and desktops that share its settings) keep it in GSettings.
#pragma once

#include "Platform/DesktopPicture.h"
#include "Support/GLibPtr.h"

#include <gio/gio.h>

namespace zembrio {

class GnomeDesktopPicture final : public DesktopPicture {
public:
    // Reads the installed schemas through the default settings backend.
    GnomeDesktopPicture();
    // Reads the schemas of the given source through the given backend (the default one when null); a null
    // source has no schemas at all. Tests use a private schema folder and a memory backend.
    GnomeDesktopPicture(GSettingsSchemaSource*, GSettingsBackend*);

    // The file of "picture-uri" in org.gnome.desktop.background ("picture-uri-dark" when the desktop prefers
    // dark and has that key), the same for every screen; nothing when the schema is not installed or the
    // value is empty or not a file URI.
    std::optional<std::filesystem::path> picturePath(std::string_view displayKey) override;

private:
    std::optional<std::string> stringSetting(
        const char* schemaID, const char* key, const char* fallbackKey = nullptr);

    GUniquePtr<GSettingsSchemaSource> m_schemas;
    GObjectPtr<GSettingsBackend> m_backend;
};

} // namespace zembrio

// The desktop's icons as a file manager draws them when a GSettings boolean key says to show them: MATE's
// Caja, Cinnamon's Nemo, and Nautilus before GNOME 3.28. The file managers follow the key as it changes.
#pragma once

#include "Platform/DesktopIconsSwitch.h"
#include "Platform/Linux/SignalConnection.h"
#include "Support/GLibPtr.h"

#include <gio/gio.h>
#include <string>

namespace zembrio {

// Main thread only.
class GSettingsDesktopIcons final : public DesktopIconsSwitch {
public:
    // Whether the source has the schema, with a fixed path and the key as a boolean; a null source has no
    // schemas. Never aborts on a schema that is missing, as g_settings_new would.
    static bool isInstalled(GSettingsSchemaSource*, const char* schemaID, const char* key);

    // Reads and writes the key through the backend (the default one when null). A key that is not installed
    // (see isInstalled) reads as shown and cannot be written.
    GSettingsDesktopIcons(GSettingsSchemaSource*, GSettingsBackend*, const char* schemaID, const char* key);
    GSettingsDesktopIcons(const GSettingsDesktopIcons&) = delete;
    GSettingsDesktopIcons& operator=(const GSettingsDesktopIcons&) = delete;

    bool areHidden() override;
    // Writing the key is the whole change; `done` runs before this returns.
    void setHidden(bool hidden, std::function<void(Status)> done) override;

private:
    static void keyChanged(GSettings*, const char* key, gpointer self);

    std::string m_key;
    GObjectPtr<GSettings> m_settings;
    SignalConnection m_changed;
};

} // namespace zembrio

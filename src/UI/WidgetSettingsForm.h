// The settings form of one placed copy: a field that asks the AI widget builder for a change, the copy's
// theme (in a popover chooser) and colour overrides, one control per field of the widget's settings schema,
// the hidden page elements of a web-page widget and "Reset to Defaults". Every value is read from the widget
// store and written back the moment it changes; there is no Save or Cancel.
#pragma once

#include "UI/SettingControl.h"
#include "UI/WidgetThumbnailView.h"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace zembrio {

class HiddenElements;

// What the form borrows; everything outlives the form.
struct WidgetSettingsFormServices {
    SettingControlServices controls;
    HiddenElements& hiddenElements;
    ThumbnailViewServices thumbnails;
    // Opens the AI widget builder on the copy, with the request when there is one.
    std::function<void(const WidgetCopy&, const std::optional<std::string>& prompt)> editWithAI;
};

// The form, which follows the store while it lives: a schema that arrives later grows its fields and the
// reset bar; values changed elsewhere show at once. A secret the keyring would not take shows the store's
// sentence under its field.
GtkWidget* makeWidgetSettingsForm(const WidgetCopy&, WidgetStore&, const WidgetSettingsFormServices&);

} // namespace zembrio

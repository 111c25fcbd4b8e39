// The native control of one widget setting, chosen by the field's kind: entries, a switch, linked toggle
// buttons or a combo box, a colour button, a slider, a date picker, the list editor, the shortcut
// recorder, the path, app, time-zone and location pickers, and a masked entry for secrets. Each reads and
// writes the setting through its binding; the value rules live in Widgets/SettingValues.h.
#pragma once

#include "UI/SettingPickers.h"
#include "Widgets/AppCatalog.h"
#include "Widgets/Geocoder.h"
#include "Widgets/SettingField.h"
#include "Widgets/SettingValues.h"

#include <gtk/gtk.h>

#include <filesystem>

namespace zembrio {

// What the controls borrow; all of it must outlive the controls.
struct SettingControlServices {
    SettingPickers& pickers;
    AppCatalog& apps;
    Geocoder& geocoder;
    // The folder written as "~" in stored paths.
    std::filesystem::path home;
};

// The control of the field, with the field's help as its tooltip and, but for a toggle, as a caption
// below it. The control reads the binding when it is shown and after each of its own writes. The binding
// must outlive the control's widgets: a text field commits its draft when it goes off screen.
GtkWidget* makeSettingControl(const SettingField&, SettingBinding, const SettingControlServices&);

// Makes a control made by makeSettingControl read its binding again (after the value changed elsewhere).
void refreshSettingControl(GtkWidget*);

} // namespace zembrio

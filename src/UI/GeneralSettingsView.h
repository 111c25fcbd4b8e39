// The settings window's General tab: the widgets folder, the desktop behaviour switches, the arrangement
// commands, the login item, the privacy answers and the Updates section, bound to their models.
#pragma once

#include <gtk/gtk.h>

namespace zembrio {

class AppModel;
class Consent;
class FolderChooser;
class LoginItem;
class UpdateManager;

// What the tab borrows; everything outlives the page.
struct GeneralSettingsViewServices {
    AppModel& model;
    LoginItem& loginItem;
    UpdateManager& updates;
    FolderChooser& chooser;
    // The answers the Privacy section lists and takes back.
    Consent& consent;
};

// A page 520 pixels wide that follows the store, the app model and the updater while it exists, and stops
// when it is destroyed. The login item's state is read now.
GtkWidget* makeGeneralSettingsView(const GeneralSettingsViewServices&);

} // namespace zembrio

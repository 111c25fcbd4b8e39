// The AI tab of the settings window: the provider, its key in the keyring, the server address of local and
// other servers, the model typed or picked from the server's list, whether the model sees previews, the
// connection test, and the way into the builder.
#pragma once

#include "AI/AISettingsContent.h"

#include <gtk/gtk.h>

namespace zembrio {

// A page 580 pixels wide over a fresh AISettingsContent; the services must outlive it. Each time the page
// is shown, the tab forgets the typed key, the loaded list and the test.
GtkWidget* makeAISettingsView(AISettingsServices&);

} // namespace zembrio

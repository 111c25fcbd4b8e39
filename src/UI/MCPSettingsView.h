// The MCP tab of the settings window: the agent tool server's switch and state, the setup text for AI apps,
// the widget guide and pasting a widget an AI app wrote.
#pragma once

#include "MCP/MCPSettingsContent.h"

#include <gtk/gtk.h>

namespace zembrio {

// A page 580 pixels wide over a fresh MCPSettingsContent; the services must outlive it.
GtkWidget* makeMCPSettingsView(MCPSettingsServices&);

} // namespace zembrio

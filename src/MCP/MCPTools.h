// The fixed catalogue of the fifteen agent tools: each one's name, the description an agent reads, and the
// JSON Schema of its input. "tools/list" answers it as it stands; the schemas only describe the arguments,
// the dispatcher reads and checks each argument itself.
#pragma once

#include "Support/Json.h"

#include <array>
#include <string_view>

namespace zembrio::MCPTools {

// The tool names, in catalogue order.
inline constexpr std::array<std::string_view, 15> names { "read_docs", "list_sources", "sample_source",
    "list_widgets", "read_widget", "create_widget", "update_widget", "preview_widget", "add_to_desktop",
    "remove_from_desktop", "get_widget_settings", "set_widget_settings", "set_theme", "duplicate_widget",
    "delete_widget" };

// The array of fifteen entries {"name", "description", "inputSchema"}, built once on first use.
const Json& definitions();

} // namespace zembrio::MCPTools

// The answer of one agent tool and its JSON form.
#include "MCP/MCPToolResult.h"

#include "Support/GLibPtr.h"

#include <glib.h>

namespace zembrio {

MCPToolResult MCPToolResult::missing(const std::string& argument)
{
    return error("Missing argument: " + argument);
}

MCPToolResult MCPToolResult::notFound(const std::optional<std::string>& id)
{
    return error("No widget with id " + id.value_or("(none)") + ". Use list_widgets to see ids.");
}

MCPToolResult MCPToolResult::noAnswer()
{
    return error("The Zembrio app didn't answer.");
}

Json MCPToolResult::json() const
{
    Json content = Json::array();
    content.push_back({ { "type", "text" }, { "text", text } });
    // The text item is already in the array, so a result without a screenshot still has one
    // content item and an image comes second.
    if (imagePNG) {
        // GLib allocates the encoded string and leaves freeing it to the caller; the smart pointer
        // does that when the block ends, after the JSON item has been built from it.
        GUniquePtr<char> data(g_base64_encode(imagePNG->data(), imagePNG->size()));
        content.push_back({ { "type", "image" }, { "data", data.get() }, { "mimeType", "image/png" } });
    }
    return { { "content", std::move(content) }, { "isError", isError } };
}

} // namespace zembrio

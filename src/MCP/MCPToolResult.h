// The answer of one agent tool: a text for the agent, an optional PNG screenshot and whether the tool failed.
// Its JSON form is the result of a "tools/call" reply and of a reply line on the tool-host socket.
#pragma once

#include "Support/Json.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// How long one forwarded tool call may take, on both sides of the socket, before it is answered with
// noAnswer: long enough for renders and for the user to answer an approval question, and short enough that
// a tool whose answer never comes holds neither the agent nor a connection for good.
inline constexpr std::chrono::milliseconds mcpCallLimit { std::chrono::seconds(120) };

struct MCPToolResult {
    std::string text;
    std::optional<std::vector<std::uint8_t>> imagePNG;
    bool isError { false };

    // "Missing argument: " and the argument's name, as an error.
    static MCPToolResult missing(const std::string& argument);
    // "No widget with id <id or (none)>. Use list_widgets to see ids.", as an error.
    static MCPToolResult notFound(const std::optional<std::string>& id);
    // "The Zembrio app didn't answer.", as an error: what a forwarded call gives when no usable answer came.
    static MCPToolResult noAnswer();
    static MCPToolResult error(std::string text) { return { std::move(text), std::nullopt, true }; }

    // {"content": [the text item, then the image item when there is a screenshot], "isError"}; the image is
    // standard padded Base64 without line breaks.
    Json json() const;

    bool operator==(const MCPToolResult&) const = default;
};

} // namespace zembrio

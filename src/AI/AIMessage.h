// The vocabulary the widget builder and the model clients share: a conversation's messages with their ordered
// parts, and the tools offered to the model.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zembrio {

struct AITextPart {
    std::string text;
    bool operator==(const AITextPart&) const = default;
};

struct AIImagePart {
    std::string png; // the bytes of a PNG image
    bool operator==(const AIImagePart&) const = default;
};

// A request by the model to run the named tool; the arguments are the JSON text of an object.
struct AIToolCallPart {
    std::string id;
    std::string name;
    std::string arguments;
    bool operator==(const AIToolCallPart&) const = default;
};

// The answer to the tool call with the same id, travelling in the next user message.
struct AIToolResultPart {
    std::string id;
    std::string text;
    std::optional<std::string> image; // PNG bytes: the builder's widget preview
    bool isError { false };
    bool operator==(const AIToolResultPart&) const = default;
};

using AIPart = std::variant<AITextPart, AIImagePart, AIToolCallPart, AIToolResultPart>;

struct AIMessage {
    // There is no system role: the system prompt travels beside the messages.
    enum class Role { User, Assistant };

    Role role { Role::User };
    std::vector<AIPart> parts;
    // The model's visible reasoning for an assistant reply; no client sends it back to a model.
    std::optional<std::string> reasoning;

    // The payloads of the text parts in order, joined with "\n"; empty when there is none.
    std::string text() const;
    // The tool-call parts in order.
    std::vector<AIToolCallPart> toolCalls() const;

    static const char* rawValue(Role);

    bool operator==(const AIMessage&) const = default;
};

// A tool offered to the model; the schema is the JSON Schema of its input object, written as JSON.
struct AITool {
    std::string name;
    std::string description;
    std::string schema;
};

} // namespace zembrio

// The derived values of a model conversation's message.
#include "AI/AIMessage.h"

namespace zembrio {

// Picks parts of one kind out of a message's mixed list by their variant type, keeping their order
// and copying what it returns.
std::string AIMessage::text() const
{
    std::string joined;
    // A flag, not a test for empty text: parts "" and "a" must give "\na".
    bool first = true;
    for (const auto& part : parts) {
        if (const auto* text = std::get_if<AITextPart>(&part)) {
            if (!first)
                joined += '\n';
            joined += text->text;
            first = false;
        }
    }
    return joined;
}

std::vector<AIToolCallPart> AIMessage::toolCalls() const
{
    std::vector<AIToolCallPart> calls;
    for (const auto& part : parts) {
        if (const auto* call = std::get_if<AIToolCallPart>(&part))
            calls.push_back(*call);
    }
    return calls;
}

const char* AIMessage::rawValue(Role role)
{
    return role == Role::Assistant ? "assistant" : "user";
}

} // namespace zembrio

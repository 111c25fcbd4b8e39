// The sentences of the model clients' failures.
#include "AI/AIModelClient.h"

namespace zembrio {

std::string AIClientError::description() const
{
    switch (kind) {
    case Kind::HTTP:
        return "The AI service answered " + std::to_string(status) + ": " + text;
    case Kind::BadResponse:
        return "Unexpected answer from the AI service: " + text;
    case Kind::Unreachable:
    case Kind::Transport:
        return text;
    }
    return text;
}

} // namespace zembrio

// The description texts of the data sources' errors.
#include "System/SystemError.h"

namespace zembrio {

// Each factory moves its text into the private constructor together with the matching kind, and
// description() builds the sentence from the kind and the stored strings when it is asked.
SystemError SystemError::unknownSource(std::string source)
{
    return { Kind::UnknownSource, std::move(source) };
}

SystemError SystemError::unknownAction(std::string source, std::string action)
{
    return { Kind::UnknownAction, std::move(source), std::move(action) };
}

SystemError SystemError::invalidArgument(std::string message)
{
    return { Kind::InvalidArgument, std::move(message) };
}

SystemError SystemError::failed(std::string message)
{
    return { Kind::Failed, std::move(message) };
}

std::string SystemError::description() const
{
    switch (m_kind) {
    case Kind::UnknownSource:
        return "Unknown system source \"" + m_first + "\"";
    case Kind::UnknownAction:
        return "\"" + m_first + "\" has no action \"" + m_second + "\"";
    // For these two kinds the first string is already the whole message, so they share the return
    // below the switch.
    case Kind::InvalidArgument:
    case Kind::Failed:
        break;
    }
    return m_first;
}

} // namespace zembrio

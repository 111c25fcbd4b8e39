// The description texts of the data sources' errors.
#include "System/SystemError.h"

namespace zembrio {

SystemError SystemError::unknownSource(std::string source) { return { Kind::unknownSource, std::move(source) }; }

SystemError SystemError::unknownAction(std::string source, std::string action)
{
    return { Kind::unknownAction, std::move(source), std::move(action) };
}

SystemError SystemError::invalidArgument(std::string message) { return { Kind::invalidArgument, std::move(message) }; }

SystemError SystemError::failed(std::string message) { return { Kind::failed, std::move(message) }; }

std::string SystemError::description() const
{
    switch (m_kind) {
    case Kind::unknownSource:
        return "Unknown system source \"" + m_first + "\"";
    case Kind::unknownAction:
        return "\"" + m_first + "\" has no action \"" + m_second + "\"";
    case Kind::invalidArgument:
    case Kind::failed:
        break;
    }
    return m_first;
}

} // namespace zembrio

// The errors that data sources and the data hub report; their description text is what a widget page or
// agent sees.
#pragma once

#include <string>

namespace zembrio {

class SystemError {
public:
    enum class Kind { UnknownSource, UnknownAction, InvalidArgument, Failed };

    // No source has the name.
    static SystemError unknownSource(std::string source);
    // The source has no action of that name.
    static SystemError unknownAction(std::string source, std::string action);
    // A bad or missing action argument; the message is a whole sentence.
    static SystemError invalidArgument(std::string message);
    // An operation that did not succeed; the message is a whole sentence.
    static SystemError failed(std::string message);

    Kind kind() const { return m_kind; }

    // `Unknown system source "x"`, `"x" has no action "y"`, or the message itself.
    std::string description() const;

    bool operator==(const SystemError&) const = default;

private:
    SystemError(Kind kind, std::string first, std::string second = {})
        : m_kind(kind)
        , m_first(std::move(first))
        , m_second(std::move(second))
    {
    }

    Kind m_kind;
    // The source name or the message; the action name for unknownAction.
    std::string m_first;
    std::string m_second;
};

} // namespace zembrio

// A builder session's creation, its staging folder, the renders of its drafts and its end.
#include "AI/AIWidgetSession.h"

namespace zembrio {

AIWidgetSession::AIWidgetSession(Mode mode, AIWidgetSessionServices services)
    : m_mode(std::move(mode))
    , m_services(std::move(services))
{
}

AIWidgetSession::~AIWidgetSession() = default;

void AIWidgetSession::discard()
{
}

void AIWidgetSession::render(const std::string&, std::function<void(MCPToolResult)> done)
{
    m_services.queue.post([done = std::move(done)] { done(MCPToolResult::error("Not rendered.")); });
}

std::size_t AIWidgetSession::addEntry(
    Entry::Kind, std::string, Entry::State, std::optional<std::string>, std::string)
{
    return 0;
}

void AIWidgetSession::finishEntry(std::size_t, Entry::State, std::optional<std::string>)
{
}

void AIWidgetSession::setWorking(bool)
{
}

void AIWidgetSession::setDraft(std::optional<Draft>)
{
}

void AIWidgetSession::stageEdit(const WidgetCopy&)
{
}

std::filesystem::path AIWidgetSession::draftFile() const
{
    return m_staging / m_entry;
}

} // namespace zembrio

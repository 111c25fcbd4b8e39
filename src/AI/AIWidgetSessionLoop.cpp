// The builder's prompts, its tools and the tool loop: a request goes to the model with the conversation, and
// every tool call of the reply runs before the next request, until the model answers without one.
#include "AI/AIWidgetSession.h"

namespace zembrio {

void AIWidgetSession::send(const std::string&)
{
}

void AIWidgetSession::stop()
{
}

std::string AIWidgetSession::systemPrompt(const Mode&, bool)
{
    return {};
}

std::string AIWidgetSession::guide(const std::string&, bool)
{
    return {};
}

const std::vector<AITool>& AIWidgetSession::tools()
{
    static const std::vector<AITool> list;
    return list;
}

} // namespace zembrio

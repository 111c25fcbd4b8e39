// The conversation column's texts and rules.
#include "AI/AIChatContent.h"

#include "AI/AIProvider.h"
#include "Support/PlatformTexts.h"

#include <algorithm>

namespace zembrio::AIChatContent {

std::string modelName(const std::optional<AIEndpoint>& endpoint)
{
    if (!endpoint)
        return noModel;
    return endpoint->model + " \u00b7 " + AIProviders::info(endpoint->provider).name;
}

// A reported problem wins over what is being built, so a change without a usable model still gets
// the setup guidance.
EmptyState emptyState(const std::optional<std::string>& problem, Building building)
{
    if (problem)
        return EmptyState::ConnectModel;
    return building == Building::Change ? EmptyState::DescribeChange : EmptyState::DescribeWidget;
}

std::string connectText(const std::string& problem)
{
    // The added text starts with a space, so the problem should arrive as a finished sentence.
    return problem
        + std::string(
            platformText(" Use your own key for Claude, OpenAI or Gemini, or a free model running on "
                         "this Mac with Ollama or LM Studio."));
}

std::string_view placeholder(Building building, HasDraft draft)
{
    if (building == Building::Change)
        return "Describe a change";
    return draft == HasDraft::Yes ? "Ask for changes" : "Describe a widget";
}

bool canSend(std::string_view input, const std::optional<AIEndpoint>& endpoint)
{
    return endpoint && input.find_first_not_of(" \t") != std::string_view::npos;
}

std::optional<std::string> submit(std::string& input, Working working)
{
    if (working == Working::Yes)
        return std::nullopt;
    // A moved-from string has no guaranteed content, so the clear is what empties the field.
    std::string request = std::move(input);
    input.clear();
    return request;
}

int columnWidth(int contentWidth)
{
    // The divider's point comes off before halving: 980 gives 489, and 1200 gives 599, capped to
    // 520. The outer max comes last, so below 741 the column keeps its 360 and the preview gives
    // way.
    int half = (contentWidth - 1) / 2;
    return std::max(minimumColumn, std::min({ half, maximumColumn, contentWidth - 1 - minimumPreview }));
}

} // namespace zembrio::AIChatContent

// The builder's conversation column: the header's model name, the guidance of an empty conversation, the
// placeholder, and the send and submit rules.
#include "AI/AIChatContent.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

using namespace AIChatContent;

// Builds the endpoints that modelName() and canSend() are given. Only the provider and the model
// vary; the address is fixed and there is no key, so the expected texts depend on nothing else.
AIEndpoint endpoint(AIProvider provider, std::string model)
{
    return AIEndpoint { provider, "http://127.0.0.1:11434/v1", std::move(model), std::nullopt, false };
}

TEST(AIChatContentTest, NamesTheModelAndItsProvider)
{
    // Without an endpoint the header still gets a sentence, not an empty string.
    EXPECT_EQ(modelName(std::nullopt), "No AI model set up");
    EXPECT_EQ(modelName(endpoint(AIProvider::Ollama, "qwen2.5-coder:14b")),
        "qwen2.5-coder:14b \u00b7 Ollama (on this computer)");
    EXPECT_EQ(modelName(endpoint(AIProvider::Anthropic, "claude-sonnet-4-5")),
        "claude-sonnet-4-5 \u00b7 Anthropic (Claude)");
}

TEST(AIChatContentTest, AMissingModelGuidesToTheSettingsWhateverIsBuilt)
{
    std::optional<std::string> problem = "Choose an AI provider in Settings › AI.";
    // A problem outranks the mode: both kinds of building give ConnectModel, and only without one
    // does the mode choose between the two describing states.
    EXPECT_EQ(emptyState(problem, Building::NewWidget), EmptyState::ConnectModel);
    EXPECT_EQ(emptyState(problem, Building::Change), EmptyState::ConnectModel);
    EXPECT_EQ(emptyState(std::nullopt, Building::Change), EmptyState::DescribeChange);
    EXPECT_EQ(emptyState(std::nullopt, Building::NewWidget), EmptyState::DescribeWidget);
    // Said for this computer, the problem first.
    EXPECT_EQ(connectText("No key."),
        "No key. Use your own key for Claude, OpenAI or Gemini, or a free model running on this computer "
        "with "
        "Ollama or LM Studio.");
}

TEST(AIChatContentTest, OffersTheFiveExamplesInOrder)
{
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(examples.size(), 5u);
    // EXPECT_STREQ compares characters; EXPECT_EQ on C strings would compare addresses.
    EXPECT_STREQ(examples.front(), "A battery ring with time remaining");
    EXPECT_STREQ(examples[3], "Clocks for London, New York and Tokyo");
    EXPECT_STREQ(examples.back(), "CPU and memory graphs for the last minute");
}

TEST(AIChatContentTest, PlaceholderFollowsTheModeAndTheDraft)
{
    // The draft changes the text only for a new widget; a change reads the same with or without
    // one.
    EXPECT_EQ(placeholder(Building::Change, HasDraft::No), "Describe a change");
    EXPECT_EQ(placeholder(Building::Change, HasDraft::Yes), "Describe a change");
    EXPECT_EQ(placeholder(Building::NewWidget, HasDraft::No), "Describe a widget");
    EXPECT_EQ(placeholder(Building::NewWidget, HasDraft::Yes), "Ask for changes");
}

TEST(AIChatContentTest, SendNeedsMoreThanSpacesAndAModel)
{
    auto model = endpoint(AIProvider::Ollama, "llama3");
    struct Case {
        std::string input;
        bool enabled;
        bool highlighted;
    };
    // The two flags differ for blank input: three spaces highlight the button, yet they can't be
    // sent. Only the empty string leaves both off.
    const Case cases[] = {
        { "", false, false },
        { "   ", false, true },
        { " \t ", false, true },
        // Line breaks are not trimmed.
        { "\n", true, true },
        { "a clock", true, true },
        { "  a clock\t", true, true },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.input);
        EXPECT_EQ(canSend(testCase.input, model), testCase.enabled);
        EXPECT_EQ(sendHighlighted(testCase.input), testCase.highlighted);
        // Without a model even "a clock" can't be sent, whereas the highlight takes no model into
        // account.
        EXPECT_FALSE(canSend(testCase.input, std::nullopt));
    }
}

TEST(AIChatContentTest, SubmitHandsOverTheTextAsTypedUnlessWorking)
{
    std::string input = "  a clock \n";
    // submit() changes the caller's string: it empties it when it hands the text over. While
    // working it returns nothing and must leave the draft whole, or the user's typing would be
    // lost.
    EXPECT_EQ(submit(input, Working::Yes), std::nullopt);
    EXPECT_EQ(input, "  a clock \n");
    EXPECT_EQ(submit(input, Working::No), "  a clock \n");
    EXPECT_EQ(input, "");
    // Spaces only still go: the session ignores them, and the field empties.
    input = "   ";
    EXPECT_EQ(submit(input, Working::No), "   ");
    EXPECT_EQ(input, "");
}

TEST(AIChatContentTest, TheColumnSharesTheWidthWithinItsBounds)
{
    // The first two widths fall between the column's bounds; 1600 reaches the upper one, 520, and
    // 600 the lower one, 360.
    EXPECT_EQ(columnWidth(minimumWidth), 379);
    EXPECT_EQ(columnWidth(windowWidth), 489);
    EXPECT_EQ(columnWidth(1600), 520);
    // Below the window's minimum the column keeps its own.
    EXPECT_EQ(columnWidth(600), 360);
}

} // namespace
} // namespace zembrio

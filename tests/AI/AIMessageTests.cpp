// The conversation types' derived values and the failures' sentences.
#include "AI/AIMessage.h"
#include "AI/AIModelClient.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

TEST(AIMessage, JoinsItsTextsAndListsItsToolCalls)
{
    AIMessage mixed { AIMessage::Role::User,
        { AITextPart { "one" }, AIImagePart { "png" }, AIToolCallPart { "a", "list_sources", "{}" },
            AITextPart { "two" }, AIToolCallPart { "b", "sample_source", R"({"source":"cpu"})" } },
        std::nullopt };
    EXPECT_EQ(mixed.text(), "one\ntwo");
    std::vector<AIToolCallPart> calls { { "a", "list_sources", "{}" },
        { "b", "sample_source", R"({"source":"cpu"})" } };
    EXPECT_EQ(mixed.toolCalls(), calls);

    AIMessage none { AIMessage::Role::Assistant, { AIImagePart { "png" } }, std::nullopt };
    EXPECT_EQ(none.text(), "");
    EXPECT_TRUE(none.toolCalls().empty());
    EXPECT_STREQ(AIMessage::rawValue(AIMessage::Role::Assistant), "assistant");
    EXPECT_STREQ(AIMessage::rawValue(AIMessage::Role::User), "user");
}

TEST(AIClientError, DescribesEachKind)
{
    EXPECT_EQ(AIClientError::unreachable("Couldn't reach the model server at localhost:11434. Is it running?")
                  .description(),
        "Couldn't reach the model server at localhost:11434. Is it running?");
    EXPECT_EQ(AIClientError::badResponse("no choices").description(),
        "Unexpected answer from the AI service: no choices");
    EXPECT_EQ(AIClientError::http(0, "").description(), "The AI service answered 0: ");
    EXPECT_EQ(
        AIClientError::http(503, "Overloaded").description(), "The AI service answered 503: Overloaded");
    EXPECT_EQ(AIClientError::transport("The connection to the AI service failed: Empty reply from server.")
                  .description(),
        "The connection to the AI service failed: Empty reply from server.");
}

} // namespace
} // namespace zembrio

// The conversation types' derived values.
#include "AI/AIMessage.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

// Builds messages with mixed parts and checks the values drawn from them. Texts and tool calls are
// each picked out in the order of the parts, and other kinds are passed over.
TEST(AIMessage, JoinsItsTextsAndListsItsToolCalls)
{
    AIMessage mixed { AIMessage::Role::User,
        { AITextPart { "one" }, AIImagePart { "png" }, AIToolCallPart { "a", "list_sources", "{}" },
            AITextPart { "two" }, AIToolCallPart { "b", "sample_source", R"({"source":"cpu"})" } },
        std::nullopt };
    // One line break joins the texts; the image and the call between them add no blank line.
    EXPECT_EQ(mixed.text(), "one\ntwo");
    std::vector<AIToolCallPart> calls { { "a", "list_sources", "{}" },
        { "b", "sample_source", R"({"source":"cpu"})" } };
    EXPECT_EQ(mixed.toolCalls(), calls);

    AIMessage none { AIMessage::Role::Assistant, { AIImagePart { "png" } }, std::nullopt };
    // No text part gives empty text.
    EXPECT_EQ(none.text(), "");
    EXPECT_TRUE(none.toolCalls().empty());
    EXPECT_STREQ(AIMessage::rawValue(AIMessage::Role::Assistant), "assistant");
    EXPECT_STREQ(AIMessage::rawValue(AIMessage::Role::User), "user");
}

} // namespace
} // namespace zembrio

// The sentences of the model clients' failures.
#include "AI/AIModelClient.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

// Compares whole sentences. Unreachable and transport errors pass their text through as it is,
// while bad answers and HTTP errors put a fixed beginning before theirs.
TEST(AIClientError, DescribesEachKind)
{
    EXPECT_EQ(AIClientError::unreachable("Couldn't reach the model server at localhost:11434. Is it running?")
                  .description(),
        "Couldn't reach the model server at localhost:11434. Is it running?");
    EXPECT_EQ(AIClientError::badResponse("no choices").description(),
        "Unexpected answer from the AI service: no choices");
    // Status 0 and an empty message get no special wording, so the sentence ends after the colon
    // and its space.
    EXPECT_EQ(AIClientError::http(0, "").description(), "The AI service answered 0: ");
    EXPECT_EQ(
        AIClientError::http(503, "Overloaded").description(), "The AI service answered 503: Overloaded");
    EXPECT_EQ(AIClientError::transport("The connection to the AI service failed: Empty reply from server.")
                  .description(),
        "The connection to the AI service failed: Empty reply from server.");
}

} // namespace
} // namespace zembrio

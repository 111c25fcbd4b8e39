// Which server addresses an endpoint takes, and the request addresses made from them.
#include "AI/AIEndpoint.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

// Checks parsing on its own and then the joining of paths, without any request being sent. An
// accepted address comes back unchanged, and a refused one gives nothing.
TEST(AIEndpoint, TakesOnlyHTTPAndHTTPSAddressesWithAHost)
{
    for (const char* address : { "http://localhost:11434/v1", "https://api.openai.com/v1", "HTTP://box/v1",
             "http://[::1]:8080/v1", "http://user@box:1/v1?x=1" })
        EXPECT_EQ(AIEndpoint::parseBaseURL(address), address) << address;
    for (const char* address :
        { "", "localhost:11434", "file:///etc/passwd", "ftp://box/v1", "http:///v1", "http://box/v1\n",
            "http://box/v 1", "http://box/\tv1", "not an address", "javascript:alert(1)" })
        EXPECT_EQ(AIEndpoint::parseBaseURL(address), std::nullopt) << address;
}

TEST(AIEndpoint, AppendsPathComponentsToTheBaseAddress)
{
    struct Case {
        const char* base;
        const char* path;
        const char* url;
    };
    // Exactly one slash joins base and path, whether or not the base ends in one. A query or
    // fragment is dropped first, so "/v1?key=1#top" with "models" gives "/v1/models".
    const Case cases[] = {
        { "https://api.anthropic.com/v1", "messages", "https://api.anthropic.com/v1/messages" },
        { "http://localhost:11434/v1/", "chat/completions", "http://localhost:11434/v1/chat/completions" },
        { "http://box:8080", "models", "http://box:8080/models" },
        { "http://box:8080/v1?key=1#top", "models", "http://box:8080/v1/models" },
    };
    for (const Case& testCase : cases) {
        AIEndpoint endpoint { AIProvider::Custom, testCase.base, "m", std::nullopt, false };
        EXPECT_EQ(endpoint.url(testCase.path), testCase.url) << testCase.base;
    }
}

} // namespace
} // namespace zembrio

// Reaches the builder session's renders from the tests, as the tool loop's write step and the first render of
// an edit do.
#pragma once

#include "AI/AIWidgetSession.h"
#include "Platform/Testing/VirtualMainQueue.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <utility>

namespace zembrio {

// Renders a draft the way the tool loop's write step does.
struct AIWidgetSessionProbe {
    using Saved = AIWidgetSession::Saved;
    static void start(
        AIWidgetSession& session, const std::string& code, std::function<void(MCPToolResult, Saved)> done)
    {
        session.render(code, std::move(done));
    }
    static std::pair<MCPToolResult, Saved> renderSaved(
        AIWidgetSession& session, VirtualMainQueue& queue, const std::string& code)
    {
        std::optional<std::pair<MCPToolResult, Saved>> result;
        start(session, code,
            [&](MCPToolResult answer, Saved saved) { result.emplace(std::move(answer), saved); });
        EXPECT_FALSE(result) << "answered inside the call";
        for (int turn = 0; turn < 20 && !result; ++turn)
            queue.runPending();
        if (!result)
            throw std::runtime_error("the render never answered");
        return *result;
    }
    static MCPToolResult render(AIWidgetSession& session, VirtualMainQueue& queue, const std::string& code)
    {
        return renderSaved(session, queue, code).first;
    }
};

} // namespace zembrio

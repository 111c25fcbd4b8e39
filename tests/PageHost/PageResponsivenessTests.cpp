// A page whose code never returns, in the real web process: what it posted just before still arrives, the
// page host's checks find it unresponsive, and ending its process lets the page load and answer again.
#include "TestPage.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

const std::string pageURL = "zembrio://app/runtime/index.html";

const std::string page = R"(<!doctype html><script>
    // Soon after the call that starts it has been answered.
    window.spin = () => setTimeout(() => {
        window.__zembrioPost(JSON.stringify({ type: "running", widget: "Spin-jsx" }));
        for (;;) {}
    }, 200);
    </script>)";

// Runs the main loop for a while.
void pause(std::chrono::milliseconds span)
{
    bool over = false;
    guint timer = g_timeout_add(
        static_cast<guint>(span.count()),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &over);
    waitUntil([&] { return over; });
    if (!over)
        g_source_remove(timer);
}

TEST(PageResponsivenessTest, AHungPageIsFoundByItsChecksAndAnswersAgainOnceItsProcessIsEnded)
{
    TestPage test;
    test.answerScheme = [](std::shared_ptr<SchemeTask> task) {
        task->respond({ 200, "text/html; charset=utf-8", "no-store", page });
    };
    ASSERT_TRUE(test.loadAndWait(pageURL));

    // Answered checks change nothing.
    for (int check = 0; check < 3; ++check) {
        test.host().checkResponsiveness();
        pause(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(test.responsivenessChanges.empty());

    ASSERT_TRUE(test.run("window.spin(); return true;"));
    ASSERT_TRUE(test.waitForMessages(1)) << "the message posted before the loop never arrived";
    EXPECT_EQ(parseJson(test.messages.back().body), Json::parse(R"({"type":"running","widget":"Spin-jsx"})"));
    test.host().checkResponsiveness();
    pause(std::chrono::milliseconds(500));
    EXPECT_TRUE(test.responsivenessChanges.empty()) << "one unanswered check is not yet a hang";
    test.host().checkResponsiveness();
    EXPECT_EQ(
        test.responsivenessChanges, std::vector<PageResponsiveness> { PageResponsiveness::Unresponsive });

    test.responsivenessChanges.clear();
    test.host().terminateProcess();
    ASSERT_TRUE(test.loadAndWait(pageURL));
    EXPECT_TRUE(test.run("return 1 + 1;"));
    for (int check = 0; check < 3; ++check) {
        test.host().checkResponsiveness();
        pause(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(test.responsivenessChanges.empty());
}

} // namespace
} // namespace zembrio::testing

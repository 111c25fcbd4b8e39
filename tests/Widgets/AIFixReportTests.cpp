// The AI fix report's exact wording, and its copy onto the pasteboard.
#include "Platform/Pasteboard.h"
#include "Widgets/AIFixReport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// Pins the whole wording of AIFixReport::text: each case joins the opening, the widget's name, the
// request, a middle part and the closing, so only the middle differs between cases. The copy test
// has no wording of its own and compares what reached the pasteboard with the same call to text.
const std::string opening = "My Zembrio widget \u201c";
const std::string request
    = "\u201d doesn't work. Please fix it and reply with the complete corrected file only.\n\nError:\n";
const std::string closing = "\n\nFollow the Zembrio widget guide (llms.txt).";

TEST(AIFixReportTest, NamesTheWidgetListsItsErrorsAndQuotesItsCode)
{
    struct Case {
        std::vector<std::string> errors;
        std::optional<std::string> code;
        std::string middle;
    };
    // Empty code counts as no code, several errors are parted by a blank line, and without errors
    // nothing follows the "Error:" heading.
    const Case cases[] = {
        { { "boom" }, std::nullopt, "boom" },
        { { "boom" }, std::string(), "boom" },
        { { "boom", "bang" }, std::nullopt, "boom\n\nbang" },
        { {}, std::nullopt, "" },
        { { "boom" }, std::string("export const render = () => 1;"),
            "boom\n\nWidget code:\n```jsx\nexport const render = () => 1;\n```" },
    };
    for (const auto& each : cases)
        EXPECT_EQ(AIFixReport::text("Clock", each.errors, each.code),
            opening + "Clock" + request + each.middle + closing);
}

class RecordingPasteboard final : public Pasteboard {
public:
    void setText(const std::string& text) override { texts.push_back(text); }
    // Keeps each text set, so comparing the whole list also catches a second write.
    std::vector<std::string> texts;
};

TEST(AIFixReportTest, CopyPutsTheReportOnThePasteboard)
{
    RecordingPasteboard pasteboard;
    AIFixReport::copy(pasteboard, "Clock", { "boom" }, std::nullopt);
    EXPECT_EQ(
        pasteboard.texts, std::vector<std::string> { AIFixReport::text("Clock", { "boom" }, std::nullopt) });
}

} // namespace
} // namespace zembrio::testing

// The fix request's fixed wording.
#include "Widgets/AIFixReport.h"

#include "Platform/Pasteboard.h"

namespace zembrio::AIFixReport {

// Assembles the request in one pass, in a fixed order: name, errors, optional code, closing
// pointer. The name and the errors go in exactly as given.
std::string text(
    std::string_view name, const std::vector<std::string>& errors, const std::optional<std::string>& code)
{
    std::string report = "My Zembrio widget \u201c";
    report += name;
    report
        += "\u201d doesn't work. Please fix it and reply with the complete corrected file only.\n\nError:\n";
    for (std::size_t index = 0; index < errors.size(); ++index) {
        // The separator goes before every error but the first, so "a" and "b" become "a\n\nb" with
        // nothing trailing. An empty list leaves the "Error:" heading bare.
        if (index > 0)
            report += "\n\n";
        report += errors[index];
    }
    if (code && !code->empty()) {
        report += "\n\nWidget code:\n```jsx\n";
        report += *code;
        report += "\n```";
    }
    report += "\n\nFollow the Zembrio widget guide (llms.txt).";
    return report;
}

void copy(Pasteboard& pasteboard, std::string_view name, const std::vector<std::string>& errors,
    const std::optional<std::string>& code)
{
    pasteboard.setText(text(name, errors, code));
}

} // namespace zembrio::AIFixReport

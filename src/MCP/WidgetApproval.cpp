// The questions' texts follow the shell box of the install sheet: commands first, then the internet and the
// user's files; the computer is named through the table of Linux texts.
#include "MCP/WidgetApproval.h"

#include "Bridge/NetworkAccess.h"
#include "Gallery/WidgetImport.h"
#include "Support/PlatformTexts.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>

namespace zembrio::WidgetApproval {

namespace {

// Joins at most listedItems items, one per line, with no line break after the last. No items give
// an empty string, which alert uses as the sign that no hosts are declared.
std::string bulletList(const std::vector<std::string>& items, bool hosts)
{
    std::string list;
    for (std::size_t i = 0; i < items.size() && i < listedItems; ++i) {
        if (!list.empty())
            list += '\n';
        list += "• " + (hosts ? NetworkAccess::display(items[i]) : items[i]);
    }
    return list;
}

} // namespace

// Commands outrank access: code that runs commands and also loads data gets the one commands
// question, whose text then lists the hosts too. Network use counts only together with at least
// one declared host.
Question question(std::string_view code)
{
    if (WidgetImport::usesShell(code))
        return Question::Commands;
    bool fetches = WidgetImport::usesNetwork(code) && !WidgetImport::declaredHosts(code).empty();
    if (fetches || WidgetImport::usesFiles(code))
        return Question::Access;
    return Question::None;
}

std::optional<Alert> alert(
    const std::string& displayName, std::string_view code, const std::vector<std::string>& commands)
{
    auto hosts = bulletList(WidgetImport::declaredHosts(code), true);
    // The question is worked out again from the code, so the alert cannot disagree with it: there
    // is no alert exactly when there is no question.
    switch (question(code)) {
    case Question::None:
        return std::nullopt;
    case Question::Commands: {
        std::string text = std::string(platformText("An AI made this widget. It runs commands on your Mac"));
        // Without known commands the sentence ends in a full stop; otherwise a colon leads into
        // the list.
        text += commands.empty() ? std::string(".") : ":\n\n" + bulletList(commands, false);
        if (!hosts.empty())
            text += "\n\nIt also loads data from:\n" + hosts;
        text += "\n\nOnly allow it if you trust what it does.";
        // The allowing button has to stay first, because approveShell takes only the answer 0 as a
        // yes.
        return Alert { "Allow “" + displayName + "” to run commands?", text, { allow, dontAllow },
            std::nullopt, Alert::Style::Warning };
    }
    case Question::Access:
        break;
    }
    bool fetches = WidgetImport::usesNetwork(code) && !hosts.empty();
    bool files = WidgetImport::usesFiles(code);
    // An access question means that at least one of the two is true, so when fetches is false the
    // last choice, files alone, is the only one left.
    const char* what = fetches && files ? "the internet and your files"
        : fetches                       ? "the internet"
                                        : "your files";
    std::string text = "An AI made this widget.";
    if (fetches)
        text += "\n\nIt loads data from:\n" + hosts + "\nIt can't reach any other site.";
    if (files)
        text += "\n\n"
            + std::string(platformText("It looks at the files and folders on your Mac, and can open them."));
    return Alert { "Allow “" + displayName + "” to use " + what + "?", text, { allow, dontAllow },
        std::nullopt, Alert::Style::Warning };
}

// Returns the first reason that applies, in the order commands, hosts, files. Under
// CommandsRule::Always, new code that runs commands needs approval even if the old code ran some
// too; otherwise only when the old code ran none.
std::optional<Reason> reapprovalReason(std::string_view oldCode, std::string_view newCode, CommandsRule rule)
{
    if (WidgetImport::usesShell(newCode)
        && (rule == CommandsRule::Always || !WidgetImport::usesShell(oldCode)))
        return Reason::Commands;
    auto before = WidgetImport::declaredHosts(oldCode);
    // Only added hosts count, compared as exact strings. Going from a.com and b.com to b.com and
    // c.com gives NewHosts because of c.com, while dropping to a.com alone gives no reason here.
    for (const auto& host : WidgetImport::declaredHosts(newCode)) {
        if (std::find(before.begin(), before.end(), host) == before.end())
            return Reason::NewHosts;
    }
    if (WidgetImport::usesFiles(newCode) && !WidgetImport::usesFiles(oldCode))
        return Reason::Files;
    return std::nullopt;
}

// Written to be appended to another sentence, hence the leading space. With three copies and the
// reason Files it reads " It now uses your files, so its 3 copies were taken off the desktop (each
// keeps its settings) until add_to_desktop is approved again."
std::string Withdrawal::sentence() const
{
    if (switchedOff == 0)
        return {};
    const char* why = reason == Reason::Commands ? "It runs shell commands"
        : reason == Reason::NewHosts             ? "It now loads data from new hosts"
                                                 : "It now uses your files";
    std::string taken = switchedOff == 1 ? std::string("it was taken off the desktop")
                                         : "its " + std::to_string(switchedOff)
            + " copies were taken off the desktop (each keeps its settings)";
    return std::string(" ") + why + ", so " + taken + " until add_to_desktop is approved again.";
}

// No value means the new code needs no fresh approval. A value with switchedOff at 0 means that it
// does, but no copy was on the desktop.
std::optional<Withdrawal> withdrawUntilApproved(
    WidgetStore& store, const Widget& widget, std::string_view oldCode, std::string_view newCode)
{
    auto reason = reapprovalReason(oldCode, newCode);
    if (!reason)
        return std::nullopt;
    Withdrawal withdrawal { *reason };
    // The function counts into a local by reference, and the count is returned right after, so
    // this relies on batchUpdate running it before returning.
    store.batchUpdate([&] {
        for (const auto& copy : store.copies(widget)) {
            if (!store.prefs(copy.id).enabled)
                continue;
            // Only the enabled flag changes, so each copy's settings are still there when it is
            // switched on again.
            store.updatePrefs(copy.id, [](WidgetPrefs& prefs) { prefs.enabled = false; });
            ++withdrawal.switchedOff;
        }
    });
    return withdrawal;
}

} // namespace zembrio::WidgetApproval

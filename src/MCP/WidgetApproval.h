// When an AI-made widget needs the user's approval to be on the desktop, what it is asked, and the one rule
// that takes every copy of a rewritten widget off the desktop until the user approves it again. The agent
// tools and the AI widget builder both go through here.
#pragma once

#include "App/AlertPresenter.h"
#include "Widgets/Widget.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

class WidgetStore;

namespace WidgetApproval {

// So many commands and hosts are named in a question; the rest are left out.
inline constexpr std::size_t listedItems = 6;
inline constexpr const char* allow = "Allow";
inline constexpr const char* dontAllow = "Don't Allow";

// Whether the code runs commands (asked first), or fetches from declared hosts or opens the user's files.
enum class Question { None, Commands, Access };
Question question(std::string_view code);

// The question for the widget of that display name, or none when it may go on the desktop without one.
// `commands` are the commands an offscreen render saw it try.
std::optional<Alert> alert(
    const std::string& displayName, std::string_view code, const std::vector<std::string>& commands);

// Why rewritten code needs the user's approval again: it runs commands (whether or not the old code did, or,
// with WhenNew, only when the old code did not); it declares a host the old code did not; or it uses the
// user's files and the old code did not. The agent tools ask again for any commands, the builder only for new
// ones.
enum class Reason { Commands, NewHosts, Files };
enum class CommandsRule { Always, WhenNew };
std::optional<Reason> reapprovalReason(
    std::string_view oldCode, std::string_view newCode, CommandsRule = CommandsRule::Always);

struct Withdrawal {
    Reason reason;
    // The copies that were on the desktop and are now off.
    std::size_t switchedOff { 0 };
    // " It runs shell commands, so …": the sentence a reply adds; empty when no copy was switched off.
    std::string sentence() const;
};

// When the new code needs approval again, switches off every enabled copy of the widget (`enabled` false
// through the store in one batch, each copy keeping its settings and place), and says so; none when the code
// needs no new approval. A copy goes on the desktop again once the user approves it.
std::optional<Withdrawal> withdrawUntilApproved(
    WidgetStore&, const Widget&, std::string_view oldCode, std::string_view newCode);

} // namespace WidgetApproval

} // namespace zembrio

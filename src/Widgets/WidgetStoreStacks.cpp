// Stacks of desktop copies, of which one member is shown at a time, and the snapshots that let the user
// undo an automatic arrangement.
#include "Widgets/WidgetStore.h"

#include "Support/GLibPtr.h"
#include "Support/Text.h"

#include <glib.h>

namespace zembrio {

// Membership is stored as a stack id in each copy's preferences, while the shown member is
// recorded per stack in stackActive. A copy can carry the id without being a member, because
// members must also be enabled and not on top. Adding and removing rewrite the ids in a batch and
// then call tidyStack, which dissolves stacks with fewer than two carriers and repairs the active
// entry. The arrange functions keep preference maps in the same document and compare a later
// layout with the recorded result.
std::vector<WidgetCopy> WidgetStore::stackMembers(const std::string& stackID) const
{
    return listCopies(
        [&](const WidgetPrefs& prefs) { return prefs.stack == stackID && prefs.enabled && !prefs.onTop; });
}

std::optional<StackInfo> WidgetStore::stackInfo(const std::string& copyID) const
{
    auto stack = prefs(copyID).stack;
    if (!stack)
        return std::nullopt;
    auto members = stackMembers(*stack);
    if (members.size() < 2)
        return std::nullopt;
    StackInfo info { *stack, {}, {}, {} };
    for (const auto& member : members) {
        info.members.push_back(member.id);
        info.names.push_back(stackName(member));
    }
    // The copy asked about may carry the stack id while disabled or on top; it then has no stack
    // to show, even if two others do.
    if (std::find(info.members.begin(), info.members.end(), copyID) == info.members.end())
        return std::nullopt;
    auto active = m_prefsFile.stackActive.find(*stack);
    // The recorded copy may since have been disabled or put on top. The first member then stands
    // in for it, without the document being changed.
    bool activeIsMember = active != m_prefsFile.stackActive.end()
        && std::find(info.members.begin(), info.members.end(), active->second) != info.members.end();
    info.active = activeIsMember ? active->second : info.members.front();
    return info;
}

// A copy without a number uses the widget's name alone; a numbered one adds its summary, if it has
// one, in parentheses to tell it from its siblings.
std::string WidgetStore::stackName(const WidgetCopy& copy) const
{
    auto name = displayName(copy.widget);
    if (!copy.number())
        return name;
    if (auto summary = copySummary(copy))
        return name + " (" + *summary + ")";
    return name;
}

std::vector<WidgetCopy> WidgetStore::stackCandidates(const WidgetCopy& copy) const
{
    auto ownStack = prefs(copy.id).stack;
    auto candidates = listCopies([&](const WidgetPrefs& prefs) {
        if (!prefs.enabled || prefs.onTop)
            return false;
        // The ownStack test matters: two empty optionals compare equal, so without it an unstacked
        // copy would be offered no other unstacked copies.
        return !(ownStack && prefs.stack == ownStack);
    });
    std::erase_if(candidates, [&](const WidgetCopy& candidate) { return candidate.id == copy.id; });
    return candidates;
}

void WidgetStore::addToStack(const std::string& copyID, const std::string& targetCopyID)
{
    // A copy stacked with itself would form a stack of one, which tidying exists to prevent.
    if (copyID == targetCopyID)
        return;
    // Read before the batch starts, so the target's original stack and screen are used. If the
    // target has no stack, both copies receive the same new id.
    auto target = prefs(targetCopyID);
    auto previous = prefs(copyID).stack;
    auto stackID = target.stack.value_or(randomUUID());
    batchUpdate([&] {
        updatePrefs(targetCopyID, [&](WidgetPrefs& prefs) { prefs.stack = stackID; });
        updatePrefs(copyID, [&](WidgetPrefs& prefs) {
            prefs.stack = stackID;
            prefs.screen = target.screen;
        });
        // A new stack goes on showing the target; joining an existing one doesn't change which
        // member is shown.
        if (!m_prefsFile.stackActive.contains(stackID)) {
            m_prefsFile.stackActive[stackID] = targetCopyID;
            changed(Property::PrefsFile);
        }
        // Tidied only after the copy has taken its new id, so it no longer counts for the old
        // stack. Leaving a stack of two this way dissolves it.
        if (previous && *previous != stackID)
            tidyStack(*previous);
    });
}

void WidgetStore::removeFromStack(const std::string& copyID)
{
    auto stack = prefs(copyID).stack;
    if (!stack)
        return;
    batchUpdate([&] {
        updatePrefs(copyID, [](WidgetPrefs& prefs) { prefs.stack.reset(); });
        tidyStack(*stack);
    });
}

// Ids that aren't current members, and the copy already shown, are ignored without a save.
void WidgetStore::selectInStack(const std::string& stackID, const std::string& copyID)
{
    auto members = stackMembers(stackID);
    if (std::none_of(
            members.begin(), members.end(), [&](const WidgetCopy& member) { return member.id == copyID; }))
        return;
    if (auto active = m_prefsFile.stackActive.find(stackID);
        active != m_prefsFile.stackActive.end() && active->second == copyID)
        return;
    m_prefsFile.stackActive[stackID] = copyID;
    changed(Property::PrefsFile);
    if (batching())
        return;
    saveAndLayOut();
}

void WidgetStore::stepStack(const std::string& stackID, int step)
{
    auto members = stackMembers(stackID);
    if (members.size() < 2)
        return;
    auto count = static_cast<long long>(members.size());
    // If the active copy is unknown or no longer a member, stepping starts from the first member.
    long long current = 0;
    if (auto active = m_prefsFile.stackActive.find(stackID); active != m_prefsFile.stackActive.end()) {
        for (long long i = 0; i < count; ++i) {
            if (members[static_cast<std::size_t>(i)].id == active->second)
                current = i;
        }
    }
    // The remainder of a negative number is negative in C++, hence the added count. With three
    // members, stepping by -1 from index 0 gives -1, then 2, the last member; stepping by 1 from 2
    // gives 0.
    auto next = ((current + step) % count + count) % count;
    selectInStack(stackID, members[static_cast<std::size_t>(next)].id);
}

void WidgetStore::tidyStack(const std::string& stackID)
{
    // Counts copies that carry the id even when disabled or on top, so switching a member off for
    // a while doesn't dissolve its stack.
    std::vector<std::string> carriers;
    for (const auto& widget : m_widgets) {
        for (const auto& copy : copies(widget)) {
            if (prefs(copy.id).stack == stackID)
                carriers.push_back(copy.id);
        }
    }
    if (carriers.size() < 2) {
        if (carriers.size() == 1)
            updatePrefs(carriers.front(), [](WidgetPrefs& prefs) { prefs.stack.reset(); });
        if (m_prefsFile.stackActive.erase(stackID))
            changed(Property::PrefsFile);
    } else {
        auto members = stackMembers(stackID);
        auto active = m_prefsFile.stackActive.find(stackID);
        bool activeIsMember = active != m_prefsFile.stackActive.end()
            && std::any_of(members.begin(), members.end(),
                [&](const WidgetCopy& member) { return member.id == active->second; });
        // With no member available to show, the recorded choice is left alone.
        if (!members.empty() && !activeIsMember) {
            m_prefsFile.stackActive[stackID] = members.front().id;
            changed(Property::PrefsFile);
        }
    }
    if (batching())
        return;
    saveAndLayOut();
}

// Saves without emitting layoutChanged or posting, since recording a snapshot moves nothing.
void WidgetStore::saveArrangeSnapshot(PrefsMap snapshot)
{
    m_prefsFile.lastArrange = std::move(snapshot);
    changed(Property::PrefsFile);
    savePrefs();
}

void WidgetStore::saveArrangeResult(PrefsMap result)
{
    m_prefsFile.lastArrangeResult = std::move(result);
    changed(Property::PrefsFile);
    savePrefs();
}

// Only position and size count, so a new theme or setting doesn't make the layout differ. A copy
// missing from the saved result does, but one present only in the saved result goes unnoticed.
bool WidgetStore::layoutUnchangedSinceArrange(const PrefsMap& current) const
{
    const auto& saved = m_prefsFile.lastArrangeResult;
    if (!saved)
        return false;
    for (const auto& [copyID, prefs] : current) {
        auto found = saved->find(copyID);
        if (found == saved->end())
            return false;
        const auto& before = found->second;
        if (prefs.offsets != before.offsets || prefs.scale != before.scale || prefs.scaleY != before.scaleY
            || prefs.size != before.size)
            return false;
    }
    return true;
}

} // namespace zembrio

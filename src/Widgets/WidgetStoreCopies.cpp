// Copies of widgets: which exist, the lists each surface shows, their names, and making, removing and
// deleting them.
#include "Widgets/WidgetStore.h"

#include "Support/Log.h"
#include "Support/Text.h"
#include "Widgets/WidgetDiscovery.h"

#include <algorithm>
#include <limits>

namespace zembrio {

namespace fs = std::filesystem;

namespace {

// Counted in graphemes, so an accented letter or an emoji made of several code points counts as
// one. A longer text is passed over, not cut.
constexpr std::size_t summaryLimit = 30;

bool isMarker(const JSONValue& value)
{
    const auto* text = value.string();
    return text && *text == WidgetStore::secretMarker;
}

} // namespace

// The widget itself comes first, under a copy id equal to its widget id, even when no preferences
// are stored for it. migrateInstalledPack relies on this position. The further copies are the
// stored entries whose copyOf names the widget.
std::vector<WidgetCopy> WidgetStore::copies(const Widget& widget) const
{
    std::vector<WidgetCopy> result { { widget, widget.id } };
    std::vector<std::string> further;
    for (const auto& [copyID, prefs] : m_prefsFile.widgets) {
        if (prefs.copyOf && *prefs.copyOf == widget.id)
            further.push_back(copyID);
    }
    // The map yields the ids in text order, where 10 comes before 2, so they are sorted again by
    // number. Ids without a number count as 0 and come first, and equal numbers keep their text
    // order.
    std::stable_sort(further.begin(), further.end(), [](const std::string& a, const std::string& b) {
        return WidgetCopies::number(a).value_or(0) < WidgetCopies::number(b).value_or(0);
    });
    for (auto& copyID : further)
        result.push_back({ widget, std::move(copyID) });
    return result;
}

// Walks the widgets found by the scan, not the stored preferences, so an entry whose widget is not
// in the list shows up nowhere although it stays in the document. A widget that has reported no
// status yet is still listed.
std::vector<WidgetCopy> WidgetStore::listCopies(const std::function<bool(const WidgetPrefs&)>& keep) const
{
    std::vector<WidgetCopy> result;
    for (const auto& widget : m_widgets) {
        if (widget.kind == Widget::Kind::Legacy)
            continue;
        if (auto status = m_statuses.find(widget.id);
            status != m_statuses.end() && status->second.kind == WidgetStatus::Kind::NotWidget)
            continue;
        for (auto& copy : copies(widget)) {
            if (keep(prefs(copy.id)))
                result.push_back(std::move(copy));
        }
    }
    return result;
}

std::vector<WidgetCopy> WidgetStore::copies(const std::string& displayKey, bool isMain) const
{
    if (m_prefsFile.allHidden)
        return {};
    return listCopies([&](const WidgetPrefs& prefs) {
        // Copies kept on top belong to onTopCopies; leaving them out here keeps one copy from
        // being in both lists.
        if (!prefs.enabled || prefs.onTop)
            return false;
        switch (prefs.screen.kind()) {
        case ScreenChoice::Kind::All:
            return true;
        case ScreenChoice::Kind::Main:
            return isMain;
        case ScreenChoice::Kind::Display:
            // Matches only the display the copy was given. There is no fallback to the main
            // display here, so the copy is in no desktop list while no caller asks for its key.
            return prefs.screen.displayKey() && *prefs.screen.displayKey() == displayKey;
        }
        return false;
    });
}

std::vector<WidgetCopy> WidgetStore::onTopCopies() const
{
    if (m_prefsFile.allHidden)
        return {};
    return listCopies([](const WidgetPrefs& prefs) { return prefs.enabled && prefs.onTop; });
}

// Unlike the desktop and on-top lists, this one and the menu bar and notch lists look at neither
// allHidden nor the enabled flag. A copy switched off on the desktop therefore stays on these
// surfaces while its own flag is set.
std::vector<WidgetCopy> WidgetStore::lockScreenCopies() const
{
    return listCopies([](const WidgetPrefs& prefs) { return prefs.lockScreen; });
}

std::vector<WidgetCopy> WidgetStore::menuBarCopies() const
{
    return listCopies([](const WidgetPrefs& prefs) { return prefs.menuBar; });
}

std::vector<WidgetCopy> WidgetStore::notchCopies() const
{
    return listCopies([](const WidgetPrefs& prefs) { return prefs.notch; });
}

// The name the page reported wins, then the community name stored for the widget's top-level item,
// then the name the widget itself gives.
std::string WidgetStore::displayName(const Widget& widget) const
{
    if (auto meta = m_metas.find(widget.id); meta != m_metas.end() && meta->second.name)
        return *meta->second.name;
    if (widget.source == Widget::Source::Community) {
        if (auto name = m_communityNames.find(widget.topLevelItem()); name != m_communityNames.end())
            return name->second;
    }
    return widget.name();
}

// Takes the first usable value in schema order. With an empty text field followed by a location
// whose city is "Oslo", the result is "Oslo". When no field helps, copy number 3 gives "Copy 3",
// and a copy without a number gives none.
std::optional<std::string> WidgetStore::copySummary(const WidgetCopy& copy) const
{
    if (auto schema = m_schemas.find(copy.widget.id); schema != m_schemas.end()) {
        for (const auto& field : schema->second) {
            using Kind = SettingField::Kind;
            if (field.kind != Kind::Text && field.kind != Kind::Location && field.kind != Kind::Timezone)
                continue;
            auto current = value(field, copy.id);
            if (const auto* text = current.string()) {
                if (!text->empty() && graphemeCount(*text) <= summaryLimit)
                    return *text;
                continue;
            }
            // A value stored as an object is told by its city, which is not held to the length
            // limit.
            if (const auto* object = current.object()) {
                if (auto city = object->find("city"); city != object->end()) {
                    if (const auto* name = city->second.string(); name && !name->empty())
                        return *name;
                }
            }
        }
    }
    if (auto number = copy.number())
        return "Copy " + std::to_string(*number);
    return std::nullopt;
}

// Only collects the writes; the keyring is not touched yet. Changes and keys grow together, so the
// index of a change also finds its key. Calls may add to the same collection, as
// migrateInstalledPack does to move all its copies in one write.
void WidgetStore::copySecrets(const std::string& fromCopyID, const std::string& toCopyID,
    const Settings& settings, SecretCopies& copies)
{
    for (const auto& [key, value] : settings) {
        if (!isMarker(value))
            continue;
        copies.changes.push_back(
            { secretAccount(toCopyID, key), std::nullopt, secretAccount(fromCopyID, key) });
        copies.keys.push_back(key);
    }
}

// With nothing to copy, done runs before this returns, so callers must have their own state ready
// before the call.
void WidgetStore::writeSecretCopies(SecretCopies copies, std::function<void(Status)> done)
{
    // Nothing to copy needs no keyring, and no turn of the main loop.
    if (copies.changes.empty()) {
        done({});
        return;
    }
    m_secrets.write(std::move(copies.changes),
        [keys = std::move(copies.keys), done = std::move(done)](SecretCache::Written written) {
            if (!written) {
                // The error carries the index of the refused change, which picks the setting key
                // to name in the message.
                done(failure(keyringFailure(keys.at(written.error().change))));
                return;
            }
            done({});
        });
}

void WidgetStore::copySecretSettings(
    const std::string& fromCopyID, const std::string& toCopyID, std::function<void(Status)> done)
{
    SecretCopies secrets;
    copySecrets(fromCopyID, toCopyID, prefs(fromCopyID).settings, secrets);
    writeSecretCopies(std::move(secrets), std::move(done));
}

// Works in two steps: the number and preferences are settled at once, but the entry is stored only
// after the keyring has taken the secrets. Until then no surface can list the new copy.
void WidgetStore::duplicate(const std::string& copyID, const Settings& settings,
    std::function<void(Result<std::optional<std::string>>)> done)
{
    auto found = widget(copyID);
    if (!found) {
        done(std::optional<std::string>());
        return;
    }

    // The number after the largest one in use (gaps are not filled), 2 when no copy has one. When the largest
    // is the largest number there is, no copy is made. A copy still waiting for the keyring holds its number.
    std::optional<std::int64_t> largest;
    auto consider = [&](std::optional<std::int64_t> number) {
        if (number && (!largest || *number > *largest))
            largest = number;
    };
    // With copies 2 and 5 stored and 6 still pending, the largest is 6 and the new copy gets 7.
    for (const auto& copy : copies(*found))
        consider(copy.number());
    for (const auto& pending : m_copiesBeingMade) {
        if (WidgetCopies::widgetID(pending) == found->id)
            consider(WidgetCopies::number(pending));
    }
    // Checked before adding one, since overflowing a signed number is undefined behaviour.
    if (largest == std::numeric_limits<std::int64_t>::max()) {
        done(std::optional<std::string>());
        return;
    }
    auto newID = WidgetCopies::id(found->id, largest ? *largest + 1 : 2);

    auto prefs = this->prefs(copyID);
    prefs.enabled = true;
    // Names the widget even when a copy is duplicated, because copies() finds further copies by
    // widget id alone.
    prefs.copyOf = found->id;
    // Shifts the duplicate on every display it has a place on, so it does not cover its source: an
    // offset of 100, 40 becomes 124, 64.
    for (auto& [display, offset] : prefs.offsets) {
        offset.x += 24;
        offset.y += 24;
    }
    // Without a stored offset there is nothing to shift, so each connected display gets the bare
    // shift instead.
    if (prefs.offsets.empty() && m_services.screens) {
        for (const auto& screen : m_services.screens->screens())
            prefs.offsets[screen.displayKey] = WidgetOffset { 24, 24 };
    }
    // The caller's settings win over the source's. This comes before the secrets are collected, so
    // a marker replaced by a plain value here is not copied from the keyring.
    for (const auto& [key, value] : settings)
        prefs.settings[key] = value;
    prefs.lastUsed = referenceDateSeconds(m_services.now());

    // A copy that would lose its secrets is not made, and the keyring is left as it was.
    SecretCopies secrets;
    copySecrets(copyID, newID, prefs.settings, secrets);
    // Reserves the number before the write, which may call back at once. A second duplicate
    // started while the keyring is busy then picks the next number. The callback frees the
    // reservation on success and on failure.
    m_copiesBeingMade.insert(newID);
    writeSecretCopies(std::move(secrets),
        [this, newID, prefs = std::move(prefs), done = std::move(done)](Status copied) mutable {
            m_copiesBeingMade.erase(newID);
            if (!copied) {
                done(failure(copied.error()));
                return;
            }
            m_prefsFile.widgets[newID] = std::move(prefs);
            changed(Property::PrefsFile);
            saveAndLayOut();
            done(std::optional<std::string>(newID));
        });
}

// A further copy is erased with its secrets and hidden elements. The widget's own entry is only
// switched off, so its settings are there when it is shown again.
void WidgetStore::removeFromDesktop(const std::string& copyID)
{
    auto entry = m_prefsFile.widgets.find(copyID);
    // Read before the entry can be erased; the stack is tidied at the end, once the copy is gone
    // or off.
    std::optional<std::string> stack
        = entry != m_prefsFile.widgets.end() ? entry->second.stack : std::nullopt;

    if (entry != m_prefsFile.widgets.end() && entry->second.copyOf) {
        // Must come before the erase: the markers in the copy's settings tell which keyring items
        // to remove.
        clearSecrets(copyID);
        m_prefsFile.widgets.erase(entry);
        changed(Property::PrefsFile);
        if (m_services.forgetHiddenElements)
            m_services.forgetHiddenElements(copyID);
        savePrefs();
        layoutChanged.emit();
    } else {
        updatePrefs(copyID, [](WidgetPrefs& prefs) { prefs.enabled = false; });
    }

    if (stack)
        tidyStack(*stack);
}

// Gives the nearest enclosing folder ending in ".widget", or the path unchanged when there is
// none. "Pack/Clock.widget/index.html" gives "Pack/Clock.widget", while "Pack/clock.html" stays as
// it is.
std::string WidgetStore::deletionItem(std::string_view relativePath)
{
    std::vector<std::string_view> parts;
    for (std::string_view rest = relativePath; !rest.empty();) {
        auto slash = rest.find('/');
        auto part = rest.substr(0, slash);
        if (!part.empty())
            parts.push_back(part);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    // The comparison sees the index before it is lowered, so the last component is never tested:
    // with three parts the body runs for 1, then 0. An empty or single-part path skips the loop.
    for (std::size_t i = parts.size() > 0 ? parts.size() - 1 : 0; i-- > 0;) {
        if (!parts[i].ends_with(".widget"))
            continue;
        std::string item;
        for (std::size_t j = 0; j <= i; ++j) {
            if (j)
                item.push_back('/');
            item.append(parts[j]);
        }
        return item;
    }
    return std::string(relativePath);
}

std::vector<Widget> WidgetStore::widgetsDeleted(const Widget& widget) const
{
    if (widget.source == Widget::Source::Community)
        return {};
    auto item = deletionItem(widget.relativePath);
    std::vector<Widget> result;
    for (const auto& candidate : m_widgets) {
        if (candidate.source != Widget::Source::User)
            continue;
        // The added slash keeps "Clock.widget" from also matching a neighbour such as
        // "Clock.widget2/index.html".
        if (candidate.relativePath == item || candidate.relativePath.starts_with(item + "/"))
            result.push_back(candidate);
    }
    return result;
}

Result<std::optional<fs::path>> WidgetStore::deleteWidget(const Widget& widget)
{
    if (widget.source == Widget::Source::Community)
        return std::optional<fs::path>();

    auto item = m_folder / deletionItem(widget.relativePath);
    // Listed while the scan results still hold the widgets. The move to the Trash follows before
    // any state is touched, so a failed move leaves everything as it was.
    auto deleted = widgetsDeleted(widget);
    auto trashed = trashItem(item);
    if (!trashed)
        return trashed;

    // Nothing of a deleted copy may linger for a later copy with the same id to pick up: its secrets, its
    // hidden page elements and its place in a stack go with it.
    auto before = m_prefsFile;
    std::set<std::string> stacks;
    std::set<std::string> goneCopies;
    bool statusesChanged = false;
    // Tidying several stacks could otherwise save and notify for each; here one save follows after
    // the block.
    withoutCommits([&] {
        for (const auto& gone : deleted) {
            for (const auto& copy : copies(gone)) {
                if (auto stack = prefs(copy.id).stack)
                    stacks.insert(*stack);
                clearSecrets(copy.id);
                if (m_services.forgetHiddenElements)
                    m_services.forgetHiddenElements(copy.id);
                m_prefsFile.widgets.erase(copy.id);
                goneCopies.insert(copy.id);
            }
            statusesChanged |= m_statuses.erase(gone.id) > 0;
        }
        // Drops active entries that point at deleted copies before the stacks are tidied.
        std::erase_if(
            m_prefsFile.stackActive, [&](const auto& entry) { return goneCopies.contains(entry.second); });
        for (const auto& stack : stacks)
            tidyStack(stack);
    });
    if (m_prefsFile != before)
        changed(Property::PrefsFile);
    if (statusesChanged)
        changed(Property::Statuses);
    savePrefs();
    rescan();
    return trashed;
}

// First plans every move without changing anything, then copies the secrets, and renames the
// stored state only in the callback.
void WidgetStore::migrateInstalledPack(const fs::path& packFolder, std::function<void(Status)> done)
{
    // The pack's name is the location's last component, also when the location ends in a separator.
    auto pack = packFolder.has_filename() ? packFolder : packFolder.parent_path();
    auto prefix = WidgetDiscovery::widgetID(pack.filename().string()) + "-";
    struct Move {
        std::string from;
        std::string to;
        WidgetPrefs prefs;
    };
    std::vector<Move> moves;
    // Holds the ids in use as they will be after the moves planned so far, so no two copies are
    // given the same new id.
    std::set<std::string> taken;
    for (const auto& [copyID, prefs] : m_prefsFile.widgets)
        taken.insert(copyID);

    for (const auto& widget : m_widgets) {
        if (widget.source != Widget::Source::User || !widget.id.starts_with(prefix))
            continue;
        // With the prefix "tools-", the widget "tools-clock" becomes the community prefix followed
        // by "clock".
        auto communityID = std::string(WidgetDiscovery::communityPrefix) + widget.id.substr(prefix.size());
        auto allCopies = copies(widget);
        moves.push_back({ widget.id, communityID, prefs(widget.id) });
        taken.erase(widget.id);
        taken.insert(communityID);

        // Further copies follow their widget: same number under the new id, or the next free one.
        std::int64_t highest = 1;
        for (const auto& id : taken) {
            if (WidgetCopies::widgetID(id) == communityID)
                highest = std::max(highest, WidgetCopies::number(id).value_or(1));
        }
        // Starts at 1 because the first copy is the widget itself, already planned above.
        for (std::size_t i = 1; i < allCopies.size(); ++i) {
            const auto& copy = allCopies[i];
            auto number = copy.number();
            std::string newID = number ? WidgetCopies::id(communityID, *number) : std::string();
            // If the community widget already has copy 2 and the pack's has 2 and 3, highest
            // starts at 2: the old 2 becomes 3, and the old 3, now finding 3 taken, becomes 4.
            if (!number || taken.contains(newID)) {
                highest = std::max(highest, number.value_or(1));
                newID = WidgetCopies::id(communityID, ++highest);
                while (taken.contains(newID))
                    newID = WidgetCopies::id(communityID, ++highest);
            } else {
                highest = std::max(highest, *number);
            }
            auto copyPrefs = prefs(copy.id);
            copyPrefs.copyOf = communityID;
            taken.erase(copy.id);
            taken.insert(newID);
            moves.push_back({ copy.id, newID, std::move(copyPrefs) });
        }
    }

    // Secrets go to their new accounts first; if the keyring refuses one, it is put back as it was and
    // nothing else has changed.
    SecretCopies secrets;
    for (const auto& move : moves)
        copySecrets(move.from, move.to, move.prefs.settings, secrets);
    // An account can be both an old one and the target of another move. Remembering the targets
    // keeps the clean-up below from clearing a secret that was just written.
    std::set<std::string> written;
    for (const auto& change : secrets.changes)
        written.insert(change.account);
    writeSecretCopies(std::move(secrets),
        [this, pack, moves = std::move(moves), written = std::move(written), done = std::move(done)](
            Status copied) mutable {
            if (!copied) {
                done(failure(copied.error()));
                return;
            }
            std::map<std::string, std::string> renamed;
            // All old entries go before any new one is stored; otherwise erasing one move's old id
            // could remove what another move had just stored under it.
            for (const auto& move : moves) {
                m_prefsFile.widgets.erase(move.from);
                renamed[move.from] = move.to;
            }
            for (auto& move : moves) {
                for (const auto& [key, value] : move.prefs.settings) {
                    if (isMarker(value) && !written.contains(secretAccount(move.from, key)))
                        clearSecret(move.from, key);
                }
                if (m_services.moveHiddenElements)
                    m_services.moveHiddenElements(move.from, move.to);
                m_prefsFile.widgets[move.to] = std::move(move.prefs);
            }
            // A stack keeps showing the member it showed, under its new id.
            for (auto& [stack, active] : m_prefsFile.stackActive) {
                if (auto found = renamed.find(active); found != renamed.end())
                    active = found->second;
            }
            changed(Property::PrefsFile);
            savePrefs();

            // The carried-over state is already saved at this point, so a failure here concerns
            // only the pack folder.
            auto trashed = trashItem(pack);
            if (!trashed) {
                done(failure(trashed.error()));
                return;
            }
            rescan();
            // Emitted explicitly, since rescan calls back only when the list of widgets differs,
            // while the copies have new ids either way.
            layoutChanged.emit();
            done({});
        });
}

// Raises the same counter that batchUpdate uses, so it also works inside a batch. Nothing is
// committed when the body ends: the caller must save and announce the changes itself, as
// deleteWidget does.
void WidgetStore::withoutCommits(const std::function<void()>& body)
{
    ++m_batchDepth;
    body();
    --m_batchDepth;
}

} // namespace zembrio

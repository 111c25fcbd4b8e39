// The widget store's change operation, its batching, and the preference and settings operations built on it.
#include "Widgets/WidgetStore.h"

#include "Support/DocumentFile.h"
#include "Support/Log.h"
#include "Widgets/WidgetColors.h"

#include <algorithm>
#include <filesystem>

namespace zembrio {

namespace {

// Changes to a single copy's preferences run through updatePrefs, which mutates a duplicate of the
// entry, stores it and commits, unless an enclosing batchUpdate will commit for the whole group. A
// commit saves the document, emits layoutChanged and posts the change notification, while
// restorePrefs and setAllHidden replace document state directly and skip the notification. Readers
// fall back to defaults without inserting an entry. Secret values go to the keyring first, and the
// document receives a marker only after the keyring accepted them.
bool placementDiffers(const WidgetPrefs& a, const WidgetPrefs& b)
{
    return a.enabled != b.enabled || a.onTop != b.onTop || a.menuBar != b.menuBar || a.notch != b.notch
        || a.lockScreen != b.lockScreen;
}

// Whether anything, even a dangling link, is at the path.
bool somethingAt(const std::filesystem::path& path)
{
    // The link itself is examined, not its target. An error other than "not found" yields a
    // different file type, so a path that can't be inspected counts as occupied.
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

} // namespace

// For a copy without an entry the mutation starts from the defaults, and the result is stored even
// if nothing was altered, which counts as a difference because the entry is new.
void WidgetStore::updatePrefs(const std::string& copyID, const std::function<void(WidgetPrefs&)>& mutation)
{
    auto old = prefs(copyID);
    auto updated = old;
    mutation(updated);
    // Runs after the mutation, so a placement change overwrites whatever lastUsed the mutation may
    // have set. Changes to theme, colors, settings or offsets leave it as it was.
    if (placementDiffers(old, updated))
        updated.lastUsed = referenceDateSeconds(m_services.now());
    // Every change saves, calls back and posts; observers hear only of a document that differs.
    auto entry = m_prefsFile.widgets.find(copyID);
    // Must be worked out before the next line moves the new value over the old entry.
    bool differs = entry == m_prefsFile.widgets.end() || entry->second != updated;
    m_prefsFile.widgets.insert_or_assign(copyID, std::move(updated));
    if (differs)
        changed(Property::PrefsFile);
    // Inside a batch the document in memory is already up to date, so later steps of the batch
    // read the new values; only the save and the announcements wait.
    if (batching())
        return;
    commitChange();
}

// The depth counter lets batches nest, with the commit left to the outermost one. Applying three
// plain settings therefore calls updatePrefs three times but saves once. The commit happens even
// when the body changed nothing.
void WidgetStore::batchUpdate(const std::function<void()>& body)
{
    ++m_batchDepth;
    body();
    --m_batchDepth;
    if (!batching())
        commitChange();
}

// A failed save is only logged, so the layout signal and the notification go out regardless.
void WidgetStore::commitChange()
{
    saveAndLayOut();
    m_services.notifications.post(prefsDidChangeNotification);
}

void WidgetStore::saveAndLayOut()
{
    savePrefs();
    layoutChanged.emit();
}

void WidgetStore::savePrefs()
{
    // An unreadable document removed meanwhile leaves nothing to keep.
    if (m_prefsUnreadable && !somethingAt(m_prefsURL))
        m_prefsUnreadable = false;
    if (m_prefsUnreadable) {
        // Keep what could not be read: the user may want it back, and one bad value must not cost the whole
        // arrangement. If it cannot be moved, saving waits rather than overwrite it.
        if (auto aside = setAsideUnreadable(m_prefsURL); !aside) {
            // The flag stays set here, so the next save tries again to move the document aside.
            logLine("preferences not saved, the unreadable document is still in the way: ", aside.error());
            return;
        }
        m_prefsUnreadable = false;
    }
    if (auto saved = m_prefsFile.save(m_prefsURL); !saved)
        logLine("preferences save failed: ", saved.error());
}

// Returns a copy, so callers can keep it as a "before" state while the document changes.
WidgetPrefs WidgetStore::prefs(std::string_view copyID) const
{
    if (auto found = m_prefsFile.widgets.find(std::string(copyID)); found != m_prefsFile.widgets.end())
        return found->second;
    WidgetPrefs defaults;
    // Without a stored entry, "community-clock" starts disabled and "clock" enabled; once an entry
    // exists, its own flag decides.
    defaults.enabled = !copyID.starts_with("community-");
    return defaults;
}

// A stored theme name that fromRaw doesn't recognise is treated like no override, and the
// store-wide theme applies.
WidgetTheme WidgetStore::theme(std::string_view copyID) const
{
    if (auto own = prefs(copyID).theme) {
        if (auto theme = WidgetTheme::fromRaw(*own))
            return *theme;
    }
    return m_theme;
}

JSONValue WidgetStore::value(const SettingField& field, std::string_view copyID) const
{
    auto stored = settings(copyID);
    if (auto found = stored.find(field.key); found != stored.end())
        return found->second;
    return field.defaultValue;
}

// Replaces each marker in a local copy, leaving the document untouched. The secret comes from what
// the cache already knows; when secrets are not requested, or the cache has none, the result is
// empty text, so callers never receive the marker itself.
WidgetStore::Settings WidgetStore::resolvedSettings(
    std::string_view copyID, IncludeSecrets includeSecrets) const
{
    auto result = settings(copyID);
    for (auto& [key, value] : result) {
        const auto* text = value.string();
        if (!text || *text != secretMarker)
            continue;
        std::optional<std::string> secret;
        if (includeSecrets == IncludeSecrets::Yes)
            secret = m_secrets.known(secretAccount(copyID, key));
        value = JSONValue(secret.value_or(std::string()));
    }
    return result;
}

// Passing no value removes the setting. For a plain setting, done runs before this returns; for a
// secret that needs a keyring write, it waits for the answer. Unlike applySettings, nothing is
// validated against the schema here.
void WidgetStore::setSetting(const std::string& key, const std::optional<JSONValue>& value,
    const std::string& copyID, std::function<void(Status)> done)
{
    if (isSecret(key, copyID)) {
        storeSecret(value, key, copyID, std::move(done));
        return;
    }
    updatePrefs(copyID, [&](WidgetPrefs& prefs) {
        if (value)
            prefs.settings[key] = *value;
        else
            prefs.settings.erase(key);
    });
    if (done)
        done({});
}

void WidgetStore::resetSettings(const std::string& copyID)
{
    // Has to come before the settings are emptied, because clearSecrets finds the keyring items to
    // remove by looking for markers in them.
    clearSecrets(copyID);
    updatePrefs(copyID, [](WidgetPrefs& prefs) { prefs.settings.clear(); });
}

void WidgetStore::setColor(
    const std::string& key, const std::optional<std::string>& hex, const std::string& copyID)
{
    updatePrefs(copyID, [&](WidgetPrefs& prefs) {
        // Text that isn't a valid hex color removes the override, just as passing no color does.
        if (hex && WidgetColors::isHex(*hex))
            prefs.colors[key] = *hex;
        else
            prefs.colors.erase(key);
    });
}

void WidgetStore::setTheme(std::optional<WidgetTheme> theme, const std::string& copyID)
{
    updatePrefs(copyID, [&](WidgetPrefs& prefs) {
        if (theme)
            prefs.theme = std::string(theme->rawValue());
        else
            prefs.theme.reset();
    });
}

void WidgetStore::setOffset(
    std::optional<WidgetOffset> offset, const std::string& copyID, const std::string& display)
{
    updatePrefs(copyID, [&](WidgetPrefs& prefs) {
        if (offset)
            prefs.offsets[display] = *offset;
        else
            prefs.offsets.erase(display);
    });
}

void WidgetStore::resetPosition(const std::string& copyID)
{
    updatePrefs(copyID, [](WidgetPrefs& prefs) { prefs.offsets.clear(); });
}

// All or nothing: one rejected key or a refused keyring write leaves the document as it was. Keys
// absent from values keep what they have. The callback is invoked unconditionally on each path, so
// it must not be empty.
void WidgetStore::applySettings(const Settings& values, const std::string& copyID,
    std::function<void(Result<Settings, SettingsUpdateError>)> done)
{
    auto found = widget(copyID);
    if (!found) {
        done(failure(SettingsUpdateError { { "No widget with id " + copyID } }));
        return;
    }

    // Stays empty for a widget without a schema, so each key passed in is then rejected as
    // unknown.
    std::vector<SettingField> schema;
    if (auto entry = m_schemas.find(found->id); entry != m_schemas.end())
        schema = entry->second;

    SettingsUpdateError problems;
    Settings accepted;
    // Problems are collected rather than stopping at the first, so the caller learns of them all
    // in one answer.
    for (const auto& [key, value] : values) {
        auto field
            = std::find_if(schema.begin(), schema.end(), [&](const SettingField& f) { return f.key == key; });
        if (field == schema.end()) {
            std::string line = key + ": no such setting";
            if (schema.empty()) {
                line += " (this widget has no settings)";
            } else {
                // With fields color and font, the key "size" gives "size: no such setting.
                // Settings: color, font".
                line += ". Settings: ";
                for (std::size_t i = 0; i < schema.size(); ++i)
                    line += (i ? ", " : "") + schema[i].key;
            }
            problems.lines.push_back(std::move(line));
            continue;
        }
        auto validated = field->validate(value);
        if (!validated) {
            problems.lines.push_back(validated.error().description());
            continue;
        }
        // Keeps the validator's result, which is what gets stored, rather than the raw input.
        accepted[key] = validated.value();
    }
    if (!problems.lines.empty()) {
        done(failure(std::move(problems)));
        return;
    }

    // The keyring is the part that can still fail, so every secret goes there first, in one write that puts
    // back what it replaced when one is refused; the document changes only once the keyring took them all.
    std::vector<SecretCache::Change> changes;
    // Runs parallel to changes, so the index reported by a failed write names the right setting.
    // Both lists must be extended together.
    std::vector<std::string> changedKeys;
    Settings plain;
    std::map<std::string, bool> secretKeys; // key → whether the key keeps a marker (false: it is removed)
    for (const auto& [key, value] : accepted) {
        if (!isSecret(key, copyID)) {
            plain[key] = value;
            continue;
        }
        auto text = secretText(value);
        // Empty text means removal, of the keyring item as well as the key. Text equal to the
        // marker means the secret is unchanged: the keyring is skipped, but the key still keeps
        // its marker.
        secretKeys[key] = !text.empty();
        if (text == secretMarker)
            continue;
        std::optional<std::string> newValue = text.empty() ? std::nullopt : std::optional<std::string>(text);
        changes.push_back({ secretAccount(copyID, key), std::move(newValue), std::nullopt });
        changedKeys.push_back(key);
    }

    // Owns its captured values because it may run from the keyring callback, after this method has
    // returned.
    auto store = [this, copyID, plain = std::move(plain), secretKeys = std::move(secretKeys)] {
        batchUpdate([&] {
            for (const auto& [key, keepsMarker] : secretKeys) {
                updatePrefs(copyID, [&](WidgetPrefs& prefs) {
                    if (keepsMarker)
                        prefs.settings[key] = JSONValue(secretMarker);
                    else
                        prefs.settings.erase(key);
                });
            }
            for (const auto& [key, value] : plain)
                updatePrefs(copyID, [&](WidgetPrefs& prefs) { prefs.settings[key] = value; });
        });
        return prefs(copyID).settings;
    };
    if (changes.empty()) {
        done(store());
        return;
    }
    m_secrets.write(std::move(changes),
        [store = std::move(store), changedKeys = std::move(changedKeys), done = std::move(done)](
            SecretCache::Written written) {
            if (!written) {
                done(failure(
                    SettingsUpdateError { { keyringFailure(changedKeys.at(written.error().change)) } }));
                return;
            }
            done(store());
        });
}

void WidgetStore::restorePrefs(PrefsFile file)
{
    // Compared before the move, since file can't be relied on afterwards. Saving and layout follow
    // even when the documents are equal.
    bool differs = m_prefsFile != file;
    m_prefsFile = std::move(file);
    if (differs)
        changed(Property::PrefsFile);
    saveAndLayOut();
}

// Hides through one document-wide flag, so each copy's enabled state survives for when it is
// switched back.
void WidgetStore::setAllHidden(bool hidden)
{
    if (m_prefsFile.allHidden == hidden)
        return;
    m_prefsFile.allHidden = hidden;
    changed(Property::PrefsFile);
    saveAndLayOut();
}

} // namespace zembrio

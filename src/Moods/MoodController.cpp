// The mood controller's state, its files and its queries over the catalogue.
#include "Moods/MoodController.h"

#include "Support/AppPaths.h"
#include "Support/DocumentFile.h"
#include "Widgets/WidgetStore.h"

#include <fstream>

namespace zembrio {

namespace {

// A member that is a text, null or missing; nothing for anything else.
std::optional<std::optional<std::string>> optionalText(const Json& object, const char* key)
{
    auto found = object.find(key);
    // The two layers of optional answer two questions: the outer one whether the member is usable,
    // the inner one whether it holds a text. Missing or null gives a filled outer and an empty
    // inner, while a number gives an empty outer.
    if (found == object.end() || found->is_null())
        return std::optional<std::string> {};
    if (!found->is_string())
        return std::nullopt;
    return std::optional<std::string> { found->get<std::string>() };
}

// The link itself is looked at, not its target, so a dangling link counts as something. So does a
// path whose status cannot be read, because only a definite "not found" gives false.
bool somethingAt(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// A file that could not be read is kept aside for the user rather than replaced. Whether the file may be
// written now: false while an unreadable one cannot be moved, and the values then stay in memory only.
bool keepAsideUnreadable(const std::filesystem::path& path, bool& unreadable)
{
    // Once the unreadable file has gone there is nothing left to keep, and writing is allowed
    // again.
    if (unreadable && !somethingAt(path))
        unreadable = false;
    if (unreadable && setAsideUnreadable(path))
        unreadable = false;
    return !unreadable;
}

} // namespace

std::filesystem::path MoodController::defaultFolder()
{
    return AppPaths::supportDirectory() / "Moods";
}

MoodController::MoodController(MoodServices services)
    : m_services(std::move(services))
{
    m_state = loadState();
    // Assigned directly rather than through setActiveID: nobody can be observing yet.
    m_activeID = m_state.active;
    loadCustom();
}

MoodController::~MoodController()
{
    // Queued calls and event callbacks reach the controller through weak handles, so these are
    // revoked before the connections are dropped.
    m_weakFactory.revokeAll();
    m_observers.clear();
}

Connection MoodController::observe(std::function<void(Property)> observer)
{
    return m_changed.connect(std::move(observer));
}

// The file counts only as a whole. With {"active": 5} the document loads, but optionalText refuses
// the number, so both values come from the user defaults and the file is marked unreadable for
// keepAsideUnreadable.
MoodController::State MoodController::loadState()
{
    removeStaleTemporaries(stateFile());
    auto read = readDocument(stateFile());
    if (read.loaded() && read.value.is_object()) {
        auto active = optionalText(read.value, "active");
        auto originalTheme = optionalText(read.value, "originalTheme");
        auto used = read.value.find("originalUsed");
        // Anything but a true boolean reads as false here and does not make the file unreadable.
        bool originalUsed = used != read.value.end() && used->is_boolean() && used->get<bool>();
        if (active && originalTheme)
            return { *active, *originalTheme, originalUsed };
    }
    m_stateUnreadable = read.state != DocumentState::Missing;
    return { m_services.defaults.stringValue(activeMoodDefaultsKey),
        m_services.defaults.stringValue(originalThemeDefaultsKey) };
}

void MoodController::setState(State state)
{
    m_state = std::move(state);
    saveState();
}

// Values that are not set are left out, which loadState reads back as not set; an empty state
// becomes {}.
Json MoodController::encodeState() const
{
    Json document = Json::object();
    if (m_state.active)
        document["active"] = *m_state.active;
    if (m_state.originalTheme)
        document["originalTheme"] = *m_state.originalTheme;
    if (m_state.originalUsed)
        document["originalUsed"] = true;
    return document;
}

void MoodController::saveState()
{
    if (keepAsideUnreadable(stateFile(), m_stateUnreadable))
        (void)writeDocument(stateFile(), encodeState(), { DocumentStyle::Compact });
}

bool MoodController::overwriteStateInPlace()
{
    std::ofstream file(stateFile(), std::ios::binary | std::ios::trunc);
    file << encodeState().dump();
    file.close();
    // A stream keeps its failed state, so this one test after closing covers the opening, the
    // writing and the final flush.
    return bool(file);
}

// Changes only the id in memory and tells the observers. The stored copy is m_state.active, which
// callers must set through setState as well.
void MoodController::setActiveID(std::optional<std::string> id)
{
    if (id == m_activeID)
        return;
    m_activeID = std::move(id);
    m_changed.emit(Property::ActiveID);
}

void MoodController::setPaused(Paused paused)
{
    bool value = paused == Paused::Yes;
    if (value == m_paused)
        return;
    m_paused = value;
    m_changed.emit(Property::Paused);
}

void MoodController::loadCustom()
{
    removeStaleTemporaries(customFile());
    auto read = readDocument(customFile());
    if (read.state == DocumentState::Missing)
        return;
    // One bad entry makes the whole document undecodable. The customisations then stay empty, and
    // the flag has saveCustom move the file aside before it writes.
    auto decoded = read.loaded() ? decodeMoodCustomizations(read.value) : std::nullopt;
    if (!decoded) {
        m_customUnreadable = true;
        return;
    }
    m_custom = std::move(*decoded);
}

void MoodController::setCustom(MoodCustomizations custom)
{
    if (custom == m_custom)
        return;
    // The new value is stored and saved before the signal, so observers that ask custom() already
    // see it.
    m_custom = std::move(custom);
    saveCustom();
    m_changed.emit(Property::Custom);
}

void MoodController::saveCustom()
{
    if (keepAsideUnreadable(customFile(), m_customUnreadable))
        (void)writeDocument(customFile(), encodeMoodCustomizations(m_custom));
}

std::optional<Mood> MoodController::active() const
{
    auto mood = Mood::named(m_activeID);
    if (!mood)
        return std::nullopt;
    return effective(*mood);
}

bool MoodController::hasOriginal() const
{
    std::error_code error;
    // A lookup that fails counts as no kept file, since the error goes into the code instead of
    // being thrown.
    return !m_state.originalUsed && std::filesystem::exists(originalFile(), error);
}

// The pointer leads into m_custom and must not be kept across a setCustom, which replaces the map.
const MoodCustomization* MoodController::customization(const Mood& mood) const
{
    auto found = m_custom.find(mood.id);
    return found == m_custom.end() ? nullptr : &found->second;
}

Mood MoodController::effective(const Mood& mood) const
{
    const auto* custom = customization(mood);
    if (!custom)
        return mood;
    Mood result = mood;
    if (custom->theme) {
        // A theme name that is not known leaves the catalogue's theme in place.
        if (auto theme = WidgetTheme::fromRaw(*custom->theme))
            result.theme = *theme;
    }
    if (custom->anchor)
        result.anchor = *custom->anchor;
    return result;
}

std::vector<std::string> MoodController::catalogueWidgetIDs(const Mood& mood) const
{
    std::vector<std::string> ids;
    for (const auto& folderName : mood.widgets) {
        // Folder names the store has no widget for are skipped, so the list can be shorter than
        // the mood's own.
        if (auto widget = m_services.store.communityWidget(folderName))
            ids.push_back(widget->id);
    }
    return ids;
}

std::vector<std::string> MoodController::widgetIDs(const Mood& mood) const
{
    const auto* custom = customization(mood);
    // An empty customised list is still a list: the mood then has no widgets and does not fall
    // back to the catalogue.
    if (custom && custom->widgets)
        return *custom->widgets;
    return catalogueWidgetIDs(mood);
}

bool MoodController::isCustomized(const Mood& mood) const
{
    const auto* custom = customization(mood);
    if (!custom)
        return false;
    if (custom->theme || custom->anchor)
        return true;
    if (!custom->widgets)
        return false;
    // Having a list is not enough, because captureLayout stores one even when the user changed
    // nothing. The order counts too: a, b against b, a is a customisation.
    return *custom->widgets != catalogueWidgetIDs(mood);
}

} // namespace zembrio

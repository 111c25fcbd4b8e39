// The General tab's model over the store, the app model, the user defaults and the login item.
#include "App/GeneralSettings.h"

#include "App/AppModel.h"
#include "App/ConsentPrompt.h"
#include "App/LoginItem.h"
#include "Support/AppPaths.h"
#include "Support/Log.h"
#include "Support/UserDefaults.h"
#include "Widgets/WidgetStore.h"

#include <system_error>

namespace fs = std::filesystem;

namespace zembrio {

namespace {

// The desktop clearer reads the same key with the same rule: anything but a stored Boolean means on.
constexpr const char* clearWhileMovingKey = "clearDesktopWhileMoving";

} // namespace

GeneralSettings::GeneralSettings(AppModel& model, LoginItem& loginItem, Consent& consent)
    : m_model(model)
    , m_loginItem(loginItem)
    , m_consent(consent)
    , m_launchAtLogin(loginItem.isEnabled())
{
    // Only the properties the tab shows are passed on. The handlers hold `this`, one reason the
    // object can't be copied, and m_connections is declared after m_changed so that it is
    // destroyed first.
    m_connections.push_back(m_model.store().observe([this](WidgetStore::Property property) {
        if (property == WidgetStore::Property::Folder || property == WidgetStore::Property::InteractionEnabled
            || property == WidgetStore::Property::PositionsLocked)
            m_changed.emit();
    }));
    m_connections.push_back(m_model.observe([this](AppModel::Property property) {
        if (property == AppModel::Property::CanUndoArrange)
            m_changed.emit();
    }));
    m_connections.push_back(m_consent.changed.connect([this](ConsentSource) { m_changed.emit(); }));
}

Connection GeneralSettings::observe(std::function<void()> observer)
{
    return m_changed.connect(std::move(observer));
}

std::string GeneralSettings::location() const
{
    return AppPaths::displayPath(m_model.store().folder());
}

bool GeneralSettings::offersExistingFolder(const fs::path& existing, const fs::path& current)
{
    std::error_code error;
    if (!fs::is_directory(existing, error))
        return false;
    // The comparison is of text alone and follows no links, so two names for one folder count as
    // different. "/a/./b/" becomes "/a/b/" and then "/a/b", while the root keeps its slash.
    auto normal = [](const fs::path& path) {
        auto result = path.lexically_normal();
        // "a/b/" and "a/b" are the same folder.
        if (!result.has_filename() && result.has_parent_path() && result != result.root_path())
            result = result.parent_path();
        return result;
    };
    return normal(existing) != normal(current);
}

bool GeneralSettings::offersExistingFolder() const
{
    return offersExistingFolder(AppPaths::classicWidgetsFolder(), m_model.store().folder());
}

void GeneralSettings::useExistingFolder()
{
    m_model.store().setFolder(AppPaths::classicWidgetsFolder());
}

void GeneralSettings::chooseFolder(FolderChooser& chooser)
{
    // A cancelled choice leaves the folder as it was.
    if (auto chosen = chooser.chooseFolder(m_model.store().folder()))
        m_model.store().setFolder(*chosen);
}

void GeneralSettings::showInFiles()
{
    m_model.openWidgetsFolder();
}

GeneralSettings::Toggle GeneralSettings::clickableWidgets() const
{
    // This switch can always be used; the next two depend on it.
    return { m_model.store().interactionEnabled(), true };
}

void GeneralSettings::setClickableWidgets(bool on)
{
    m_model.store().setInteractionEnabled(on);
}

GeneralSettings::Toggle GeneralSettings::moveByDragging() const
{
    auto& store = m_model.store();
    // The store keeps a lock and the tab shows its opposite: unlocked positions read as on. The
    // switch can be used only while widgets are clickable, but keeps its value when they aren't.
    return { !store.positionsLocked(), store.interactionEnabled() };
}

void GeneralSettings::setMoveByDragging(bool on)
{
    m_model.store().setPositionsLocked(!on);
}

GeneralSettings::Toggle GeneralSettings::clearWhileMoving() const
{
    auto& store = m_model.store();
    auto stored = m_model.defaults().object(clearWhileMovingKey);
    // The order matters: the value is read as a Boolean only once it is known to be one. Nothing
    // stored, or a text "false", gives on; only a stored Boolean false gives off.
    bool on = !stored || !stored->is_boolean() || stored->get<bool>();
    // Both switches above must be on before this one can be used.
    return { on, store.interactionEnabled() && !store.positionsLocked() };
}

void GeneralSettings::setClearWhileMoving(bool on)
{
    // Compared with the value in effect, not the stored one: switching on when nothing is stored
    // writes nothing.
    if (on == clearWhileMoving().on)
        return;
    if (auto saved = m_model.defaults().set(clearWhileMovingKey, on); !saved)
        logLine("couldn't save whether to clear the desktop while moving widgets: ", saved.error());
    // The constructor observes the store, the model and the consent layer but not the defaults, so
    // this change is announced here. That happens after a failed save too, and the tab then reads
    // the value again.
    m_changed.emit();
}

const std::vector<GeneralSettings::ArrangeItem>& GeneralSettings::arrangeItems()
{
    static const std::vector<ArrangeItem> items {
        { "Bento", "bento", "left" },
        { "Bento in the Middle", "bento", "center" },
        { "Bento on the Right", "bento", "right" },
        { nullptr, nullptr, nullptr },
        { "Tidy Up", "tidy", "left" },
    };
    return items;
}

void GeneralSettings::arrange(const ArrangeItem& item)
{
    // A divider has a null mode, which must not reach arrange(), where it would be turned into a
    // std::string. The empty list means no areas to avoid.
    if (item.mode)
        m_model.desktop().arrange(item.mode, item.anchor, {});
}

bool GeneralSettings::canUndoArrange() const
{
    return m_model.canUndoArrange();
}

void GeneralSettings::undoArrange()
{
    m_model.desktop().undoArrange();
}

void GeneralSettings::setLaunchAtLogin(bool on)
{
    // On failure the item is asked for its real state, so the switch can fall back to it; on
    // success the requested value is taken without asking again.
    auto done = m_loginItem.setEnabled(on ? LoginItem::Enabled::Yes : LoginItem::Enabled::No);
    if (done) {
        m_loginError.reset();
        m_launchAtLogin = on;
    } else {
        m_loginError = done.error();
        m_launchAtLogin = m_loginItem.isEnabled();
    }
    // Sent in both cases, because after a failure the tab has an error to show and perhaps a
    // switch to put back.
    m_changed.emit();
}

std::vector<GeneralSettings::PrivacyRow> GeneralSettings::privacyRows() const
{
    std::vector<PrivacyRow> rows;
    // This list sets the order of the rows. A new source needs a place here as well as in the
    // consent store's own list.
    for (ConsentSource source : { ConsentSource::Photos, ConsentSource::Calendar, ConsentSource::Reminders,
             ConsentSource::ScreenCapture }) {
        switch (m_consent.state(source)) {
        case ConsentState::Granted:
            rows.push_back({ source, consentSourceTitle(source), "Allowed", true });
            break;
        case ConsentState::Denied:
            rows.push_back({ source, consentSourceTitle(source), "Not allowed", true });
            break;
        case ConsentState::NotDetermined:
            rows.push_back({ source, consentSourceTitle(source), "Not asked yet", false });
            break;
        }
    }
    return rows;
}

void GeneralSettings::resetConsent(ConsentSource source)
{
    // No signal is sent from here: the consent layer's `changed`, connected in the constructor,
    // brings the update. ConsentStore stays silent when there was no answer to take back.
    m_consent.reset(source);
}

} // namespace zembrio

// The text-capture widget's placement, shortcut setting and copies, read from the store each time.
#include "App/StoreTextCaptureWidget.h"

namespace zembrio {

// Answers questions about the text-capture widget by looking it up in the store on each call, and
// emits changed when widget preferences change. The other methods go through widget(), whose null
// result covers both a missing store and a missing widget.
StoreTextCaptureWidget::StoreTextCaptureWidget(
    NotificationCenter& notifications, std::function<const WidgetStore*()> store)
    : m_store(std::move(store))
    , m_observation(
          notifications.addObserver(WidgetStore::prefsDidChangeNotification, [this] { changed.emit(); }))
{
}

// The pointer leads into the store's own list, so use it at once and don't keep it.
const Widget* StoreTextCaptureWidget::widget() const
{
    const WidgetStore* store = m_store();
    if (!store)
        return nullptr;
    for (const auto& widget : store->widgets()) {
        if (widget.topLevelItem() == folderName)
            return &widget;
    }
    return nullptr;
}

bool StoreTextCaptureWidget::isPlaced()
{
    const Widget* found = widget();
    if (!found)
        return false;
    // One copy shown in any of the four places is enough. The store is known to exist here, since
    // widget() found something in it.
    for (const auto& copy : m_store()->copies(*found)) {
        WidgetPrefs prefs = m_store()->prefs(copy.id);
        if (prefs.enabled || prefs.menuBar || prefs.notch || prefs.lockScreen)
            return true;
    }
    return false;
}

std::optional<std::string> StoreTextCaptureWidget::shortcutSetting()
{
    const Widget* found = widget();
    if (!found)
        return std::nullopt;
    auto settings = m_store()->settings(found->id);
    auto value = settings.find(shortcutKey);
    // A missing key and a value that is not a string both count as no setting.
    if (value == settings.end() || !value->second.string())
        return std::nullopt;
    return *value->second.string();
}

bool StoreTextCaptureWidget::ownsCopy(const std::string& copyID)
{
    const Widget* found = widget();
    if (!found || copyID.empty())
        return false;
    for (const auto& copy : m_store()->copies(*found)) {
        if (copy.id == copyID)
            return true;
    }
    return false;
}

} // namespace zembrio

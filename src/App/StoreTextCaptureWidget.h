// The text-capture widget as the widget store has it: the first widget whose top-level folder is
// "text-capture.widget", user and community widgets alike in the store's order, and its copies' preferences.
#pragma once

#include "Support/NotificationCenter.h"
#include "System/TextCaptureWidget.h"
#include "Widgets/WidgetStore.h"

#include <functional>

namespace zembrio {

// Main thread only. Reports a change on every "widgetPrefsDidChange"; while there is no store there is no
// widget.
class StoreTextCaptureWidget final : public TextCaptureWidget {
public:
    // The store is asked for on every use: the app makes it after the sources.
    StoreTextCaptureWidget(NotificationCenter&, std::function<const WidgetStore*()> store);

    bool isPlaced() override;
    std::optional<std::string> shortcutSetting() override;
    bool ownsCopy(const std::string& copyID) override;

private:
    const Widget* widget() const;

    std::function<const WidgetStore*()> m_store;
    NotificationCenter::Observation m_observation;
};

} // namespace zembrio

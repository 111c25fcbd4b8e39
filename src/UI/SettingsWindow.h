// The settings window: a header bar whose switcher picks one page of a stack, one page per tab that is built,
// its visible page bound both ways to AppModel::settingsTab. Closing hides it; present() shows it again on
// the model's tab. Main thread only.
#pragma once

#include "App/AppModel.h"
#include "Support/Signal.h"
#include "UI/WidgetListView.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <vector>

namespace zembrio {

class Consent;
class FolderChooser;
class LoginItem;
class MoodController;
struct AISettingsServices;
struct MCPSettingsServices;
class UpdateManager;

// What the window's pages borrow; everything outlives the window.
struct SettingsWindowServices {
    AppModel& model;
    LoginItem& loginItem;
    UpdateManager& updates;
    Consent& consent;
    MoodController& moods;
    WidgetListServices widgetList;
    // The MCP tab's; without them the tab says the server is not part of this app.
    MCPSettingsServices* mcp {};
    // The AI tab's; without them the tab says the builder is not part of this app.
    AISettingsServices* ai {};
};

class SettingsWindow {
public:
    static constexpr const char* title = "Zembrio Settings";

    explicit SettingsWindow(SettingsWindowServices);
    ~SettingsWindow();
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    // Shows the window, or brings it forward, on the model's tab.
    void present();

    GtkWindow* window() const { return m_window; }
    // The tabs the window shows, in its order.
    std::vector<SettingsTab> tabs() const;
    // The tab of the visible page.
    std::optional<SettingsTab> visibleTab() const;
    // Makes the tab's page visible, as a click on its switcher button does.
    void chooseTab(SettingsTab);

private:
    void showModelTab();
    // Pages taller than the screen under the window scroll.
    void fitToScreen();

    AppModel& m_model;
    // What the Widgets tab's page borrows for as long as it lives.
    WidgetListServices m_widgetList;
    GtkWindow* m_window {};
    GtkStack* m_stack {};
    std::unique_ptr<FolderChooser> m_chooser;
    Connection m_modelConnection;
};

} // namespace zembrio

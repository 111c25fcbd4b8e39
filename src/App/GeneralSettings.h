// What the settings window's General tab shows and does: the widgets folder, the three desktop behaviour
// switches, the arrangement commands, the login item and the privacy answers. It holds only the login item's
// state as the tab last knew it; the rest it reads live from the store, the app model and the user defaults.
// Main thread only.
#pragma once

#include "Platform/Consent.h"
#include "Support/Signal.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class AppModel;
class LoginItem;

// Asks the user for a folder, starting in the one given; none when cancelled.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    virtual std::optional<std::filesystem::path> chooseFolder(const std::filesystem::path& start) = 0;
};

class GeneralSettings {
public:
    struct Toggle {
        bool on;
        bool enabled;
        bool operator==(const Toggle&) const = default;
    };

    // An item of the "Arrange" menu; an item with no title is a divider.
    struct ArrangeItem {
        const char* title;
        const char* mode;
        const char* anchor;
    };

    // One row of the "Privacy" section: a personal source and the user's answer for widgets.
    struct PrivacyRow {
        ConsentSource source;
        const char* title; // "Photos"
        const char* answer; // "Allowed", "Not allowed" or "Not asked yet"
        bool canReset; // only an answer can be taken back
        bool operator==(const PrivacyRow&) const = default;
    };

    // Reads the login item's state now, as the tab does when it is made.
    GeneralSettings(AppModel&, LoginItem&, Consent&);
    GeneralSettings(const GeneralSettings&) = delete;
    GeneralSettings& operator=(const GeneralSettings&) = delete;

    // Any change of what the tab shows.
    [[nodiscard]] Connection observe(std::function<void()>);

    // The widgets folder in its display form.
    std::string location() const;
    // Whether "Use Existing Widgets Folder" is offered: the other app's folder exists and is not already the
    // widgets folder.
    bool offersExistingFolder() const;
    // The rule itself, for two folders compared as normal paths.
    static bool offersExistingFolder(
        const std::filesystem::path& existing, const std::filesystem::path& current);
    void useExistingFolder();
    void chooseFolder(FolderChooser&);
    void showInFiles();

    Toggle clickableWidgets() const;
    void setClickableWidgets(bool);
    Toggle moveByDragging() const;
    void setMoveByDragging(bool);
    Toggle clearWhileMoving() const;
    void setClearWhileMoving(bool);

    static const std::vector<ArrangeItem>& arrangeItems();
    void arrange(const ArrangeItem&);
    bool canUndoArrange() const;
    void undoArrange();

    bool launchAtLogin() const { return m_launchAtLogin; }
    // The last failed change of the login item, until a change succeeds.
    const std::optional<std::string>& loginError() const { return m_loginError; }
    // The user switched "Open at login". On failure the error is kept and the switch shows the item's real
    // state; on success the switch is left as the user put it.
    void setLaunchAtLogin(bool);

    // Every personal source, in a fixed order, with its answer as the consent layer keeps it now.
    std::vector<PrivacyRow> privacyRows() const;
    // Takes the answer back, so the next widget that wants the source asks again.
    void resetConsent(ConsentSource);

private:
    AppModel& m_model;
    LoginItem& m_loginItem;
    Consent& m_consent;
    bool m_launchAtLogin;
    std::optional<std::string> m_loginError;
    Signal<> m_changed;
    std::vector<Connection> m_connections;
};

} // namespace zembrio

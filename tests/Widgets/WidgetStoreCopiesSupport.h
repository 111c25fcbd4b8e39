// A widget store for the copy, stack and arrangement tests: real temporary folders, temporary user defaults,
// a virtual clock, a private notification centre, an in-memory keyring and fake displays, with its callbacks,
// notifications and hidden-element calls recorded.
#pragma once

#include "Platform/Screens.h"
#include "WidgetStoreTestSupport.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zembrio {

// Documents and copy states shown in their JSON form when an expectation fails.
inline void PrintTo(const PrefsFile& file, std::ostream* out)
{
    *out << prettyJson(file.encode());
}
inline void PrintTo(const WidgetPrefs& prefs, std::ostream* out)
{
    *out << prettyJson(prefs.encode());
}

} // namespace zembrio

namespace zembrio::testing {

class FakeScreens final : public ScreenProvider {
public:
    std::vector<ScreenInfo> screens() const override { return list; }
    std::vector<ScreenInfo> list;
};

class CopiesHarness : public StoreHarnessBase {
public:
    CopiesHarness() { std::filesystem::create_directories(widgetsFolder); }

    // Makes the store (again) over the folders, reads the preferences file and scans both folders.
    WidgetStore& make() { return make(secrets); }
    WidgetStore& make(AIKeyStore keyring)
    {
        connections.clear();
        store.reset();
        WidgetStoreServices storeServices = services();
        storeServices.screens = &screens;
        storeServices.forgetHiddenElements
            = [this](const std::string& copyID) { forgotten.push_back(copyID); };
        storeServices.moveHiddenElements
            = [this](const std::string& from, const std::string& to) { moved.emplace_back(from, to); };
        store = std::make_unique<WidgetStore>(
            widgetsFolder, communityFolder, prefsURL, std::move(keyring), std::move(storeServices));
        connections.push_back(store->layoutChanged.connect([this] { ++layoutChanges; }));
        store->rescan();
        resetCounts();
        return *store;
    }

    void resetCounts()
    {
        layoutChanges = 0;
        posts = 0;
        forgotten.clear();
        moved.clear();
    }

    void writeWidget(const std::string& relativePath, const std::filesystem::path& root = {})
    {
        writeFileBelow(root.empty() ? widgetsFolder : root, relativePath, widgetText);
    }

    void writePrefs(const std::string& text)
    {
        std::filesystem::create_directories(prefsURL.parent_path());
        writeText(prefsURL, text);
    }

    // The document on disk as the next store would read it.
    PrefsFile saved() const { return PrefsFile::load(prefsURL); }

    // Removes the saved document, so that a test can tell whether the next step writes it.
    void forgetSaved() const { std::filesystem::remove(prefsURL); }
    bool wasSaved() const { return std::filesystem::exists(prefsURL); }

    std::optional<std::string> secret(const std::string& copyID, const std::string& key) const
    {
        return secrets.get(WidgetStore::secretAccount(copyID, key));
    }

    Widget widget(const std::string& id) const { return *store->widget(id); }

    FakeScreens screens;
    std::vector<std::string> forgotten;
    std::vector<std::pair<std::string, std::string>> moved;

    std::unique_ptr<WidgetStore> store;
    std::vector<Connection> connections; // into the store
};

// The ids of a list of copies, in order.
inline std::vector<std::string> idsOf(const std::vector<WidgetCopy>& copies)
{
    std::vector<std::string> ids;
    for (const auto& copy : copies)
        ids.push_back(copy.id);
    return ids;
}

// A field of a settings schema.
inline SettingField schemaField(std::string key, SettingField::Kind kind, JSONValue defaultValue = {})
{
    return SettingField(key, kind, key, std::move(defaultValue));
}

} // namespace zembrio::testing

// A widget store over real temporary folders, temporary user defaults, a virtual clock, a private
// notification centre and an in-memory keyring, with every callback and notification counted; and the base
// that the copy, stack and arrangement harness shares with it.
#pragma once

#include "Platform/Testing/InlineWorkQueue.h"
#include "Platform/Testing/MemoryKeyStore.h"
#include "Platform/Testing/MemorySecretStore.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "TestSupport.h"
#include "Widgets/WidgetStore.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zembrio::testing {

// What every widget-store harness holds: the temporary folders and files the store is made over, the services
// and keyring it is made with, a fixed clock, and the count of preference notifications. Every path lies in a
// temporary folder; nothing is made on disk here.
class StoreHarnessBase {
public:
    static constexpr const char* widgetText = "export const render = () => null;\n";

    StoreHarnessBase()
        : widgetsFolder(temporary.path() / "widgets")
        , communityFolder(temporary.path() / "Community Widgets")
        , prefsURL(temporary.path() / "support" / "widget-settings.json")
        , defaults(temporary.path() / "config" / "defaults.json")
    {
    }

    // The store's services over these defaults, queue, notification centre and clock.
    WidgetStoreServices services()
    {
        WidgetStoreServices services { defaults, queue, notifications, [this] { return clock; } };
        services.keyringWork = keyringWork;
        return services;
    }

    // Lets the keyring calls that are out answer, then runs what their answers scheduled, until no call is
    // left.
    void answerKeyring()
    {
        while (keyringWork->runPending() > 0)
            queue.advance(0);
    }

    // The store's operations that may write the keyring, run to their end: the keyring answers, then the main
    // queue runs what the answers scheduled. Each gives what the operation called back with.
    Status setSetting(WidgetStore& store, const std::string& key, const std::optional<JSONValue>& value,
        const std::string& copyID)
    {
        return settle<Status>([&](auto done) { store.setSetting(key, value, copyID, std::move(done)); });
    }
    Result<WidgetStore::Settings, SettingsUpdateError> applySettings(
        WidgetStore& store, const WidgetStore::Settings& values, const std::string& copyID)
    {
        return settle<Result<WidgetStore::Settings, SettingsUpdateError>>(
            [&](auto done) { store.applySettings(values, copyID, std::move(done)); });
    }
    Result<std::optional<std::string>> duplicate(
        WidgetStore& store, const std::string& copyID, const WidgetStore::Settings& settings = {})
    {
        return settle<Result<std::optional<std::string>>>(
            [&](auto done) { store.duplicate(copyID, settings, std::move(done)); });
    }
    Status migrateInstalledPack(WidgetStore& store, const std::filesystem::path& pack)
    {
        return settle<Status>([&](auto done) { store.migrateInstalledPack(pack, std::move(done)); });
    }

    // Starts the operation with a callback, lets the keyring answer and gives what the callback got.
    template <typename Outcome, typename Start> Outcome settle(const Start& start)
    {
        auto outcome = std::make_shared<std::optional<Outcome>>();
        start(
            std::function<void(Outcome)>([outcome](Outcome answer) { outcome->emplace(std::move(answer)); }));
        answerKeyring();
        if (!*outcome)
            throw std::runtime_error("the operation never called back");
        return std::move(**outcome);
    }

    // Writes a file below the root, making its folders.
    static void writeFileBelow(
        const std::filesystem::path& root, const std::string& relativePath, const std::string& text)
    {
        auto path = root / relativePath;
        std::filesystem::create_directories(path.parent_path());
        writeText(path, text);
    }

    TemporaryFolder temporary;
    std::filesystem::path widgetsFolder;
    std::filesystem::path communityFolder;
    std::filesystem::path prefsURL;
    UserDefaults defaults;
    VirtualMainQueue queue;
    NotificationCenter notifications;
    std::shared_ptr<MemorySecretStore> memory = std::make_shared<MemorySecretStore>();
    AIKeyStore secrets = inMemoryKeyStore(memory);
    // Where the store reads the keyring: the reads wait until the test lets them answer.
    std::shared_ptr<InlineWorkQueue> keyringWork = std::make_shared<InlineWorkQueue>();
    // What the store's clock says: a fixed moment, so that lastUsed can be compared exactly.
    std::chrono::system_clock::time_point clock
        = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));

    int layoutChanges { 0 };
    int posts { 0 };
    NotificationCenter::Observation postObservation
        = notifications.addObserver(WidgetStore::prefsDidChangeNotification, [this] { ++posts; });
};

class StoreHarness : public StoreHarnessBase {
public:
    using WidgetIDs = WidgetStore::WidgetIDs;

    // Makes the store (again), with the widgets folder argument given or none, and counts its callbacks.
    WidgetStore& make(std::optional<std::filesystem::path> folder)
    {
        connections.clear();
        store.reset();
        store = std::make_unique<WidgetStore>(
            std::move(folder), communityFolder, prefsURL, secrets, services());
        connections.push_back(store->layoutChanged.connect([this] { ++layoutChanges; }));
        connections.push_back(store->reloadRequested.connect(
            [this](const std::optional<WidgetIDs>& ids) { reloads.push_back(ids); }));
        connections.push_back(store->widgetFileAdded.connect(
            [this](const std::filesystem::path& file) { addedFiles.push_back(file); }));
        return *store;
    }
    WidgetStore& make() { return make(widgetsFolder); }

    // Forgets what was counted so far.
    void resetCounts()
    {
        layoutChanges = 0;
        reloads.clear();
        addedFiles.clear();
        posts = 0;
    }

    // Writes a file below the widgets folder, making its folders.
    void writeWidget(const std::string& relativePath, const std::string& text = widgetText)
    {
        writeFileBelow(widgetsFolder, relativePath, text);
    }

    // The saved document as text; empty when there is none.
    std::string savedText() const { return contentsOf(prefsURL); }

    std::vector<std::optional<WidgetIDs>> reloads;
    std::vector<std::filesystem::path> addedFiles;

    std::unique_ptr<WidgetStore> store;
    std::vector<Connection> connections; // into the store
};

// A field of a settings schema with a null default.
inline SettingField field(std::string key, SettingField::Kind kind)
{
    return SettingField(key, kind, key, JSONValue());
}

} // namespace zembrio::testing

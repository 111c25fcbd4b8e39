// An app model over a real widget store in a temporary home (XDG_DATA_HOME and XDG_CONFIG_HOME point into
// it), with recording fakes for every service: each call is appended to one list, so tests read the
// order in which the model reached them.
#pragma once

#include "App/AlertPresenter.h"
#include "App/AppModel.h"
#include "App/NotBuiltYetServices.h"
#include "Platform/DesktopIconsSwitch.h"
#include "Platform/Testing/MemoryKeyStore.h"
#include "Platform/Testing/MemorySecretStore.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "Support/AppPaths.h"
#include "Support/UserDefaults.h"
#include "TestSupport.h"
#include "Widgets/WidgetStore.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio::testing {

using Calls = std::vector<std::string>;

// Serves for several of the model's services, told apart by the name: made with "updates", a start
// appends "updates.start". The list is held by reference and must outlive the object.
class RecordingService final : public AppService {
public:
    RecordingService(Calls& calls, std::string name)
        : m_calls(calls)
        , m_name(std::move(name))
    {
    }
    void start() override { m_calls.push_back(m_name + ".start"); }

private:
    Calls& m_calls;
    std::string m_name;
};

class RecordingDesktop final : public DesktopSurfaces {
public:
    explicit RecordingDesktop(Calls& calls)
        : m_calls(calls)
    {
    }
    void start() override { m_calls.push_back("desktop.start"); }
    void refreshAll() override { m_calls.push_back("desktop.refreshAll"); }
    // Of the rectangles to avoid just their number is kept, so an empty list after "bento" and
    // "left" reads "desktop.arrange bento left 0". A test that cares where they lie can't learn it
    // from here.
    void arrange(
        const std::string& mode, const std::string& anchor, const std::vector<ScreenRect>& avoid) override
    {
        m_calls.push_back("desktop.arrange " + mode + " " + anchor + " " + std::to_string(avoid.size()));
    }
    void undoArrange() override { m_calls.push_back("desktop.undoArrange"); }
    void resetToSavedPositions() override { m_calls.push_back("desktop.resetToSavedPositions"); }
    // Staged and animated as 0 for No, 1 for Yes.
    void setStaged(Staged staged, Animated animated) override
    {
        m_calls.push_back("desktop.setStaged " + std::to_string(static_cast<int>(staged)) + " "
            + std::to_string(static_cast<int>(animated)));
    }
    // No widgets are ever loaded here, whatever the store holds.
    std::size_t loadedWidgetCount() const override { return 0; }

private:
    Calls& m_calls;
};

class RecordingImporter final : public ImportRouter {
public:
    explicit RecordingImporter(Calls& calls)
        : m_calls(calls)
    {
    }
    void importLink(const std::string& url) override { m_calls.push_back("importLink " + url); }
    void importFile(const std::filesystem::path& file, RemoveAfterInstall remove) override
    {
        // What happens to the file comes before its path, as in "importFile remove /tmp/a.zip", so
        // one string checks both arguments.
        m_calls.push_back(std::string("importFile ")
            + (remove == RemoveAfterInstall::Yes ? "remove " : "keep ") + file.string());
    }

private:
    Calls& m_calls;
};

// The result and the catalog are copies taken when it is made, and calls don't use them up: a
// second sync gives the same status as the first.
class ScriptedCommunity final : public CommunityLibrary {
public:
    ScriptedCommunity(Calls& calls, Status syncResult, std::vector<CommunityEntry> catalog)
        : m_calls(calls)
        , m_syncResult(std::move(syncResult))
        , m_catalog(std::move(catalog))
    {
    }
    Status sync(
        const std::optional<std::filesystem::path>& archive, const std::filesystem::path& folder) override
    {
        // An absent archive is written as "none", which keeps the folder in the same place in the
        // string.
        m_calls.push_back("community.sync " + (archive ? archive->string() : "none") + " " + folder.string());
        return m_syncResult;
    }
    std::vector<CommunityEntry> catalog(const std::filesystem::path& folder) override
    {
        m_calls.push_back("community.catalog " + folder.string());
        return m_catalog;
    }

private:
    Calls& m_calls;
    Status m_syncResult;
    std::vector<CommunityEntry> m_catalog;
};

class RecordingMixer final : public VolumeMixer {
public:
    RecordingMixer(Calls& calls, bool saved)
        : m_calls(calls)
        , m_saved(saved)
    {
    }
    // Not recorded, unlike the two calls below, so the question leaves no trace in the order a
    // test compares.
    bool hasSavedSettings() const override { return m_saved; }
    void listen() override { m_calls.push_back("mixer.listen"); }
    void reconcile() override { m_calls.push_back("mixer.reconcile"); }

private:
    Calls& m_calls;
    bool m_saved;
};

// The desktop's icon preference as a flag that a request changes only when it is allowed to.
class ScriptedDesktopIcons final : public DesktopIconsSwitch {
public:
    // Both arguments are kept by reference. A test can therefore change the flag or the refusal
    // after the switch is made and the next call sees it, but both must outlive the switch.
    ScriptedDesktopIcons(bool& hidden, const std::optional<std::string>& refusal)
        : m_hidden(hidden)
        , m_refusal(refusal)
    {
    }
    bool areHidden() override { return m_hidden; }
    void setHidden(bool hidden, std::function<void(Status)> done) override
    {
        // A refusal leaves the flag as it was. Either way the answer comes inside the call, and
        // hiddenChanged is not emitted; a test that wants the signal calls report().
        if (m_refusal)
            return done(failure(*m_refusal));
        m_hidden = hidden;
        done({});
    }
    // The desktop changed by itself, or answered late.
    void report(bool hidden)
    {
        // The flag changes before the signal, so a listener that calls areHidden() reads the new
        // value.
        m_hidden = hidden;
        hiddenChanged.emit();
    }

private:
    bool& m_hidden;
    const std::optional<std::string>& m_refusal;
};

// Answers each alert with the next scripted answer (the number of buttons, as closing it would, when the
// script has run out) and keeps every alert shown.
class ScriptedAlerts final : public AlertPresenter {
public:
    explicit ScriptedAlerts(Calls& calls)
        : m_calls(calls)
    {
    }
    void activateApp() override { m_calls.push_back("activate"); }
    std::size_t runModal(const Alert& alert) override
    {
        m_calls.push_back("alert " + alert.message);
        shown.push_back(alert);
        // With two buttons this is 2, one past the last index, so it can't be taken for a press of
        // either one.
        if (answers.empty())
            return alert.buttons.size();
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // Taken from the front, one for each alert. An answer is an index into that alert's buttons.
    std::deque<std::size_t> answers;
    std::vector<Alert> shown;

private:
    Calls& m_calls;
};

class AppHarness {
public:
    // The variables are set here, before make() asks AppPaths for a file and before a fixture
    // member declared after the harness works out a path of its own.
    AppHarness()
    {
        environment.set("HOME", home.path().string());
        environment.set("XDG_DATA_HOME", (home.path() / "data").string());
        environment.set("XDG_CONFIG_HOME", (home.path() / "config").string());
    }

    // Makes the model (again) with the services as the harness is set up now.
    AppModel& make()
    {
        // The old model goes first because it was given a reference to the defaults replaced on
        // the next line. It also leaves the pointer null while the new model is under
        // construction.
        model.reset();
        // A new object on the same file, so a second make() sees the stored values as a restarted
        // app would.
        defaults = std::make_unique<UserDefaults>(AppPaths::defaultsFile());
        // The secrets, the queue and the notifications belong to the harness and carry over from
        // one make() to the next.
        auto store = std::make_unique<WidgetStore>(std::nullopt, communityFolder(), AppPaths::prefsFile(),
            inMemoryKeyStore(memory), WidgetStoreServices { *defaults, queue, notifications });

        AppServices services;
        // Runs when the model asks for its desktop, not here; "desktop.make" marks that moment in
        // the list. The model gets ownership and the harness keeps a plain pointer for the test.
        services.makeDesktop = [this](WidgetStore&) {
            calls.push_back("desktop.make");
            auto made = std::make_unique<RecordingDesktop>(calls);
            desktop = made.get();
            return made;
        };
        services.makeImporter = [this](WidgetStore&) {
            calls.push_back("importer.make");
            return std::make_unique<RecordingImporter>(calls);
        };
        // The flag is read when the mixer is made, so a test can still change it between make()
        // and that moment.
        services.makeMixer = [this] {
            calls.push_back("mixer.make");
            return std::make_unique<RecordingMixer>(calls, mixerHasSavedSettings);
        };
        services.perAppAudioSupported = [this] { return perAppAudioSupported; };
        // Unlike the flags read inside the lambdas, these two are copied now; a later change to
        // them waits for the next make().
        services.community = std::make_unique<ScriptedCommunity>(calls, communitySync, catalog);
        services.communityArchive = communityArchive;
        // The callback may run while the model is still being constructed. The pointer is null
        // then, and the plain "loginEnvironment" is recorded.
        services.captureLoginEnvironment = [this] {
            calls.push_back(
                model && model->liveActivity() ? "loginEnvironment after activity" : "loginEnvironment");
        };
        services.updates = std::make_unique<RecordingService>(calls, "updates");
        services.moods = std::make_unique<RecordingService>(calls, "moods");
        services.textCapture = std::make_unique<RecordingService>(calls, "textCapture");
        services.toolHost = std::make_unique<RecordingService>(calls, "toolHost");
        // Cleared first, since the old switch went with the old model and the unavailable case
        // sets no new one.
        scriptedIcons = nullptr;
        if (icons == Icons::Unavailable) {
            services.desktopIcons = std::make_unique<UnavailableDesktopIcons>();
        } else {
            auto scripted = std::make_unique<ScriptedDesktopIcons>(iconsHidden, iconsRefusal);
            scriptedIcons = scripted.get();
            services.desktopIcons = std::move(scripted);
        }
        services.activateApp = [this] { calls.push_back("activate"); };
        services.keepOnPointerScreen = [this] { calls.push_back("keepOnPointerScreen"); };
        auto recording = std::make_unique<RecordingWorkspace>();
        workspace = recording.get();
        services.workspace = std::move(recording);
        // Runs after the services are filled in, so it can replace any of them. Replacing the
        // workspace or the icons destroys the fake that the harness still points to, so the test
        // must not use that pointer afterwards.
        if (adjustServices)
            adjustServices(services);

        model = std::make_unique<AppModel>(std::move(store), *defaults, std::move(services));
        return *model;
    }

    // Back to a first launch: no model, no files, no defaults, no calls.
    void forgetEverything()
    {
        // The model goes before its files, and the calls are cleared last, so nothing it does
        // while being destroyed is left behind.
        model.reset();
        std::filesystem::remove_all(dataHome());
        std::filesystem::remove_all(home.path() / "config");
        calls.clear();
    }

    std::filesystem::path dataHome() const { return home.path() / "data"; }
    std::filesystem::path communityFolder() const { return dataHome() / "Zembrio" / "Community Widgets"; }
    std::filesystem::path classicFolder() const { return dataHome() / "Übersicht" / "widgets"; }
    std::filesystem::path defaultFolder() const { return dataHome() / "Zembrio" / "widgets"; }

    // Makes the parent folders too, so a test can name a deep path in a home that is still empty.
    static void writeFile(const std::filesystem::path& path, const std::string& text)
    {
        std::filesystem::create_directories(path.parent_path());
        writeText(path, text);
    }

    // Changes the services just before the model is made with them.
    std::function<void(AppServices&)> adjustServices;

    TemporaryFolder home;
    ScopedEnvironment environment;
    VirtualMainQueue queue;
    NotificationCenter notifications;
    std::shared_ptr<MemorySecretStore> memory = std::make_shared<MemorySecretStore>();
    std::unique_ptr<UserDefaults> defaults;

    // How the services behave; set before make().
    Status communitySync;
    std::vector<CommunityEntry> catalog;
    std::optional<std::filesystem::path> communityArchive;
    bool mixerHasSavedSettings { true };
    bool perAppAudioSupported { true };
    // The desktop icons as the scripted switch below reports them, or those of a desktop without any.
    enum class Icons { Scripted, Unavailable };
    Icons icons { Icons::Scripted };
    // The scripted switch, once made.
    ScriptedDesktopIcons* scriptedIcons { nullptr };
    // The scripted switch works on this very flag: a test sets it to script the desktop and reads
    // it to see what a request did.
    bool iconsHidden { false };
    // While it holds a text, each request to the scripted switch fails with that text.
    std::optional<std::string> iconsRefusal;

    Calls calls;
    // Null until the model first asks for a desktop, and usable only as long as the model that
    // owns it.
    RecordingDesktop* desktop { nullptr };
    RecordingWorkspace* workspace { nullptr };
    // Declared last, so it is destroyed first, while the calls, the queue, the defaults and the
    // flags its services refer to are still there.
    std::unique_ptr<AppModel> model;
};

} // namespace zembrio::testing

// The zembrio executable: one GTK application per user session. The first instance runs the launch sequence
// and stays; a later one hands the URLs and files it was given to the first, or without any has it open its
// settings window, and exits. Without a session bus
// a lock file keeps it to one instance per user and display.
#include "AI/AIClients.h"
#include "AI/AIConfig.h"
#include "AI/AIHTTPSession.h"
#include "AI/AISettingsContent.h"
#include "App/AppDelegate.h"
#include "App/AppModel.h"
#include "App/AppResources.h"
#include "App/ConsentStore.h"
#include "App/DesktopIntegration.h"
#include "App/DesktopLayerSurfaces.h"
#include "App/InstanceLock.h"
#include "App/LoginItem.h"
#include "App/MenuBarContent.h"
#include "App/NotBuiltYetServices.h"
#include "App/PreviewThumbnailRenderer.h"
#include "App/StoreTextCaptureWidget.h"
#include "App/UpdateManager.h"
#include "Bridge/Downloader.h"
#include "Bridge/FetchGovernor.h"
#include "Bridge/IconRenderer.h"
#include "Bridge/NetworkAccess.h"
#include "Bridge/UserImage.h"
#include "Bridge/WidgetFetcher.h"
#include "Desktop/DesktopClearer.h"
#include "Desktop/DockPresence.h"
#include "Desktop/FloatingLayer.h"
#include "Desktop/HiddenElements.h"
#include "Desktop/LiveWebPages.h"
#include "Desktop/LockScreenLayer.h"
#include "Desktop/MenuBarWidgets.h"
#include "Desktop/NotchLayer.h"
#include "Desktop/WindowGlassLayer.h"
#include "Desktop/WindowPlacement.h"
#include "Gallery/CommunityWidgets.h"
#include "Gallery/GalleryModel.h"
#include "Gallery/ImportCoordinator.h"
#include "Gallery/RendererImportPreviewer.h"
#include "MCP/MCPPreviews.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPSettingsContent.h"
#include "MCP/MCPToolHost.h"
#include "Moods/MoodController.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/GLibSourcePlatform.h"
#include "Platform/Linux/Gexiv2PhotoMetadata.h"
#include "Platform/Linux/GioWorkspace.h"
#include "Platform/Linux/GnomeDesktopPicture.h"
#include "Platform/Linux/GtkAppWindows.h"
#include "Platform/Linux/GtkPasteboard.h"
#include "Platform/Linux/GtkSystemIcons.h"
#include "Platform/Linux/GtkTextClipboard.h"
#include "Platform/Linux/LinuxDesktopIcons.h"
#include "Platform/Linux/PixbufPictureCoder.h"
#include "Platform/Linux/PixbufPictureReader.h"
#include "Platform/Linux/SNIStatusItem.h"
#include "Platform/Linux/TesseractRecognizer.h"
#include "Platform/Linux/WebKitDesktopPlatform.h"
#include "Platform/Linux/WebKitDesktopSurface.h"
#include "Platform/Linux/WebKitLiveWebViews.h"
#include "Platform/Linux/WebKitPageContext.h"
#include "Platform/Linux/WebKitPopoverWindows.h"
#include "Platform/Linux/WebKitPreviewPages.h"
#include "Platform/Linux/X11DesktopSession.h"
#include "Platform/Linux/X11GlobalHotKey.h"
#include "Platform/Linux/X11LockScreenSpaces.h"
#include "Platform/Linux/X11WindowCapture.h"
#include "Platform/SerialWorkQueue.h"
#include "Platform/Trash.h"
#include "Platform/WorkerPool.h"
#include "Shell/LoginEnvironment.h"
#include "Shell/ShellRunner.h"
#include "Support/AppPaths.h"
#include "Support/GLibPtr.h"
#include "Support/Log.h"
#include "Support/NotificationCenter.h"
#include "Support/UserDefaults.h"
#include "System/AppVolumeMixer.h"
#include "System/NowPlayingHelper/ArtworkLoader.h"
#include "System/SourceHub.h"
#include "System/SourceRegistry.h"
#include "UI/AIWidgetWindows.h"
#include "UI/GalleryWindow.h"
#include "UI/GioAppCatalog.h"
#include "UI/GtkAlertPresenter.h"
#include "UI/GtkBackdropWindows.h"
#include "UI/GtkConsentPrompt.h"
#include "UI/GtkNotchIsland.h"
#include "UI/GtkScreenSelection.h"
#include "UI/GtkWidgetMenu.h"
#include "UI/GtkWidgetSettingsPanel.h"
#include "UI/InstallSheetWindow.h"
#include "UI/SettingsWindow.h"
#include "Widgets/WallpaperColor.h"
#include "Widgets/WidgetStore.h"
#include "Widgets/ZoneGeocoder.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zembrio;

namespace {

constexpr const char* applicationID = "com.zembrio.Zembrio";

// Moves an installed widget or an imported file to the Trash, for the importer and the gallery.
Status trashItem(const std::filesystem::path& item)
{
    auto moved = moveToTrash(item);
    if (!moved)
        return failure(moved.error());
    return {};
}

// Reads the login shell's environment once, on a thread of its own at a low priority, so that widget
// commands find it ready.
void captureLoginEnvironmentInBackground()
{
    std::thread([] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
        (void)LoginEnvironment::shared();
    }).detach();
}

// The one per-app volume mixer, which the audio source shares, as the app model starts it.
class BorrowedVolumeMixer final : public VolumeMixer {
public:
    explicit BorrowedVolumeMixer(AppVolumeMixer& mixer)
        : m_mixer(mixer)
    {
    }
    bool hasSavedSettings() const override { return m_mixer.hasSavedSettings(); }
    void listen() override { m_mixer.listen(); }
    void reconcile() override { m_mixer.reconcile(); }

private:
    AppVolumeMixer& m_mixer;
};

// The agent tool host as the app model starts it.
class ToolHostService final : public AppService {
public:
    explicit ToolHostService(MCPToolHost& host)
        : m_host(host)
    {
    }
    void start() override { m_host.start(); }

private:
    MCPToolHost& m_host;
};

// The mood controller, made after the model whose store and desktop it uses, as the model starts it.
class MoodsService final : public AppService {
public:
    explicit MoodsService(std::unique_ptr<MoodController>& moods)
        : m_moods(moods)
    {
    }
    void start() override
    {
        if (m_moods)
            m_moods->start();
    }

private:
    std::unique_ptr<MoodController>& m_moods;
};

// Everything the running app is made of, in the order it is made; destroyed in reverse.
class RunningApp {
public:
    // GTK is initialised on an X display by now. The status menu's "Quit Zembrio" quits the application.
    explicit RunningApp(GApplication* application)
        : m_application(application)
        , m_pageContext(pageFolders())
        , m_livePageContext(livePageFolders())
        , m_desktopPlatform(m_pageContext, &m_livePageContext)
        , m_hub(m_queue,
              defaultProviders(SourceServices { m_queue, Sysctl("/"), m_desktopPlatform.displays(), m_session,
                  m_sourcePlatform.platform(), m_artwork, AppPaths::supportDirectory(), m_photos, m_mixer,
                  m_textCapture, ScreenCaptureSetup { m_windowCapture, m_frameCoder, m_captureFrames } }))
    {
        if (auto made = AppPaths::ensureSupportDirectory(); !made)
            logLine("couldn't make the support folder: ", made.error());

        m_hiddenElements
            = std::make_unique<HiddenElements>(AppPaths::supportDirectory() / HiddenElements::documentName,
                HiddenElementsServices { m_notifications });
        auto& hiddenElements = *m_hiddenElements;
        auto store = std::make_unique<WidgetStore>(std::nullopt,
            AppPaths::supportDirectory() / CommunityWidgets::folderName, AppPaths::prefsFile(),
            AIKeyStore::widgetSecrets(),
            WidgetStoreServices {
                .defaults = m_defaults,
                .queue = m_queue,
                .notifications = m_notifications,
                .screens = &m_desktopPlatform.screenKeys(),
                .forgetHiddenElements
                = [&hiddenElements](const std::string& copyID) { hiddenElements.forget(copyID); },
                .moveHiddenElements = [&hiddenElements](const std::string& from,
                                          const std::string& to) { hiddenElements.move(from, to); },
            });

        // The agent tool host answers the tool calls of `zembrio --mcp` on its socket; it goes before the
        // model, whose store it uses. Its renders are previews like the import's; its questions GTK dialogs.
        m_toolPreviews = std::make_unique<RendererMCPPreviews>(PreviewServices { m_queue,
            { m_hub, m_networkAccess, m_shell, m_workspace, m_fetchGovernor, m_fetcher, m_queue },
            m_previewPages, AppResources::runtimeFolder(), m_icons, store->communityFolder() });
        m_toolHost = std::make_unique<MCPToolHost>(MCPToolHostServices {
            .queue = m_queue,
            .defaults = m_defaults,
            .store = *store,
            .hub = m_hub,
            .resources = AppResources::folder(),
            .socketPath = [] { return AppPaths::supportDirectory() / MCPToolHost::socketName; },
            .peerUser = {},
            .previews = m_toolPreviews.get(),
            .alerts = &m_alerts,
        });

        auto appServices = notBuiltYetServices();
        appServices.toolHost = std::make_unique<ToolHostService>(*m_toolHost);
        appServices.captureLoginEnvironment = captureLoginEnvironmentInBackground;
        appServices.communityArchive = AppResources::communityArchive();
        appServices.updates = std::make_unique<BorrowedAppService>(m_updates);
        appServices.moods = std::make_unique<MoodsService>(m_moods);
        appServices.makeMixer = [this] { return std::make_unique<BorrowedVolumeMixer>(*m_mixer); };
        // The sound server sets the volume of every stream.
        appServices.perAppAudioSupported = [] { return true; };
        appServices.workspace = std::make_unique<GioWorkspace>();
        const char* desktops = g_getenv("XDG_CURRENT_DESKTOP");
        appServices.desktopIcons = makeDesktopIcons({
            .currentDesktops = desktops ? desktops : "",
            .schemas = g_settings_schema_source_get_default(),
            .settingsBackend = nullptr,
            .sessionBus = m_sourcePlatform.platform().sessionBus,
            .defaults = m_defaults,
        });
        appServices.activateApp = [this] { m_appWindows.activate(); };
        appServices.keepOnPointerScreen = [this] { m_placement.keepOnPointerScreen(); };
        appServices.makeDesktop = [this](WidgetStore& store) {
            BridgeServices bridge { m_hub, m_networkAccess, m_shell, m_workspace, m_fetchGovernor, m_fetcher,
                m_queue };
            SchemePictures pictures { m_icons, m_userImages, &m_queue,
                [this](std::function<void()> read) { m_pictureReads.async(std::move(read)); }, m_artwork,
                m_photos, m_captureFrames };
            DesktopServices services {
                .queue = m_queue,
                .platform = m_desktopPlatform.platform(),
                .bridge = bridge,
                .runtimeFolder = AppResources::runtimeFolder(),
                .pictures = pictures,
                .wallpaper = &m_wallpaper,
                .notifications = m_notifications,
            };
            // Quitting destroys the layer and its clearer, which brings back windows a drag pushed aside.
            DesktopSurfaceServices surfaces;
            surfaces.clearer = std::make_unique<DesktopClearer>(DesktopClearerServices { m_queue, m_defaults,
                m_desktopPlatform.showingDesktop(), static_cast<std::int64_t>(getpid()) });
            surfaces.makeWebPages = [this](DesktopWindow& window) -> std::unique_ptr<WebWidgetLayer> {
                LiveWebViews* views = window.liveWebViews();
                if (!views)
                    return nullptr;
                return std::make_unique<LiveWebPages>(LiveWebPagesServices {
                    m_queue, *views, *m_hiddenElements, m_notifications, m_workspace });
            };
            surfaces.makeGlass = [this](DesktopWindow& window) {
                return std::make_unique<WindowGlassLayer>(window, m_session);
            };
            surfaces.menu = std::make_unique<GtkWidgetMenu>(m_queue, m_notifications,
                WidgetMenuServices { m_desktopPlatform.displays(), m_workspace,
                    [this](const WidgetCopy& copy) { changeWithAI(copy, std::nullopt); } });
            surfaces.settingsPanel = std::make_shared<GtkWidgetSettingsPanel>(WidgetSettingsFormServices {
                { m_settingPickers, m_appCatalog, m_geocoder, AppPaths::homeDirectory() }, *m_hiddenElements,
                { *m_thumbnails, m_session },
                [this](const WidgetCopy& copy, const std::optional<std::string>& prompt) {
                    changeWithAI(copy, prompt);
                } });
            // The floating widgets offer the desktop's context menu and settings panel, so those are set
            // first.
            auto floating = std::make_unique<FloatingLayer>(store,
                FloatingServices {
                    .platform = m_desktopPlatform.platform(),
                    .bridge = bridge,
                    .runtimeFolder = AppResources::runtimeFolder(),
                    .pictures = pictures,
                    .menu = surfaces.menu,
                    .settingsPanel = surfaces.settingsPanel,
                    .makeWebPages = surfaces.makeWebPages,
                });
            Signal<>& floatingSettingsRequests = floating->widgetsSettingsRequested;
            surfaces.floating = std::move(floating);
            surfaces.menuBar = std::make_unique<MenuBarWidgets>(store,
                MenuBarServices { m_statusItems, m_popovers, m_desktopPlatform.platform().screens,
                    m_desktopPlatform.platform().pointer, bridge, AppResources::runtimeFolder(), pictures,
                    surfaces.settingsPanel, surfaces.makeWebPages });
            surfaces.lockScreen = std::make_unique<LockScreenLayer>(store,
                LockScreenServices { m_desktopPlatform.platform(), m_lockScreenSpaces, bridge,
                    AppResources::runtimeFolder(), pictures });
            // The island downloads a player's cover image only from http and https, within the loader's
            // size and time limits.
            surfaces.notch = std::make_unique<NotchLayer>(store,
                NotchServices { m_queue, m_desktopPlatform.platform().screens,
                    m_desktopPlatform.platform().pointer, m_notchIslands, m_defaults, bridge,
                    AppResources::runtimeFolder(), pictures, *m_artwork, m_artworkDownloads,
                    [](const std::string& url) { return ArtworkLoader::load(url); }, surfaces.makeWebPages });
            auto desktop
                = std::make_unique<DesktopLayerSurfaces>(store, std::move(services), std::move(surfaces));
            desktop->forwardSettingsRequests(floatingSettingsRequests);
            return desktop;
        };
        appServices.makeImporter = [this](WidgetStore& store) { return makeImporter(store); };
        m_model = std::make_unique<AppModel>(std::move(store), m_defaults, std::move(appServices));
        m_moods = std::make_unique<MoodController>(
            MoodServices { m_defaults, m_model->store(), MoodController::defaultFolder(), m_queue,
                m_model->desktop(), m_desktopPlatform.platform().screens,
                m_desktopPlatform.platform().session, m_backdrops, m_alerts });
        m_model->openSettingsAction = [this] { presentSettingsWindow(); };
        // The AI builder's windows: their sessions render drafts like the agent tools and talk to the model
        // through the app's one AI configuration and HTTP session.
        m_aiWindows = std::make_unique<AIWidgetWindows>(AIWidgetWindowsServices {
            .session = { m_queue, m_model->store(), m_aiConfig, *m_toolPreviews, *m_toolHost,
                AppPaths::supportDirectory() / AIWidgetWindows::draftsFolderName,
                [this](const AIEndpoint& endpoint) { return AIClients::make(endpoint, m_aiSession); } },
            .pasteboard = m_pasteboard,
            .openAISettings = [this] { m_model->showSettings(SettingsTab::AI); },
            .activateApp = [this] { m_appWindows.activate(); },
            .application = GTK_APPLICATION(m_application),
        });
        m_model->createWithAIAction
            = [this](const std::optional<std::string>& prompt) { m_aiWindows->create(prompt); };
        m_delegate = std::make_unique<AppDelegate>(
            LaunchServices { *m_model, [this] { m_dockPresence.start(); }, m_alerts });
        m_textCapture->start();
    }

    // Starting zembrio again while it runs opens the settings window, on the tab last shown.
    void activate()
    {
        if (m_launched) {
            m_model->showSettings(m_model->settingsTab());
            return;
        }
        launchOnce();
    }

    // Runs the launch sequence the first time the app is activated or asked to open something.
    void launchOnce()
    {
        if (m_launched)
            return;
        m_launched = true;
        m_delegate->applicationDidFinishLaunching();
        showStatusItem();
        installDesktopFiles();
        const char* display = g_getenv("DISPLAY");
        std::printf("Zembrio runs on display %s (process %d). Your widgets folder: %s\n"
                    "Stop it with Ctrl-C in this terminal, or with: kill %d\n",
            display ? display : "?", static_cast<int>(getpid()), m_model->store().folder().c_str(),
            static_cast<int>(getpid()));
        std::fflush(stdout);
    }

    void open(const std::vector<std::string>& urls) { m_delegate->open(urls); }

    // The active mood's last places are recorded before the app goes.
    ~RunningApp()
    {
        if (m_moods)
            m_moods->captureLayout();
    }

private:
    // Imports render offscreen like every preview, and stage and install on a worker of their own.
    std::unique_ptr<ImportRouter> makeImporter(WidgetStore& store)
    {
        BridgeServices bridge { m_hub, m_networkAccess, m_shell, m_workspace, m_fetchGovernor, m_fetcher,
            m_queue };
        m_importPreviews = std::make_unique<RendererImportPreviewer>(
            PreviewServices { m_queue, bridge, m_previewPages, AppResources::runtimeFolder(), m_icons,
                store.communityFolder() },
            store);
        return std::make_unique<ImportCoordinator>(store,
            ImportServices {
                .queue = m_queue,
                .work = m_importWork,
                .downloader = m_importDownloads,
                .previews = *m_importPreviews,
                .makeSheet =
                    [this](ImportCoordinator& coordinator) {
                        auto sheet = std::make_unique<InstallSheetWindow>(coordinator,
                            InstallSheetServices { m_pasteboard, [this] { m_appWindows.activate(); } });
                        gtk_window_set_application(sheet->window(), GTK_APPLICATION(m_application));
                        return sheet;
                    },
                .moveToTrash = trashItem,
            });
    }

    // Made the first time it is asked for, then shown again as it was left.
    void presentSettingsWindow()
    {
        if (!m_settingsWindow) {
            // The MCP tab pastes into the model's import coordinator.
            m_mcpSettings = std::make_unique<MCPSettingsServices>(MCPSettingsServices { *m_toolHost,
                m_defaults, m_pasteboard, m_workspace, AppResources::folder() / "llms.txt",
                [this](std::string text) {
                    if (auto* coordinator = dynamic_cast<ImportCoordinator*>(&m_model->importer()))
                        coordinator->importCode(std::move(text));
                },
                MCPSettingsContent::commandPath() });
            // The AI tab's "New Widget with AI" opens a builder window as the gallery's "Create with AI"
            // does.
            m_aiSettings = std::make_unique<AISettingsServices>(
                AISettingsServices { m_aiConfig, m_aiSession, [this] { m_model->createWidgetWithAI(); } });
            m_settingsWindow
                = std::make_unique<SettingsWindow>(SettingsWindowServices { *m_model, m_loginItem, m_updates,
                    m_consent, *m_moods, widgetListServices(), m_mcpSettings.get(), m_aiSettings.get() });
            gtk_window_set_application(m_settingsWindow->window(), GTK_APPLICATION(m_application));
        }
        m_settingsWindow->present();
    }

    // The gallery window, made the first time it is asked for; its classic catalogue is downloaded off the
    // main thread and kept for the app's lifetime.
    void presentGalleryWindow()
    {
        if (!m_galleryWindow) {
            m_galleryWindow = std::make_unique<GalleryWindow>(GalleryWindowServices {
                .model = *m_model,
                .gallery = m_gallery,
                .communityCatalog
                = [this] { return CommunityWidgets::catalog(m_model->store().communityFolder()); },
                .thumbnails = { *m_thumbnails, m_session },
                .screenshots = m_galleryDownloads,
                .pictures = m_galleryPictures,
                .queue = m_queue,
                .alerts = m_alerts,
                .workspace = m_workspace,
                .importCode =
                    [this](std::string text) {
                        if (auto* coordinator = dynamic_cast<ImportCoordinator*>(&m_model->importer()))
                            coordinator->importCode(std::move(text));
                    },
            });
            gtk_window_set_application(m_galleryWindow->window(), GTK_APPLICATION(m_application));
        }
        m_appWindows.activate();
        m_galleryWindow->present();
    }

    // The context menu, the settings form and the Widgets tab change a copy in its builder window.
    void changeWithAI(const WidgetCopy& copy, const std::optional<std::string>& prompt)
    {
        if (m_aiWindows)
            m_aiWindows->edit(copy, prompt);
    }

    // The Widgets tab's rows show each copy's thumbnail and open its settings form in a popover.
    WidgetListServices widgetListServices()
    {
        return {
            .alerts = m_alerts,
            .pasteboard = m_pasteboard,
            .workspace = m_workspace,
            .displays = m_desktopPlatform.displays(),
            .makeThumbnail =
                [this](const WidgetCopy& copy) {
                    return makeWidgetThumbnail(copy, m_model->store(), { *m_thumbnails, m_session });
                },
            .makeSettingsForm =
                [this](const WidgetCopy& copy) {
                    return makeWidgetSettingsForm(copy, m_model->store(),
                        { { m_settingPickers, m_appCatalog, m_geocoder, AppPaths::homeDirectory() },
                            *m_hiddenElements, { *m_thumbnails, m_session },
                            [this](const WidgetCopy& copy, const std::optional<std::string>& prompt) {
                                changeWithAI(copy, prompt);
                            } });
                },
            .openGallery = [this] { presentGalleryWindow(); },
        };
    }

    // The menu entry, the icon and the widget-file type, installed on the first start so that links and files
    // open in Zembrio; the update tools run on their own, never waited for here.
    void installDesktopFiles()
    {
        const auto dataHome = AppPaths::dataHome();
        auto outcome = DesktopIntegration::installMissing(
            AppResources::folder(), dataHome, AppResources::executable().value_or("zembrio"));
        for (const auto& failure : outcome.failures)
            logLine("Couldn't install the desktop's files for Zembrio.", failure);
        if (!outcome.done.empty())
            DesktopIntegration::refreshDatabases(dataHome, DesktopIntegration::Wait::No);
    }

    // The app's own item in the status area, its menu made again whenever something it shows changes.
    void showStatusItem()
    {
        // Without a session bus there is no status area to show it in.
        if (!g_application_get_dbus_connection(m_application)) {
            logLine("The status item is not shown: no session bus.");
            return;
        }
        m_statusItem = m_statusItems.makeItem("zembrio");
        m_statusItem->setPrimaryClick(StatusItem::PrimaryClick::OpensMenu);
        m_statusItem->setTitle("Zembrio");
        // The app's own symbolic glyph from its resources, tinted by the status area like its neighbours.
        m_statusItem->setIconThemePath((AppResources::folder() / "icons").string());
        m_statusItem->setIconName("zembrio-menubar-symbolic");
        m_statusItem->setTooltip("Zembrio");
        rebuildStatusMenu();
        m_statusMenuConnections.push_back(m_model->observe([this](AppModel::Property property) {
            if (property == AppModel::Property::CanUndoArrange
                || property == AppModel::Property::DesktopIconsHidden)
                m_statusMenuRebuild.schedule();
        }));
        m_statusMenuConnections.push_back(m_model->store().observe([this](WidgetStore::Property property) {
            // The preferences document changes with every move of a widget; of it the menu shows only whether
            // all widgets are hidden.
            bool allHidden = m_model->store().allHidden();
            if (property == WidgetStore::Property::NotchEnabled
                || (property == WidgetStore::Property::PrefsFile && allHidden != m_menuShowsAllHidden))
                m_statusMenuRebuild.schedule();
        }));
        m_statusMenuConnections.push_back(m_moods->observe([this](MoodController::Property property) {
            if (property == MoodController::Property::ActiveID)
                m_statusMenuRebuild.schedule();
        }));
    }

    void rebuildStatusMenu()
    {
        MenuBarHooks hooks;
        hooks.openGallery = [this] { presentGalleryWindow(); };
        hooks.moods = [] {
            std::vector<MoodEntry> entries;
            for (const auto& mood : Mood::catalogue())
                entries.push_back({ mood.id, mood.name });
            return entries;
        };
        hooks.activeMood = [this] { return m_moods->activeID(); };
        hooks.applyMood = [this](const std::string& id) {
            if (auto mood = Mood::named(id))
                m_moods->apply(*mood);
        };
        hooks.turnOffMood = [this] { m_moods->turnOff(); };
        hooks.checkForUpdates = [this] { m_updates.checkForUpdates(); };
        hooks.quit = [application = m_application] { g_application_quit(application); };
        m_menuShowsAllHidden = m_model->store().allHidden();
        m_statusItem->setMenu(menuBarContent(*m_model, hooks));
    }

    // The widget pages' web data lives apart from the support folder.
    static WebKitPageContext::Folders pageFolders()
    {
        return { AppPaths::dataHome() / "Zembrio Web Data" / "widgets",
            std::filesystem::path(g_get_user_cache_dir()) / "Zembrio" / "widgets" };
    }

    // Read once; a missing or unreadable script leaves the live pages without a picker.
    static std::string readPickerScript()
    {
        GUniqueOutPtr<char> contents;
        gsize length = 0;
        auto path = AppResources::pickerScript();
        if (!g_file_get_contents(path.c_str(), contents.out(), &length, nullptr) || length > 1024 * 1024)
            return {};
        return std::string(contents.get(), length);
    }

    // The live web pages' cookies and logins are the user's data, kept in the support folder.
    static WebKitLivePageContext::Folders livePageFolders()
    {
        return { AppPaths::supportDirectory() / "Web Pages",
            std::filesystem::path(g_get_user_cache_dir()) / "Zembrio" / "web-pages" };
    }

    GApplication* m_application;
    GLibMainQueue m_queue;
    // The broadcasts between the app's parts: preference changes, hidden elements, menu tracking.
    NotificationCenter m_notifications;
    UserDefaults m_defaults { AppPaths::defaultsFile() };
    WebKitPageContext m_pageContext;
    WebKitLivePageContext m_livePageContext;
    std::string m_pickerScript { readPickerScript() };
    WebKitDesktopPlatform m_desktopPlatform;
    X11DesktopSession m_session;
    // Before the sources' platform, which draws the running apps' icons with it.
    GtkSystemIcons m_systemIcons;
    // The user's answers for the personal sources, asked once with a dialog and kept in the support folder.
    GtkConsentPrompt m_consentPrompt;
    ConsentStore m_consent { m_queue, AppPaths::supportDirectory() / ConsentStore::documentName,
        m_consentPrompt };
    GLibSourcePlatform m_sourcePlatform { m_queue, m_systemIcons, m_consent };
    // The now-playing source's cover image, served to the pages at "/nowplaying/artwork/<id>".
    std::shared_ptr<NowPlayingArtwork> m_artwork { std::make_shared<NowPlayingArtwork>() };
    // The photo library of the Pictures folder, scanned by the photos source and served to the pages at
    // "/photos/<id>".
    Gexiv2PhotoMetadata m_photoMetadata;
    PixbufPictureCoder m_photoCoder;
    std::shared_ptr<PhotoLibrary> m_photos { std::make_shared<PhotoLibrary>(
        PhotoLibrary::Services { AppPaths::picturesDirectory(), m_photoMetadata, m_photoCoder }) };
    // Goes after the hub and the model, and puts back the volume of every stream it changed.
    std::shared_ptr<AppVolumeMixer> m_mixer { std::make_shared<AppVolumeMixer>(
        AppVolumeMixer::Services { m_sourcePlatform.platform().sound, m_sourcePlatform.platform().apps,
            static_cast<std::int64_t>(getpid()) },
        AppPaths::supportDirectory() / AppVolumeMixer::documentName) };
    // Text capture: its shortcut, overlays and HUD, clipboard and recognition on a worker of its own.
    X11GlobalHotKey m_captureKey;
    GtkScreenSelection m_captureScreens { m_queue };
    GtkTextClipboard m_clipboard;
    TesseractRecognizer m_recognizer;
    std::shared_ptr<SerialWorkQueue> m_recognition { std::make_shared<SerialWorkQueue>("zembrio-recognize") };
    StoreTextCaptureWidget m_textCaptureWidget { m_notifications,
        [this]() -> const WidgetStore* { return m_model ? &m_model->store() : nullptr; } };
    std::shared_ptr<TextCaptureController> m_textCapture { std::make_shared<TextCaptureController>(
        TextCaptureServices { m_queue, m_textCaptureWidget, m_captureKey, m_captureScreens, m_clipboard,
            m_recognizer, m_recognition, m_sourcePlatform.platform().apps,
            AppPaths::supportDirectory() / TextCaptureHistory::documentName }) };
    // The screen-capture source's windows and frames, its latest frame served to the pages at
    // "/capture/preview.jpg".
    X11WindowCapture m_windowCapture { m_queue };
    PixbufPictureCoder m_frameCoder;
    std::shared_ptr<ScreenCaptureFrameStore> m_captureFrames { std::make_shared<ScreenCaptureFrameStore>() };
    SourceHub m_hub;
    // Commands run in the login shell's environment, captured once in the background at launch.
    ShellRunner m_shell { m_queue, [] { return LoginEnvironment::shared(); } };
    // The hosts each widget declared, and the pace of every page's requests: one of each for all pages.
    NetworkAccess m_networkAccess;
    FetchGovernor m_fetchGovernor;
    WidgetFetcher m_fetcher { m_queue };
    // The AI builder's model settings and keys, and its requests, on two workers of their own.
    AIConfig m_aiConfig { AIConfig::defaultSettingsFile(), AIKeyStore::standard() };
    WorkerPool m_aiWorkers { "zembrio-ai", 2 };
    AIHTTPSession m_aiSession { m_queue, m_aiWorkers };
    GioWorkspace m_workspace;
    PixbufPictureReader m_pictures;
    PixbufPictureCoder m_pictureCoder;
    // One renderer for every page, so that each icon is drawn once per launch.
    std::shared_ptr<IconRenderer> m_icons { std::make_shared<IconRenderer>(m_systemIcons) };
    std::shared_ptr<const UserImage> m_userImages { std::make_shared<UserImage>(m_pictureCoder) };
    // User pictures are read and re-encoded here, one after another, off the main thread.
    SerialWorkQueue m_pictureReads { "zembrio-picture" };
    // The notch island's window, and its downloads of cover images, one after another.
    GtkNotchIslands m_notchIslands { m_pageContext };
    // The app's own status item and one per menu-bar widget, and those widgets' popovers.
    SNIStatusItems m_statusItems { m_queue };
    WebKitPopoverWindows m_popovers { m_pageContext, m_queue };
    // Nothing is drawn over a Linux screen locker; the tests have its windows raised instead.
    X11LockScreenSpaces m_lockScreenSpaces { g_getenv("ZEMBRIO_TEST_LOCK_SCREEN_SPACE")
            ? X11LockScreenSpaces::RaiseForTests::Yes
            : X11LockScreenSpaces::RaiseForTests::No };
    SerialWorkQueue m_artworkDownloads { "zembrio-artwork" };
    GnomeDesktopPicture m_desktopPicture;
    WallpaperColor m_wallpaper { m_pictures, m_desktopPicture };
    GtkAppWindows m_appWindows;
    DockPresence m_dockPresence { m_queue, m_appWindows };
    WindowPlacement m_placement { m_queue, m_desktopPlatform.platform().screens,
        m_desktopPlatform.platform().pointer, m_appWindows };
    GtkAlertPresenter m_alerts;
    // The moods' backdrop windows, one per screen while a mood is on.
    GtkBackdropWindows m_backdrops { m_queue };
    // Used by the menu and the settings window, started by the model.
    UpdateManager m_updates { m_queue, m_defaults };
    LoginItem m_loginItem { LoginItem::defaultFile(), AppResources::executable().value_or("zembrio") };
    // The settings panel's pickers and place lookups, and the widget pictures rendered offscreen for it.
    GtkSettingPickers m_settingPickers;
    GioAppCatalog m_appCatalog;
    ZoneGeocoder m_geocoder { ZoneGeocoder::systemTable(), m_geocoding, m_queue };
    SerialWorkQueue m_geocoding { "zembrio-geocoder" };
    WebKitPreviewPages m_previewPages;
    PreviewThumbnailRenderer m_thumbnailRenderer { PreviewServices { m_queue,
        { m_hub, m_networkAccess, m_shell, m_workspace, m_fetchGovernor, m_fetcher, m_queue }, m_previewPages,
        AppResources::runtimeFolder(), m_icons,
        AppPaths::supportDirectory() / CommunityWidgets::folderName } };
    // The thumbnails' files are read and written here, one after another.
    SerialWorkQueue m_thumbnailFiles { "zembrio-thumbs" };
    std::unique_ptr<WidgetThumbnails> m_thumbnails { std::make_unique<WidgetThumbnails>(
        WidgetThumbnailsServices {
            m_thumbnailRenderer, AppPaths::supportDirectory() / "Thumbnails", m_thumbnailFiles, m_queue }) };
    // Made once the support folder is there.
    std::unique_ptr<HiddenElements> m_hiddenElements;
    // The import's downloads, its staging and installs, and the clipboard its sheet copies to; the model's
    // import coordinator uses them (and the offscreen pages above), so they go before it.
    Downloader m_importDownloads { m_queue };
    SerialWorkQueue m_importWork { "zembrio-import" };
    GtkPasteboard m_pasteboard;
    std::unique_ptr<RendererImportPreviewer> m_importPreviews;
    std::unique_ptr<AppModel> m_model;
    // Serves the model's store, so it goes before it; its renders go after it.
    std::unique_ptr<RendererMCPPreviews> m_toolPreviews;
    std::unique_ptr<MCPToolHost> m_toolHost;
    // Borrows the store, the tool host and its renders, so it goes before them.
    std::unique_ptr<AIWidgetWindows> m_aiWindows;
    // The classic catalogue, its installs and the screenshots' downloads; the gallery window reaches into the
    // model, so it goes before it.
    Downloader m_galleryDownloads { m_queue };
    GalleryModel m_gallery { GalleryModelServices {
        m_galleryDownloads, GalleryClient::catalogURL(), GalleryClient::cacheFile(), trashItem } };
    // The gallery's screenshots and previews are decoded here, one after another.
    SerialWorkQueue m_galleryPictures { "zembrio-gallery" };
    std::unique_ptr<GalleryWindow> m_galleryWindow;
    // Reads the model's store, so it goes before it.
    std::unique_ptr<MoodController> m_moods;
    std::unique_ptr<AppDelegate> m_delegate;
    // Reaches into the model, so it goes before it; its MCP tab borrows the tool host.
    std::unique_ptr<MCPSettingsServices> m_mcpSettings;
    std::unique_ptr<AISettingsServices> m_aiSettings;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    // Shown at launch; its menu reaches into the model, so it goes before it.
    std::unique_ptr<StatusItem> m_statusItem;
    bool m_menuShowsAllHidden { false };
    // Several changes in one turn of the main loop make the menu once.
    GIdleCall m_statusMenuRebuild { [this] { rebuildStatusMenu(); } };
    std::vector<Connection> m_statusMenuConnections;
    bool m_launched { false };
};

std::unique_ptr<RunningApp> s_app;

void startup(GApplication* application, gpointer)
{
    // The app lives in the background with no window of its own until it is told to quit.
    g_application_hold(application);
    s_app = std::make_unique<RunningApp>(application);
}

void activate(GApplication*, gpointer)
{
    s_app->activate();
}

void openFiles(GApplication*, GFile** files, gint count, const gchar*, gpointer)
{
    s_app->launchOnce();
    std::vector<std::string> urls;
    for (gint i = 0; i < count; ++i) {
        GUniquePtr<char> uri(g_file_get_uri(files[i]));
        if (uri)
            urls.emplace_back(uri.get());
    }
    s_app->open(urls);
}

void shutdown(GApplication*, gpointer)
{
    s_app.reset();
}

// Where no session bus makes the application unique, the lock makes it one per user and display. Gives the
// exit status when another instance runs or the lock cannot be taken, and keeps the lock in `held`.
std::optional<int> holdInstanceLock(std::optional<InstanceLock>& held, bool handsOverArguments)
{
    GUniqueOutPtr<GError> error;
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (bus)
        return std::nullopt;
    const char* display = g_getenv("DISPLAY");
    const std::string displayName = display ? display : "";
    auto lock = InstanceLock::take(g_get_user_runtime_dir(), displayName);
    if (lock) {
        held.emplace(std::move(lock.value()));
        return std::nullopt;
    }
    const auto& refusal = lock.error();
    if (!refusal.error.empty()) {
        std::fprintf(stderr, "zembrio: couldn't make sure that no other Zembrio runs here: %s\n",
            refusal.error.c_str());
        return 1;
    }
    std::string holder = refusal.holder ? " (process " + std::to_string(refusal.holder) + ")" : "";
    std::fprintf(
        stderr, "zembrio: Zembrio already runs on display %s%s.\n", displayName.c_str(), holder.c_str());
    if (handsOverArguments) {
        // Without a session bus there is no way to reach the running instance.
        std::fprintf(stderr,
            "zembrio: without a session bus the links and files given here cannot be handed to it; open them "
            "in a session with a D-Bus session bus.\n");
        return 1;
    }
    return 0;
}

enum class DesktopFiles { Install, Uninstall };

// --install-desktop and --uninstall-desktop: the desktop's files for Zembrio, at once, saying what was done.
int changeDesktopFiles(DesktopFiles change)
{
    const auto dataHome = AppPaths::dataHome();
    auto outcome = change == DesktopFiles::Install
        ? DesktopIntegration::installMissing(
            AppResources::folder(), dataHome, AppResources::executable().value_or("zembrio"))
        : DesktopIntegration::uninstall(AppResources::folder(), dataHome);
    const char* verb = change == DesktopFiles::Install ? "Installed" : "Removed";
    for (const auto& path : outcome.done)
        std::printf("%s %s\n", verb, path.c_str());
    if (outcome.done.empty() && outcome.failures.empty())
        std::printf(change == DesktopFiles::Install ? "The desktop's files for Zembrio are all installed.\n"
                                                    : "The desktop's files for Zembrio are not installed.\n");
    for (const auto& failure : outcome.failures)
        std::fprintf(stderr, "zembrio: %s\n", failure.c_str());
    for (const auto& tool : DesktopIntegration::refreshDatabases(dataHome, DesktopIntegration::Wait::Yes))
        std::printf("Ran %s\n", tool.c_str());
    return outcome.failures.empty() ? 0 : 1;
}

// `--background`, as the agent tool server starts the app: a first instance launches without a window, and
// a running one is not asked to open anything.
gint handleLocalOptions(GApplication* application, GVariantDict* options, gpointer)
{
    if (!g_variant_dict_contains(options, "background"))
        return -1;
    GUniqueOutPtr<GError> error;
    if (g_application_register(application, nullptr, error.out()) && g_application_get_is_remote(application))
        return 0;
    return -1;
}

gboolean quit(gpointer application)
{
    g_application_quit(G_APPLICATION(application));
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv)
{
    // `--mcp` anywhere, the program's own name included, makes this process the agent tool server, which
    // starts none of the app.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mcp") == 0)
            return MCPServer::main(AppResources::folder());
    }
    prepareWidgetPagePainting();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "Usage: zembrio [URL or FILE ...]\n"
                "Shows your widgets on the desktop. Install links (zembrio://install?url=...) and widget\n"
                "files given here are handed to the running Zembrio, which is started when needed.\n"
                "  --install-desktop    install the menu entry, the icon and the widget-file type for you\n"
                "  --uninstall-desktop  remove them\n"
                "  --mcp                serve the agent tools (Model Context Protocol) on standard input and "
                "output\n"
                "  --background         start without opening a window, as the agent tool server does\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--install-desktop") == 0
            || std::strcmp(argv[i], "--uninstall-desktop") == 0)
            return changeDesktopFiles(std::strcmp(argv[i], "--install-desktop") == 0
                    ? DesktopFiles::Install
                    : DesktopFiles::Uninstall);
    }

    bool handsOverArguments = false;
    for (int i = 1; i < argc; ++i)
        handsOverArguments = handsOverArguments || std::strcmp(argv[i], "--background") != 0;
    std::optional<InstanceLock> instanceLock;
    if (auto status = holdInstanceLock(instanceLock, handsOverArguments))
        return *status;

    g_set_prgname("zembrio");
    g_set_application_name("Zembrio");
    auto application
        = GObjectPtr<GtkApplication>::adopt(gtk_application_new(applicationID, G_APPLICATION_HANDLES_OPEN));
    g_application_add_main_option(G_APPLICATION(application.get()), "background", 0, G_OPTION_FLAG_NONE,
        G_OPTION_ARG_NONE, "Start without opening a window", nullptr);
    g_signal_connect(application.get(), "handle-local-options", G_CALLBACK(handleLocalOptions), nullptr);
    g_signal_connect(application.get(), "startup", G_CALLBACK(startup), nullptr);
    g_signal_connect(application.get(), "activate", G_CALLBACK(activate), nullptr);
    g_signal_connect(application.get(), "open", G_CALLBACK(openFiles), nullptr);
    g_signal_connect(application.get(), "shutdown", G_CALLBACK(shutdown), nullptr);
    GSourceId terminate(g_unix_signal_add(SIGTERM, quit, application.get()));
    GSourceId interrupt(g_unix_signal_add(SIGINT, quit, application.get()));
    return g_application_run(G_APPLICATION(application.get()), argc, argv);
}

// Renders one widget offscreen under preview rules and reports what it drew and tried: a picture of the
// widget, the metadata and settings schema it declared, the errors its page met, and the shell commands and
// network hosts it tried to use, none of which ran or was reached.
#pragma once

#include "Bridge/BridgeDelegate.h"
#include "Bridge/BridgeHandler.h"
#include "Bridge/IconRenderer.h"
#include "Platform/MainQueue.h"
#include "Platform/PageCalls.h"
#include "Platform/PreviewPage.h"
#include "Support/WeakHandle.h"
#include "System/SystemHub.h"
#include "Widgets/JSONValue.h"
#include "Widgets/WidgetMeta.h"
#include "Widgets/WidgetTheme.h"

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

// What a render found. It never fails: a page that did not report in time gives no picture and the one
// time-out error.
struct WidgetPreview {
    std::optional<PagePicture> image; // the widget's area as PNG; none without usable bounds or a picture
    std::optional<WidgetMeta> meta;
    std::vector<SettingField> settings;
    std::vector<std::string> errors;
    std::vector<std::string> attemptedCommands; // each once, in the order first tried
    std::vector<std::string> attemptedHosts; // each once, in the order first tried
};

// How long a render waits for its page. The time-out's text names the default report limit whatever these
// are: only tests shorten them.
struct PreviewLimits {
    double ready { 10 }; // seconds the page has to say "ready"
    double report { 12 }; // seconds, after the settle time, the page has to report once called
};

// What a renderer borrows; everything outlives it.
struct PreviewServices {
    MainQueue& queue;
    BridgeServices bridge; // its hub is the one the page subscribes with
    PreviewPages& pages;
    std::filesystem::path runtimeFolder;
    // The page's icons; no user pictures, file icons or other personal pictures are served to a preview.
    std::shared_ptr<IconRenderer> icons;
    std::filesystem::path communityFolder;
    PreviewLimits limits {};
};

// Main thread only. A renderer serves one render: its page's bridge is cut at the end of it, so a later
// render gets no report and ends with the time-out error. A page that misses the report's time-out has its
// web process ended. A renderer dropped during its render ends it without calling the completion.
class PreviewRenderer final : public BridgeDelegate,
                              public SystemClient,
                              public std::enable_shared_from_this<PreviewRenderer> {
public:
    using Completion = std::function<void(WidgetPreview)>;

    static constexpr const char* runtimeURL = "zembrio://app/runtime/index.html?preview=1";
    static constexpr const char* timeoutText = "The widget didn't finish loading within 12 seconds.";
    // Seconds the engine has to give the picture; then there is none.
    static constexpr double snapshotTimeout = 5;
    static constexpr double snapshotMargin = 2; // points around the reported bounds
    static constexpr double maximumSettle = 60; // seconds; longer settle times are cut to it
    // What is kept of a page's texts: so many distinct commands, hosts and errors, each cut to so many bytes.
    static constexpr std::size_t maximumEntries = 100;
    static constexpr std::size_t maximumTextLength = 4096;

    // Sources that hold personal data or need a permission: a preview page is never given them, by
    // subscription or read, whatever the widget asks.
    static constexpr std::array<std::string_view, 8> withheldSources { "screenCapture", "calendar",
        "reminders", "photos", "nowPlaying", "textCapture", "bluetooth", "files" };

    // A renderer whose page serves the root "preview" from `root` (resolved to its real path now, once),
    // "widgets" from `widgetsFolder` (also the commands' folder) and "community" from the community folder.
    // Nothing is loaded until the render.
    static std::shared_ptr<PreviewRenderer> make(
        PreviewServices, std::filesystem::path root, std::filesystem::path widgetsFolder, PreviewAppearance);
    ~PreviewRenderer() override;
    PreviewRenderer(const PreviewRenderer&) = delete;
    PreviewRenderer& operator=(const PreviewRenderer&) = delete;

    // Renders the widget at `entry` (a path relative to the root) with the setting values and the card theme,
    // letting it run for `settle` seconds, and calls the completion once, later, from the main queue.
    void render(const std::string& entry, const std::map<std::string, JSONValue>& settings, WidgetTheme,
        double settle, Completion);

    // The arguments of the page's preview call for a render.
    static Json previewArguments(const std::string& entry, const std::map<std::string, JSONValue>& settings,
        WidgetTheme, double settle);
    // The part of the page a report's bounds give a picture of: the bounds grown by the margin and clipped
    // to the page; none without bounds, for bounds 1 point wide or high or less, or outside the page.
    static std::optional<ScreenRect> snapshotRect(const std::optional<PreviewReport::Bounds>&);
    // The settle time a render uses: 0 for a negative or non-finite one, at most maximumSettle.
    static double usableSettle(double settle);

    static bool isWithheld(std::string_view source);

    const std::filesystem::path& root() const { return m_root; }

private:
    enum class Phase { New, Loading, Previewing, Snapshotting, Done };

    PreviewRenderer(
        PreviewServices, std::filesystem::path root, std::filesystem::path widgetsFolder, PreviewAppearance);

    // BridgeDelegate
    void bridge(const BridgeMessage&) override;
    std::filesystem::path commandDirectory() const override { return m_widgetsFolder; }
    bool allowsCommands() const override { return false; }
    void commandBlocked(const std::string& command) override;
    bool allowsNetwork() const override { return false; }
    void networkBlocked(const std::string& url) override;
    bool allowsSource(const std::string& source) const override { return !isWithheld(source); }
    bool allowsSourceActions() const override { return false; }

    // SystemClient
    void pushSystem(const Json& payloads) override;

    void receive(PageMessage);
    void ready();
    void startPreview();
    void callPreview();
    void reportArrived(PreviewReport);
    void snapshotTaken(PreviewReport, std::optional<PagePicture>);
    void timedOut();
    void processEnded();
    void finish(PreviewReport, std::optional<PagePicture>);
    static PreviewReport timeoutReport();

    MainQueue& m_queue;
    SystemHub& m_hub;
    PreviewLimits m_limits;
    std::filesystem::path m_root;
    std::filesystem::path m_widgetsFolder;
    BridgeHandler m_bridge;
    Phase m_phase { Phase::New };
    Json m_previewArguments;
    double m_settle { 0 };
    bool m_previewCalled { false };
    Completion m_completion;
    bool m_subscribed { false };
    std::vector<std::string> m_attemptedCommands;
    std::vector<std::string> m_attemptedHosts;
    std::set<std::string> m_seenCommands;
    std::set<std::string> m_seenHosts;
    ScheduledCall m_readyWait;
    ScheduledCall m_reportWait;
    ScheduledCall m_snapshotWait;
    // Later renders, each waiting out its time-out.
    std::vector<ScheduledCall> m_laterRenders;
    // Destroyed before what its handlers reach.
    std::unique_ptr<PreviewPage> m_page;
    std::unique_ptr<PageCalls> m_calls;
    WeakHandleFactory<PreviewRenderer> m_weakFactory { *this };
};

} // namespace zembrio

// The live web pages of one widget page: one view per reported item, laid over the widget page, loaded and
// styled as the item says, with the user's hidden-element rules applied, the picker's messages turned into
// rules, and the idle rules that cover a page nobody uses with a snapshot of itself until the pointer comes
// near it again.
#pragma once

#include "Desktop/DesktopSurfaceServices.h"
#include "Desktop/HiddenElements.h"
#include "Platform/LiveWebView.h"
#include "Platform/MainQueue.h"
#include "Platform/Workspace.h"
#include "Support/NotificationCenter.h"
#include "Support/WeakHandle.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

struct LiveWebPagesServices {
    MainQueue& queue;
    LiveWebViews& views;
    HiddenElements& hiddenElements;
    NotificationCenter& notifications;
    Workspace& workspace;
    // The element picker's script, read once; empty: there is no picker.
    std::string pickerScript;
};

// Main thread only.
class LiveWebPages final : public WebWidgetLayer {
public:
    enum class State {
        Live, // shown and running
        Pausing, // a snapshot is on its way; the page still shows
        Paused, // hidden under a cover showing its snapshot, its media paused
        Sleeping, // as paused, and unloaded to a blank page
        Waking, // loading its address again under a loading cover
    };

    static constexpr const char* phoneUserAgent
        = "Mozilla/5.0 (iPhone; CPU iPhone OS 18_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
          "Version/18.0 Mobile/15E148 Safari/604.1";
    static constexpr double idleCheckInterval = 5; // seconds
    static constexpr double wakeMargin = 6; // points around a page in which the pointer wakes it
    static constexpr double pausedCoverDelay = 0.12; // seconds before a woken page's cover fades
    static constexpr double wakingCoverDelay
        = 0.3; // seconds after a woken page loaded before its cover fades
    static constexpr double fadedOpacity = 0.18;

    explicit LiveWebPages(LiveWebPagesServices);
    ~LiveWebPages() override;
    LiveWebPages(const LiveWebPages&) = delete;
    LiveWebPages& operator=(const LiveWebPages&) = delete;

    void update(const std::vector<WebViewItem>&) override;
    void reload(const std::optional<std::vector<std::string>>& copyIDs) override;
    std::vector<ScreenRect> frames() const override;
    void pointerMoved(ScreenPoint) override;
    void setMenuProvider(MenuProvider provider) override { m_menuProvider = std::move(provider); }

    // Fades the pages of the copy and shows every other page fully; none shows all fully.
    void setFaded(const std::optional<std::string>& copyID);
    // Off for surfaces whose pages are never paused.
    void setPausesWhenIdle(bool pauses) { m_pausesWhenIdle = pauses; }
    // Starts the element picker in the page of the key; without a picker script it does nothing.
    void startPicking(const std::string& key);

    // The copy id of a page key: what comes before its last "#", or the whole key.
    static std::string widgetID(const std::string& key);

    // What a page is doing now; none for an unknown key.
    std::optional<State> state(const std::string& key) const;
    bool isPicking(const std::string& key) const;

private:
    struct Page;
    enum class First { No, Yes };

    Page* page(const std::string& key);
    // The page whose view this is, if it still has it.
    Page* page(const std::string& key, const LiveWebView*);
    std::unique_ptr<LiveWebView> makeView(const std::string& key);
    void apply(Page&, const WebViewItem&, First);
    void scheduleRefresh(Page&);
    void scheduleIdleCheck();
    void checkIdle();
    void coverMade(const std::string& key, const LiveWebView*, std::unique_ptr<LiveWebCover>);
    void wake(Page&);
    void fadeCoverLater(Page&, double delay);
    void finishedNavigation(const std::string& key, const LiveWebView*);
    void pickerMessage(const std::string& key, const LiveWebView*, const Json&);
    bool showContextMenu(const std::string& key, const LiveWebView*, ScreenPoint);
    void hiddenElementsChanged();
    std::string hideScript(const std::string& copyID) const;

    LiveWebPagesServices m_services;
    NotificationCenter::Observation m_hiddenObservation;
    bool m_pausesWhenIdle { true };
    ScheduledCall m_idleTimer;
    std::map<std::string, std::unique_ptr<Page>> m_pages;
    std::vector<ScheduledCall> m_coverFades;
    MenuProvider m_menuProvider;
    WeakHandleFactory<LiveWebPages> m_weakFactory { *this };
};

} // namespace zembrio

// Reconciling the live web pages with the widget page's reports, and their idle states.
#include "Desktop/LiveWebPages.h"

#include "Bridge/LiveWebNavigation.h"
#include "Support/GLibPtr.h"
#include "Support/Log.h"

#include <glib.h>
#include <set>
#include <utility>

namespace zembrio {

// Keeps one web view per reported item key and moves it between running, covered and unloaded
// states. update() drops vanished pages, makes new ones and hands each item to apply(), which
// compares it with the previous item to choose between loading, reloading and leaving the page
// alone. A repeating idle check requests snapshots, coverMade() hides the view under one, and
// wake() brings it back when the pointer comes near or the item demands it. Work that finishes
// later looks its page up again by key and view, so a result meant for a replaced page is dropped.
struct LiveWebPages::Page {
    std::string key;
    std::unique_ptr<LiveWebView> view;
    WebViewItem item;
    ScheduledCall refreshTimer;
    State state { State::Live };
    // Time on the queue's clock when the page was last used; checkIdle() measures the idle span
    // from here.
    double lastActive { 0 };
    std::unique_ptr<LiveWebCover> cover;
    // The address the view really showed when it was unloaded, which may differ from the item's
    // after the user followed links; wake() returns there.
    std::optional<std::string> sleptAt;
    // Set when a refresh falls due while the page is not live, so that a paused page reloads once
    // on waking, however many refreshes it missed.
    bool reloadOnWake { false };
    bool picking { false };
    // The opacity last sent to the view, kept so that a cover made later can start with the same
    // one.
    double opacity { 1 };
};

namespace {

ScreenRect frameOf(const WebViewItem& item)
{
    return { item.frame.x, item.frame.y, item.frame.width, item.frame.height };
}

// Whether the address's scheme starts with "http" (http, https), in any case.
bool isWebAddress(const std::string& url)
{
    const char* scheme = g_uri_peek_scheme(url.c_str());
    return scheme && std::string_view(scheme).substr(0, 4) == "http";
}

// The site key of the address's host; none for an address without one.
std::optional<std::string> siteOf(const std::string& url)
{
    GUniquePtr<GUri> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri)
        return std::nullopt;
    // The host string belongs to the parsed address, so it has to be used while uri is still
    // alive.
    const char* host = g_uri_get_host(uri.get());
    return HiddenElements::site(host ? std::optional<std::string_view>(host) : std::nullopt);
}

} // namespace

LiveWebPages::LiveWebPages(LiveWebPagesServices services)
    : m_services(services)
{
    m_hiddenObservation = m_services.notifications.addObserver(
        HiddenElements::changedNotification, [this] { hiddenElementsChanged(); });
    scheduleIdleCheck();
}

LiveWebPages::~LiveWebPages()
{
    // Handles are revoked first, so that a callback running while the timers, covers and views are
    // torn down finds no layer instead of a half-destroyed one.
    m_weakFactory.revokeAll();
    m_idleTimer.cancel();
    m_coverFades.clear();
    m_pages.clear();
}

std::string LiveWebPages::widgetID(const std::string& key)
{
    // Searching from the end keeps any earlier "#" in the id: "a#b#2" gives "a#b", and "a" stays
    // "a".
    auto hash = key.rfind('#');
    return hash == std::string::npos ? key : key.substr(0, hash);
}

LiveWebPages::Page* LiveWebPages::page(const std::string& key)
{
    auto found = m_pages.find(key);
    return found == m_pages.end() ? nullptr : found->second.get();
}

LiveWebPages::Page* LiveWebPages::page(const std::string& key, const LiveWebView* view)
{
    Page* found = page(key);
    // Comparing the view as well as the key matters when a page was removed and made again under
    // the same key: a late callback of the old view must not act on the new page.
    return found && found->view.get() == view ? found : nullptr;
}

std::optional<LiveWebPages::State> LiveWebPages::state(const std::string& key) const
{
    auto found = m_pages.find(key);
    if (found == m_pages.end())
        return std::nullopt;
    return found->second->state;
}

bool LiveWebPages::isPicking(const std::string& key) const
{
    auto found = m_pages.find(key);
    return found != m_pages.end() && found->second->picking;
}

void LiveWebPages::update(const std::vector<WebViewItem>& items)
{
    std::set<std::string> keys;
    for (const WebViewItem& item : items)
        keys.insert(item.key);
    // Vanished pages go before new ones are made. erase() returns the next iterator, so the loop
    // advances by itself in just one of its two branches.
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (keys.count(it->first))
            ++it;
        else
            it = m_pages.erase(it); // its timer, its cover and its view go with it
    }
    for (const WebViewItem& item : items) {
        // A key listed twice makes one page: the second item finds the page the first one made and
        // is applied as a change to it.
        if (Page* existing = page(item.key)) {
            apply(*existing, item, First::No);
            continue;
        }
        auto made = std::make_unique<Page>();
        made->key = item.key;
        made->item = item;
        made->lastActive = m_services.queue.now();
        made->view = makeView(item.key);
        Page& added = *made;
        // The page enters the map before its first load, so a handler called during that load can
        // already find it.
        m_pages[item.key] = std::move(made);
        apply(added, item, First::Yes);
    }
}

std::unique_ptr<LiveWebView> LiveWebPages::makeView(const std::string& key)
{
    auto self = m_weakFactory.handle();
    LiveWebView::Handlers handlers;
    handlers.decide = LiveWebNavigation::decide;
    // Captures the workspace rather than the layer, so the workspace has to outlive the views.
    handlers.openExternally
        = [&workspace = m_services.workspace](const std::string& url) { workspace.open(url); };
    // The view is made before the page holds it, so the handlers find it again by the key and the view.
    auto view = std::make_shared<const LiveWebView*>(nullptr);
    // The handlers share a pointer that is still null here and is filled in once the view exists;
    // they read it when called, not when created.
    handlers.finishedNavigation = [self, key, view] {
        if (auto* layer = self.get())
            layer->finishedNavigation(key, *view);
    };
    handlers.processEnded = [self, key, view] {
        if (auto* layer = self.get()) {
            if (Page* crashed = layer->page(key, *view))
                crashed->view->reload();
        }
    };
    handlers.pickerMessage = [self, key, view](const Json& body) {
        if (auto* layer = self.get())
            layer->pickerMessage(key, *view, body);
    };
    handlers.contextMenu = [self, key, view](ScreenPoint point) {
        auto* layer = self.get();
        return layer && layer->showContextMenu(key, *view, point);
    };
    auto made = m_services.views.make(std::move(handlers));
    *view = made.get();
    // Set before apply() starts the first load, so that the hiding rules are in place for the
    // first document too.
    made->setUserScript(hideScript(widgetID(key)));
    return made;
}

std::string LiveWebPages::hideScript(const std::string& copyID) const
{
    return HiddenElements::applyScript(m_services.hiddenElements.stylesheets(copyID));
}

// Brings the view in line with the item. The view's settings go first, then at most one of first
// load, reload or new load is chosen, and the refresh timer is touched last.
void LiveWebPages::apply(Page& page, const WebViewItem& item, First first)
{
    // The new item is stored at once because wake() and scheduleRefresh() read page.item; the old
    // one is kept for the comparisons below.
    WebViewItem previous = std::exchange(page.item, item);
    page.view->setFrame(frameOf(item), item.radius);
    if (page.cover)
        page.cover->setFrame(frameOf(item), item.radius);
    // While the user picks elements the page needs clicks even if its item is not interactive, and
    // a report arriving meanwhile must not take them away.
    page.view->setAcceptsClicks(item.interactive || page.picking);
    if (page.view->zoom() != item.zoom)
        page.view->setZoom(item.zoom);
    std::optional<std::string> agent;
    if (item.mobile)
        agent = phoneUserAgent;
    // Compared before the agent is set, and set before any load, so the request goes out with the
    // right one. A changed agent needs a fresh load even at the same address, since the page on
    // show was fetched under the other one.
    bool agentChanged = agent != page.view->userAgent();
    page.view->setUserAgent(agent);

    if (first == First::Yes) {
        page.view->load(item.url);
    } else if (previous.url == item.url && !agentChanged) {
        // The value of reload carries no meaning of its own here; any difference from the previous
        // report asks for one reload.
        if (item.reload != previous.reload) {
            wake(page);
            page.view->reload();
        }
    } else {
        // Waking first takes the page out of its paused or sleeping state; the load of the new
        // address then follows whatever wake() started.
        wake(page);
        page.view->load(item.url);
    }
    if (item.idle == WebViewItem::IdleMode::Live && page.state != State::Live)
        wake(page);

    // An unchanged interval leaves the running timer alone, otherwise frequent reports would keep
    // postponing it: with an interval of 60, a report after 50 still lets the refresh come at 60.
    if (first == First::No && item.refresh == previous.refresh)
        return;
    page.refreshTimer.cancel();
    if (item.refresh > 0)
        scheduleRefresh(page);
}

void LiveWebPages::scheduleRefresh(Page& page)
{
    auto self = m_weakFactory.handle();
    page.refreshTimer
        = m_services.queue.schedule(page.item.refresh, [self, key = page.key, view = page.view.get()] {
              auto* layer = self.get();
              if (!layer)
                  return;
              Page* due = layer->page(key, view);
              if (!due)
                  return;
              // The next refresh is armed before this one is carried out, so the cycle goes on in
              // every state of the page. It ends when apply() cancels the timer or the page is
              // gone.
              layer->scheduleRefresh(*due);
              if (due->state == State::Live)
                  due->view->reload();
              else
                  due->reloadOnWake = true;
          });
}

void LiveWebPages::reload(const std::optional<std::vector<std::string>>& copyIDs)
{
    for (auto& [key, page] : m_pages) {
        // No list means every page, while an empty list matches none. Several keys can share one
        // copy id, and all of them reload.
        if (!copyIDs || std::find(copyIDs->begin(), copyIDs->end(), widgetID(key)) != copyIDs->end())
            page->view->reload();
    }
}

std::vector<ScreenRect> LiveWebPages::frames() const
{
    std::vector<ScreenRect> frames;
    for (const auto& [key, page] : m_pages)
        frames.push_back(frameOf(page->item));
    return frames;
}

void LiveWebPages::pointerMoved(ScreenPoint point)
{
    for (auto& [key, page] : m_pages) {
        // The margin applies on every side: a page whose left edge is at 100 already reacts to a
        // pointer at 95. Pages that are live have their idle clock restarted too.
        if (!frameOf(page->item).grownBy(wakeMargin).contains(point))
            continue;
        page->lastActive = m_services.queue.now();
        if (page->state != State::Live)
            wake(*page);
    }
}

void LiveWebPages::setFaded(const std::optional<std::string>& copyID)
{
    for (auto& [key, page] : m_pages) {
        double target = copyID && *copyID == widgetID(key) ? fadedOpacity : 1;
        // Exact comparison is sound because the opacity is only ever one of two constants. Pages
        // made after this call start at 1 until it is called again.
        if (page->opacity == target)
            continue;
        page->opacity = target;
        page->view->setOpacity(target);
        if (page->cover)
            page->cover->setOpacity(target);
    }
}

void LiveWebPages::scheduleIdleCheck()
{
    auto self = m_weakFactory.handle();
    m_idleTimer = m_services.queue.schedule(idleCheckInterval, [self] {
        if (auto* layer = self.get()) {
            // Each scheduled call runs once, so it arms its successor first; checks go on even
            // while pausing is switched off, and switching it on needs no restart.
            layer->scheduleIdleCheck();
            layer->checkIdle();
        }
    });
}

void LiveWebPages::checkIdle()
{
    if (!m_pausesWhenIdle)
        return;
    double now = m_services.queue.now();
    auto self = m_weakFactory.handle();
    for (auto& [key, page] : m_pages) {
        if (page->state != State::Live || page->item.idle == WebViewItem::IdleMode::Live)
            continue;
        // Pausing happens at a check, not at the exact moment: a page last used at 0 with an
        // idleAfter of 12 passes the checks at 5 and 10 and starts pausing at 15.
        if (now - page->lastActive < page->item.idleAfter || page->picking)
            continue;
        // Someone typing into the page, or listening to it, is using it.
        if (page->view->holdsFocus() || page->view->isPlayingAudio()) {
            page->lastActive = now;
            continue;
        }
        // The state changes before the snapshot is requested, because coverMade() accepts a cover
        // only for a page that is still pausing, and the next check must not request a second one.
        page->state = State::Pausing;
        auto frosted = page->item.idle == WebViewItem::IdleMode::Blur ? Frosted::Yes : Frosted::No;
        page->view->makeCover(
            frosted, [self, key = key, view = page->view.get()](std::unique_ptr<LiveWebCover> cover) {
                if (auto* layer = self.get())
                    layer->coverMade(key, view, std::move(cover));
            });
    }
}

void LiveWebPages::coverMade(
    const std::string& key, const LiveWebView* view, std::unique_ptr<LiveWebCover> cover)
{
    Page* paused = page(key, view);
    if (!paused)
        return;
    if (paused->state != State::Pausing || !cover) {
        // A page woken meanwhile stays live; one whose snapshot failed is tried again at the next check.
        paused->state = State::Live;
        return;
    }
    // Frame and opacity are taken from the page now, since both may have changed while the
    // snapshot was being made.
    cover->setFrame(frameOf(paused->item), paused->item.radius);
    cover->setOpacity(paused->opacity);
    paused->cover = std::move(cover);
    paused->view->pauseMedia();
    paused->view->setHidden(true);
    std::string url = paused->view->url();
    // Only web addresses are unloaded, because finishedNavigation() ends the waking state for
    // those alone; any other page would never leave its loading cover, so it is merely paused.
    if (paused->item.idle == WebViewItem::IdleMode::Sleep && isWebAddress(url)) {
        paused->sleptAt = url;
        paused->state = State::Sleeping;
        paused->view->load("about:blank");
    } else {
        paused->state = State::Paused;
    }
}

// Counts as use in every state. A live or waking page needs nothing more, and a pausing one just
// turns live, which makes coverMade() discard the snapshot on its way.
void LiveWebPages::wake(Page& page)
{
    page.lastActive = m_services.queue.now();
    switch (page.state) {
    case State::Live:
    case State::Waking:
        return;
    case State::Pausing:
        page.state = State::Live;
        return;
    case State::Paused:
        page.view->setHidden(false);
        // The flag is read and cleared in one step, so a missed refresh is made up for once.
        if (std::exchange(page.reloadOnWake, false))
            page.view->reload();
        fadeCoverLater(page, pausedCoverDelay);
        page.state = State::Live;
        return;
    case State::Sleeping:
        // The load below fetches the page anew, so a missed refresh needs no reload of its own.
        page.reloadOnWake = false;
        page.view->setHidden(false);
        if (page.cover)
            page.cover->showLoading();
        page.view->load(page.sleptAt.value_or(page.item.url));
        page.sleptAt.reset();
        // The cover stays until finishedNavigation() sees a web address loaded and turns the page
        // live.
        page.state = State::Waking;
        return;
    }
}

void LiveWebPages::fadeCoverLater(Page& page, double delay)
{
    if (!page.cover)
        return;
    // Calls that have already run are dropped here, so the list does not grow with every wake.
    std::erase_if(m_coverFades, [](const ScheduledCall& call) { return !call.pending(); });
    // The detached cover stays until its fade starts; the fade itself outlives the layer.
    std::shared_ptr<LiveWebCover> cover = std::move(page.cover);
    m_coverFades.push_back(m_services.queue.schedule(delay, [cover] { cover->fadeOut(); }));
}

void LiveWebPages::finishedNavigation(const std::string& key, const LiveWebView* view)
{
    Page* loaded = page(key, view);
    if (!loaded)
        return;
    std::string url = loaded->view->url();
    // Filters out the blank page loaded when falling asleep, which must neither end a waking state
    // nor be recorded as the copy's site.
    if (!isWebAddress(url))
        return;
    if (loaded->state == State::Waking) {
        loaded->state = State::Live;
        fadeCoverLater(*loaded, wakingCoverDelay);
    }
    m_services.hiddenElements.setSite(siteOf(url), widgetID(key));
}

void LiveWebPages::hiddenElementsChanged()
{
    for (auto& [key, page] : m_pages) {
        auto sheets = m_services.hiddenElements.stylesheets(widgetID(key));
        Json map = Json::object();
        for (const auto& [site, css] : sheets)
            map[site] = css;
        // The replace handler substitutes invalid UTF-8 in a rule; the default one would throw.
        std::string text = map.dump(-1, ' ', false, Json::error_handler_t::replace);
        // The new script serves later loads, while the call below updates the document already
        // shown. Its "?." makes that call do nothing in a document without the function.
        page->view->setUserScript(HiddenElements::applyScript(sheets));
        page->view->evaluate("window.__zembrioHide?.(" + text + ")", [](Status) {});
    }
}

void LiveWebPages::startPicking(const std::string& key)
{
    const std::string& pickerScript = m_services.pickerScript;
    Page* picked = page(key);
    if (!picked || pickerScript.empty())
        return;
    // Stays set until the page sends "done"; meanwhile the idle check passes the page over and
    // apply() keeps its clicks on.
    picked->picking = true;
    picked->view->setAcceptsClicks(true);
    picked->view->takeFocus();
    picked->view->evaluate(pickerScript + ";window.__zembrioPicker.start()", [](Status status) {
        if (!status)
            logLine("picker failed: ", status.error());
    });
}

// The widget's own menu with the page's entries after its first row: reloading the page, picking elements to
// hide, and showing again the elements the rules of this site hide for this widget.
bool LiveWebPages::showContextMenu(const std::string& key, const LiveWebView* view, ScreenPoint point)
{
    Page* shown = page(key, view);
    if (!shown || !m_menuProvider)
        return false;
    std::string copyID = widgetID(key);
    std::shared_ptr<PopupMenu> menu = m_menuProvider(copyID);
    if (!menu)
        return false;

    auto self = m_weakFactory.handle();
    auto entry = [](std::string title, std::function<void()> action) {
        StatusMenuItem item;
        item.title = std::move(title);
        item.action = std::move(action);
        return item;
    };
    StatusMenu entries;
    // The menu may stay open while pages come and go, so the actions look the page up again when
    // chosen instead of keeping a pointer to it.
    entries.push_back(entry("Reload Page", [self, key, view] {
        if (auto* layer = self.get()) {
            if (Page* reloaded = layer->page(key, view))
                reloaded->view->reload();
        }
    }));
    entries.push_back(entry("Hide Elements", [self, key, view] {
        if (auto* layer = self.get(); layer && layer->page(key, view))
            layer->startPicking(key);
    }));
    if (std::optional<std::string> site = siteOf(shown->view->url())) {
        std::size_t hidden = m_services.hiddenElements.rules(*site, copyID).size();
        if (hidden > 0) {
            // The count covers this site and this copy: 1 gives "Show 1 Hidden Element", 3 gives
            // "Show 3 Hidden Elements", and 0 adds no row.
            entries.push_back(
                entry("Show " + std::to_string(hidden) + " Hidden Element" + (hidden == 1 ? "" : "s"),
                    [&hiddenElements = m_services.hiddenElements, site = *site, copyID] {
                        hiddenElements.reset(site, copyID);
                    }));
        }
    }
    StatusMenu& rows = menu->rows();
    // With rows A and B the result is A, the new entries, B; an empty menu has no first row to
    // skip, so they go at the start.
    rows.insert(rows.begin() + (rows.empty() ? 0 : 1), entries.begin(), entries.end());
    menu->popUp(point);
    return true;
}

void LiveWebPages::pickerMessage(const std::string& key, const LiveWebView* view, const Json& body)
{
    // The body comes from the web page, so its shape is checked before use: get_ref() would throw
    // on a value of another type.
    if (!body.is_object() || !body.contains("type") || !body["type"].is_string())
        return;
    Page* picked = page(key, view);
    if (!picked)
        return;
    // The site comes from the view's own address, not from the message, so a page can add or
    // remove rules only for the site it is on.
    auto site = siteOf(picked->view->url());
    if (!site)
        return;
    std::string copyID = widgetID(key);
    const std::string& type = body["type"].get_ref<const std::string&>();
    // Gives null for a missing field and for one that is not a string, so callers handle both
    // alike.
    auto text = [&](const char* name) -> const std::string* {
        auto found = body.find(name);
        return found != body.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
    };
    if (type == "hide") {
        const std::string* selector = text("selector");
        if (!selector || selector->empty())
            return;
        const std::string* label = text("label");
        m_services.hiddenElements.add(*selector, label ? *label : *selector, *site, copyID);
    } else if (type == "undo") {
        const std::string* selector = text("selector");
        if (!selector)
            return;
        auto rules = m_services.hiddenElements.rules(*site);
        // Walks from the back and stops at the first match, so of two equal selectors for this
        // copy just the later one goes. Rules of other copies are skipped.
        for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
            if (rule->selector == *selector && rule->widget == copyID) {
                m_services.hiddenElements.remove(rule->id, *site);
                return;
            }
        }
    } else if (type == "done") {
        picked->picking = false;
        picked->view->setAcceptsClicks(picked->item.interactive);
    }
}

} // namespace zembrio

// One screen's floating panel and widget page: the page's ready sequence, its calls, its messages, the widget
// under the pointer with its fade, and where the panel takes clicks.
#include "Desktop/FloatingPage.h"

#include "Desktop/PageCopyChanges.h"
#include "Desktop/WidgetPageWindow.h"
#include "Support/Log.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zembrio {

namespace {

// The part of the rectangle inside the window, or none: what a page reports is bounded by nothing.
std::optional<ScreenRect> withinWindow(const ScreenRect& rect, const ScreenRect& frame)
{
    // Non-finite values are turned away first, because clamping cannot repair a NaN.
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width)
        || !std::isfinite(rect.height) || rect.isEmpty())
        return std::nullopt;
    // Clamps the edges rather than the size. In a window 1000 wide, x -20 with width 100 gives
    // edges 0 and 80, so width 80; x 1200 puts both edges at 1000, leaving width 0 and so no
    // rectangle.
    double left = std::clamp(rect.x, 0.0, frame.width);
    double top = std::clamp(rect.y, 0.0, frame.height);
    double right = std::clamp(rect.maxX(), 0.0, frame.width);
    double bottom = std::clamp(rect.maxY(), 0.0, frame.height);
    ScreenRect inside { left, top, right - left, bottom - top };
    if (inside.isEmpty())
        return std::nullopt;
    return inside;
}

} // namespace

// The window is made before m_calls, which needs its page, and the load is started last, when the
// live web pages and the bridge's delegate are in place to serve what the page sends. The
// placements are only stored here; ready() delivers them.
FloatingPage::FloatingPage(const DesktopScreen& screen, WidgetStore& store,
    std::vector<WidgetPlacement> placements, MessageHandler onMessage, Services services)
    : m_displayID(screen.key)
    , m_store(store)
    , m_onMessage(std::move(onMessage))
    , m_pointer(services.pointer)
    , m_hub(services.bridge.hub)
    , m_delegate(std::make_shared<PageDelegate>(this))
    , m_bridge(services.bridge)
    , m_window(services.windows.makeWindow(screen.widgetFrame, DesktopWindowLevel::Floating,
          WidgetPageWindow::handlers(
              store, services.runtimeFolder, std::move(services.pictures), services.bridge.workspace,
              [this](PageMessage message) { receive(std::move(message)); }, [this] { processEnded(); })))
    , m_calls(m_window->page())
    , m_placements(std::move(placements))
{
    m_webPages = WidgetPageWindow::webPages(services.makeWebPages, *m_window);
    m_bridge.setDelegate(m_delegate);
    // The panel starts letting every click through.
    applyClickThrough();
    m_calls.load(WidgetPageWindow::runtimeURL);
}

FloatingPage::~FloatingPage()
{
    // Pending page answers hold weak handles, so revoking them first keeps them from reaching a
    // half-destroyed page. close() does nothing if the layer has closed the page already.
    m_weakFactory.revokeAll();
    close();
    // The delegate is shared with the hub and the bridge and may outlive this object, so its
    // pointer back is cleared.
    m_delegate->owner = nullptr;
}

bool FloatingPage::takesClicks() const
{
    // The index may be the staleHover mark, which also counts as set here, so applyClickThrough()
    // checks its range before using it.
    return m_hover.index && (m_hover.command || m_hoverSolid);
}

void FloatingPage::update(std::vector<WidgetPlacement> placements, const ScreenRect& frame)
{
    if (m_closed)
        return;
    // The input region is clipped to the window, so a new frame needs it worked out again even
    // when the placements stay the same.
    if (m_window->frame() != frame) {
        m_window->setFrame(frame);
        applyClickThrough();
    }
    if (placements == m_placements)
        return;
    m_placements = std::move(placements);
    // The new list is stored before the hub is told, so a question about the shown copies during
    // this call is answered from it.
    m_hub.copiesChanged(*m_delegate);
    pushWidgets();
}

void FloatingPage::pushWidgets()
{
    // Sends the whole list, not a difference. ready() sends it again, so changes made while the
    // page loads are not lost.
    call("window.zembrio.setWidgets(widgets)", { { "widgets", widgetEntries(m_placements) } });
}

void FloatingPage::setPaused(bool paused)
{
    m_paused = paused;
    call("window.zembrio.setPaused(paused)", { { "paused", paused } });
}

void FloatingPage::refresh(const std::string& copyID)
{
    std::vector<std::string> ids { copyID };
    m_webPages->reload(ids);
    call("window.zembrio.refresh(ids)", { { "ids", ids } });
}

void FloatingPage::updateMouse(ScreenPoint point, bool command)
{
    // A held button is a drag, which keeps the widget it began on.
    if (m_closed || m_pointer.buttonPressed())
        return;
    ScreenRect frame = m_window->frame();
    bool inside = frame.contains(point);
    // Page rectangles are relative to the window, so the pointer is too: with a frame at x 1920, a
    // pointer at 2000 becomes 80.
    ScreenPoint local { point.x - frame.x, point.y - frame.y };
    if (inside) {
        // Dock tabs come before widgets: over a tab no widget is hovered and the page is not
        // asked, even if a widget lies beneath.
        for (const ScreenRect& tab : m_dockTabs) {
            if (tab.grownBy(dockTabMargin).contains(local)) {
                m_hover = { std::nullopt, command };
                m_hoverSolid = false;
                applyClickThrough();
                return;
            }
        }
    }
    std::optional<std::ptrdiff_t> index;
    if (inside) {
        // Where grown rectangles overlap, the first in the page's order wins. The position found
        // is an index into m_rects, valid only until the page reports new ones.
        for (std::size_t i = 0; i < m_rects.size(); ++i) {
            if (m_rects[i].grownBy(widgetMargin).contains(local)) {
                m_webPages->pointerMoved(local);
                index = static_cast<std::ptrdiff_t>(i);
                break;
            }
        }
    }
    // The page is asked only when the widget under the pointer or the command key changes.
    if (index == m_hover.index && command == m_hover.command) {
        applyClickThrough();
        return;
    }
    // Stored before the answer arrives, so further pointer moves over the same widget do not ask
    // again.
    m_hover = { index, command };
    Json x = nullptr, y = nullptr;
    // Coordinates go out only for a plain hover. Off every widget, or with the command key held, x
    // and y stay null; in the second case takesClicks() is true without waiting for the answer.
    if (!index) {
        m_hoverSolid = false;
    } else if (!command) {
        x = local.x;
        y = local.y;
    }
    Json solid = Json::array();
    // Read from the store for each question, so a changed click-through preference counts from the
    // next one.
    for (const WidgetPlacement& placement : m_placements) {
        if (!m_store.prefs(placement.copy.id).onTopClickThrough)
            solid.push_back(placement.copy.id);
    }
    m_calls.call("return window.zembrio.fadeAt(x, y, solid)",
        { { "x", std::move(x) }, { "y", std::move(y) }, { "solid", std::move(solid) } },
        [self = weakHandle()](Result<Json> answer) {
            // The answer comes later, when the page may be gone. A failed call leaves the hover
            // state as it was.
            auto* page = self.get();
            if (!page || !answer)
                return;
            page->fadeAnswered(*answer);
        });
    applyClickThrough();
}

void FloatingPage::fadeAnswered(const Json& answer)
{
    if (m_closed || !answer.is_object())
        return;
    // A missing or wrongly typed field counts as no id or not solid, so an incomplete answer lets
    // clicks through.
    std::optional<std::string> id;
    if (auto found = answer.find("id"); found != answer.end() && found->is_string())
        id = found->get<std::string>();
    bool solid = false;
    if (auto found = answer.find("solid"); found != answer.end() && found->is_boolean())
        solid = found->get<bool>();
    m_hoverSolid = solid;
    // The live web page fades along with its widget: id "a" with solid false fades a's page and
    // lets clicks pass, while solid true fades none and takes the clicks.
    m_webPages->setFaded(solid ? std::nullopt : id);
    applyClickThrough();
}

// On X11 the panel's clicks follow its input shape: the dock tabs always, and the widget under the pointer
// while it takes clicks. Everywhere else clicks reach the windows below.
void FloatingPage::applyClickThrough()
{
    if (m_closed)
        return;
    ScreenRect frame = m_window->frame();
    std::vector<ScreenRect> region;
    for (const ScreenRect& tab : m_dockTabs) {
        if (auto inside = withinWindow(tab.grownBy(dockTabMargin), frame))
            region.push_back(*inside);
    }
    // While a button is held, rectsChanged() leaves the index at staleHover, since updateMouse()
    // returns early; the range check then keeps any widget out of the region.
    if (takesClicks() && *m_hover.index >= 0 && static_cast<std::size_t>(*m_hover.index) < m_rects.size()) {
        if (auto inside = withinWindow(m_rects[*m_hover.index].grownBy(widgetMargin), frame))
            region.push_back(*inside);
    }
    // Runs on nearly every pointer move, so the window is touched only when the region differs.
    if (m_inputRegion == region)
        return;
    m_inputRegion = region;
    m_window->setInputRegion(region);
}

void FloatingPage::close()
{
    if (m_closed)
        return;
    // Set before the teardown, so a message or pointer update that arrives during it is turned
    // away. The live web pages are emptied while their window is still open.
    m_closed = true;
    m_hub.removeClient(*m_delegate);
    m_bridge.setDelegate({});
    m_calls.markNotReady();
    m_webPages->update({});
    m_window->close();
}

void FloatingPage::receive(PageMessage message)
{
    if (m_closed)
        return;
    m_bridge.handle(std::move(message));
}

void FloatingPage::bridge(const BridgeMessage& message)
{
    if (m_closed)
        return;
    // A store change made here may bring a sync that closes this page.
    auto self = weakHandle();
    if (const auto* rects = message.as<BridgeMessage::Rects>()) {
        m_rects.clear();
        for (const PageRect& rect : rects->rects)
            m_rects.push_back(rect.inWindow());
        rectsChanged();
    } else if (const auto* tabs = message.as<BridgeMessage::DockTabs>()) {
        m_dockTabs.clear();
        for (const PageRect& rect : tabs->rects)
            m_dockTabs.push_back(rect.inWindow());
        rectsChanged();
    } else if (const auto* resized = message.as<BridgeMessage::Resized>()) {
        this->resized(*resized);
    } else if (const auto* moved = message.as<BridgeMessage::Moved>()) {
        this->moved(*moved);
    } else if (const auto* subscriptions = message.as<BridgeMessage::SystemSubscriptions>()) {
        setSubscriptions(subscriptions->sources);
    } else if (const auto* webViews = message.as<BridgeMessage::WebViews>()) {
        m_webPages->update(webViews->items);
    } else if (message.as<BridgeMessage::Ready>()) {
        ready();
    }
    // The handle is tested before any member is read, because the store change above may have
    // destroyed this object. The owner hears of a message only after the page has acted on it.
    if (self.get() && m_onMessage)
        m_onMessage(*this, message);
}

// The widgets moved under a pointer that may rest: the next evaluation asks the page again.
void FloatingPage::rectsChanged()
{
    // The mark matches no index found by the search, so updateMouse() cannot take its unchanged
    // shortcut although the pointer has not moved.
    m_hover.index = staleHover;
    updateMouse(m_pointer.location(), m_pointer.commandHeld());
}

void FloatingPage::resized(const BridgeMessage::Resized& resized)
{
    // The page's word is not enough: only a copy placed here, with finite numbers, may change
    // stored preferences.
    if (!placesCopy(m_placements, resized.id) || !PageCopyChanges::isFinite(resized))
        return;
    m_store.updatePrefs(
        resized.id, [&](WidgetPrefs& prefs) { PageCopyChanges::applyResize(resized, prefs); });
}

// The placement takes the offset first, so that the sync the store change brings finds nothing to push.
void FloatingPage::moved(const BridgeMessage::Moved& moved)
{
    if (!placesCopy(m_placements, moved.id) || !PageCopyChanges::isFinite(moved))
        return;
    for (WidgetPlacement& placement : m_placements) {
        if (placement.copy.id == moved.id)
            placement.offset = moved.offset;
    }
    // Written to topOffsets for this display alone, so the copy's desktop place and its floating
    // places on other screens stay. FloatingLayer::placements() reads this entry first.
    m_store.updatePrefs(moved.id, [&](WidgetPrefs& prefs) { prefs.topOffsets[m_displayID] = moved.offset; });
}

void FloatingPage::ready()
{
    // Each load starts the page afresh, so everything it needs is sent again from what is kept
    // here, after it is marked ready and any earlier subscriptions are dropped. The pause is sent
    // only when set, as a new page is taken to be running.
    m_calls.markReady();
    setSubscriptions({});
    call("window.zembrio.setDragEnabled(enabled)", { { "enabled", true } });
    call("window.zembrio.setFlingEnabled(value)", { { "value", true } });
    call("window.zembrio.setRoots(roots)", WidgetPageWindow::roots(m_store));
    pushWidgets();
    if (m_paused)
        call("window.zembrio.setPaused(paused)", { { "paused", true } });
}

void FloatingPage::call(const std::string& script, const Json& arguments)
{
    // A failing call is the page's own business.
    m_calls.call(script, arguments);
}

void FloatingPage::processEnded()
{
    if (m_closed)
        return;
    // Marked not ready until the new load reports in. The placements and the pause flag stay in
    // this object, so ready() restores them.
    m_calls.markNotReady();
    setSubscriptions({});
    m_calls.load(WidgetPageWindow::runtimeURL);
}

void FloatingPage::setSubscriptions(const SystemHub::Subscriptions& subscriptions)
{
    m_hub.setSubscriptions(subscriptions, m_delegate);
}

std::optional<std::string> FloatingPage::widgetNameOf(const std::string& copyID) const
{
    return soleWidgetName(m_store, m_placements, copyID);
}

std::vector<std::string> FloatingPage::shownCopies() const
{
    return copyIDs(m_placements);
}

} // namespace zembrio

// One screen's desktop window and widget page: the page's ready sequence, its calls, its own messages, its
// visibility under other windows, its input region, and what happens when it stops answering.
#include "Desktop/DesktopWindowController.h"

#include "Desktop/DesktopSpaces.h"
#include "Desktop/WidgetPageWindow.h"
#include "Support/Log.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zembrio {

namespace {

// The integer part of a numeric answer, within the range of int; 0 for anything else.
int wholeNumber(const Json& answer)
{
    // An answer such as null or "3" counts as 0, since get<double> would throw on a string.
    if (!answer.is_number())
        return 0;
    double value = answer.get<double>();
    // NaN would pass through the clamp unchanged, and converting it to int is undefined.
    if (!std::isfinite(value))
        return 0;
    // Clamping before the cast keeps the conversion defined: 3.9 gives 3, -3.9 gives -3 and 1e12
    // gives 2147483647.
    return static_cast<int>(std::clamp(
        std::trunc(value), double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// No list becomes JSON null, which the page can tell from an empty list, sent as [].
Json idList(const std::optional<std::vector<std::string>>& ids)
{
    if (!ids)
        return nullptr;
    return Json(*ids);
}

} // namespace

// Makes the window, closes it to input, hooks up the cover checks and starts loading the page. No
// widget state is sent here: the page is given it in ready(), once it has posted its Ready
// message.
DesktopWindowController::DesktopWindowController(
    const DesktopScreen& screen, WidgetStore& store, MessageHandler onMessage, Services services)
    : m_displayID(screen.key)
    , m_store(store)
    , m_onMessage(std::move(onMessage))
    , m_queue(services.queue)
    , m_stack(services.stack)
    , m_session(services.session)
    , m_hub(services.bridge.hub)
    , m_runtimeFolder(std::move(services.runtimeFolder))
    , m_delegate(std::make_shared<PageDelegate>(this))
    , m_bridge(services.bridge)
    , m_window(services.windows.makeWindow(screen.widgetFrame, DesktopWindowLevel::Desktop,
          [&] {
              // This runs while the members are still being initialized and reads m_runtimeFolder,
              // and m_calls then needs m_window. Members are initialized in the order of their
              // declaration, so the class must keep these three in that order.
              DesktopWindow::Handlers handlers = WidgetPageWindow::handlers(
                  store, m_runtimeFolder, std::move(services.pictures), services.bridge.workspace,
                  [this](PageMessage message) { receive(std::move(message)); }, [this] { processEnded(); });
              handlers.responsivenessChanged
                  = [this](PageResponsiveness responsiveness) { responsivenessChanged(responsiveness); };
              return handlers;
          }()))
    , m_calls(m_window->page())
{
    if (services.makeGlass)
        m_glass = services.makeGlass(*m_window);
    // Covers both a missing factory and one that returned null, so later code can use m_glass
    // without a check.
    if (!m_glass)
        m_glass = std::make_unique<GlassLayer>();
    m_webPages = WidgetPageWindow::webPages(services.makeWebPages, *m_window);
    m_bridge.setDelegate(m_delegate);
    // The window takes no input until it is interactive and there are rectangles to take it in.
    m_window->setInputRegion({});
    bindToDesktopSpaces();
    m_stackObserver = m_stack.stackChanged.connect([this] { checkCover(); });
    // A window that is already covered when it is made may see no stack change, so one check is
    // made without waiting for the signal.
    m_firstCoverCheck = m_queue.schedule(firstCoverCheckDelay, [this] { checkCover(); });
    loadPage();
}

DesktopWindowController::~DesktopWindowController()
{
    // Closing comes first, while the delegate still points here. The delegate is shared, so
    // another holder may keep it alive; clearing its owner leaves no pointer to a destroyed
    // controller.
    close();
    m_delegate->owner = nullptr;
}

bool DesktopWindowController::places(const std::string& copyID) const
{
    return placesCopy(m_placements, copyID);
}

bool DesktopWindowController::hasPageSize(const WidgetSize& size) const
{
    ScreenRect frame = m_window->frame();
    // Compares sizes only, not positions, and allows less than one unit of difference: 1919.5
    // matches 1920, 1919 does not.
    return std::fabs(frame.width - size.width) < 1 && std::fabs(frame.height - size.height) < 1;
}

void DesktopWindowController::setMenuProvider(WebWidgetLayer::MenuProvider provider)
{
    m_webPages->setMenuProvider(std::move(provider));
}

void DesktopWindowController::setWidgets(std::vector<WidgetPlacement> placements)
{
    if (placements == m_placements)
        return;
    m_placements = std::move(placements);
    m_hub.copiesChanged(*m_delegate);
    // A page that is not ready misses nothing, because ready() pushes the placements stored here.
    if (isReady())
        pushWidgets();
}

void DesktopWindowController::pushWidgets()
{
    // A widget that hung the page is named instead of being run.
    Json entries = widgetEntries(m_placements);
    // Entries and placements are matched by index, so widgetEntries must give one entry per
    // placement, in the same order.
    for (std::size_t index = 0; index < m_placements.size(); ++index) {
        const Widget& widget = m_placements[index].widget();
        // The set holds widget ids, not copy ids, so every copy of a stopped widget is marked.
        if (m_stoppedWidgets.count(widget.id))
            entries[index]["stopped"] = m_store.displayName(widget);
    }
    call("window.zembrio.setWidgets(widgets)", { { "widgets", std::move(entries) } });
}

void DesktopWindowController::setInteractive(bool interactive)
{
    // Set before updateInputRegion(), which reads it.
    m_interactive = interactive;
    auto level = interactive ? DesktopWindowLevel::Interactive : DesktopWindowLevel::Desktop;
    m_window->setLevel(level);
    updateInputRegion();
}

void DesktopWindowController::updateInputRegion()
{
    if (m_closed)
        return;
    if (!m_interactive) {
        m_window->setInputRegion({});
        return;
    }
    // A live web page takes clicks where it is shown, as the widget around it does.
    std::vector<ScreenRect> region;
    // Both the page's rectangles and the web page frames are in window coordinates, so they can go
    // into one region.
    std::vector<ScreenRect> shown = m_rects;
    for (const ScreenRect& frame : m_webPages->frames())
        shown.push_back(frame);
    // The numbers come from the page, so rectangles with NaN or infinite values, or with no area,
    // are left out.
    for (const ScreenRect& rect : shown) {
        if (std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width)
            && std::isfinite(rect.height) && !rect.isEmpty())
            region.push_back(rect);
    }
    m_window->setInputRegion(region);
}

// The page is drawn only as far right and down as its widgets reach, with room for their shadows; each
// frame the compositor redraws the whole view. A widget being moved or resized may go anywhere, so the
// page is drawn whole until the gesture ends, and before its first layout.
// The page lays its widgets out over the whole frame, however much of it is drawn.
void DesktopWindowController::sendPageSize()
{
    // A size skipped here is not lost: ready() sends the frame as it is by then.
    if (!isReady())
        return;
    ScreenRect frame = m_window->frame();
    call("window.zembrio.setPageSize(size)",
        { { "size", { { "width", frame.width }, { "height", frame.height } } } });
}

// Finds the farthest right and bottom edges among the widgets and dock tabs, then turns each into
// a size with reach(). The window is told only when the result differs from the last one sent.
void DesktopWindowController::updateDrawnSize()
{
    if (m_closed)
        return;
    ScreenRect frame = m_window->frame();
    double width = frame.width;
    double height = frame.height;
    if (m_layoutReported && !m_gesture) {
        width = 0;
        height = 0;
        for (const auto* rects : { &m_rects, &m_dockTabs }) {
            for (const ScreenRect& rect : *rects) {
                // One infinite edge would otherwise stretch the drawn size to the whole frame.
                if (!std::isfinite(rect.maxX()) || !std::isfinite(rect.maxY()) || rect.isEmpty())
                    continue;
                width = std::max(width, rect.maxX());
                height = std::max(height, rect.maxY());
            }
        }
        // Whole steps, so that a widget growing a little does not resize the view each time.
        auto reach = [](double extent, double limit) {
            // If the margin were 40 and the step 100, an extent of 510 would give 550, rounded up
            // to 600; a frame of 580 would then cap it at 580.
            double stepped = std::ceil((extent + drawnMargin) / drawnStep) * drawnStep;
            // The upper bound is raised to at least one step because std::clamp is undefined when
            // its bounds are reversed, as they would be for a frame smaller than a step.
            return std::clamp(stepped, drawnStep, std::max(limit, drawnStep));
        };
        width = reach(width, frame.width);
        height = reach(height, frame.height);
    }
    std::pair<double, double> size { width, height };
    if (m_drawnSize == size)
        return;
    m_drawnSize = size;
    m_window->setDrawnSize(width, height);
}

void DesktopWindowController::setDragEnabled(bool enabled)
{
    if (enabled == m_dragEnabled)
        return;
    // Remembered as well as sent, since ready() passes it to a newly loaded page.
    m_dragEnabled = enabled;
    call("window.zembrio.setDragEnabled(enabled)", { { "enabled", enabled } });
}

void DesktopWindowController::setPaused(bool paused)
{
    // Kept so that a page loaded during a pause is paused again by ready().
    m_paused = paused;
    call("window.zembrio.setPaused(paused)", { { "paused", paused } });
}

void DesktopWindowController::setLowPower(bool lowPower)
{
    // Not remembered here: ready() asks the session for the current state instead.
    call("window.zembrio.setLowPower(value)", { { "value", lowPower } });
}

void DesktopWindowController::setWallpaperTint(const std::optional<std::string>& tint)
{
    if (tint == m_wallpaperTint)
        return;
    // Kept for ready(). Losing the tint is sent as null, so that a page already showing one is
    // told to drop it.
    m_wallpaperTint = tint;
    call("window.zembrio.setWallpaperTint(color)", { { "color", tint ? Json(*tint) : Json(nullptr) } });
}

void DesktopWindowController::refresh(const std::optional<std::vector<std::string>>& ids)
{
    // The live web pages are a layer of their own, so they are reloaded apart from the call to the
    // widget page.
    m_webPages->reload(ids);
    call("window.zembrio.refresh(ids)", { { "ids", idList(ids) } });
}

// An empty set does nothing, a set of ids reloads those widgets within a ready page, and no set
// loads the whole page afresh. A page stopped after repeated hangs is loaded whole in either of
// the last two cases.
void DesktopWindowController::reload(const std::optional<std::set<std::string>>& ids)
{
    if (ids && ids->empty())
        return;
    bool runsAgain = false;
    if (ids) {
        // The erase stands before the "or" so that it runs for each id, even once runsAgain is
        // true.
        for (const std::string& id : *ids)
            runsAgain = m_stoppedWidgets.erase(id) > 0 || runsAgain;
    }
    // Nothing is running that could reload single widgets. Clearing the hang times gives the page
    // its full number of reloads again.
    if (m_pageStopped) {
        m_pageStopped = false;
        m_unnamedHangReloads.clear();
        loadPage();
        return;
    }
    // When the page becomes ready, it is sent the widgets without the stop marks erased above.
    if (!isReady())
        return;
    if (ids) {
        // Pushed before the reload call, so that the entries have lost their "stopped" mark when
        // the page runs the widgets again.
        if (runsAgain)
            pushWidgets();
        call("window.zembrio.reload(ids)",
            { { "ids", Json(std::vector<std::string>(ids->begin(), ids->end())) } });
        return;
    }
    // Calls are held off from the outgoing page first; the backdrops and web pages belonged to its
    // layout and come back with the new page's messages.
    m_calls.markNotReady();
    m_glass->update({});
    m_webPages->update({});
    loadPage();
}

void DesktopWindowController::resetPosition(const std::string& copyID)
{
    call("window.zembrio.resetPosition(id)", { { "id", copyID } });
}

// Reports a number through done: the page's whole-number answer, or 0 when the call failed, the
// answer is not a number or the page could not be asked.
void DesktopWindowController::arrange(const std::string& mode, const std::string& anchor,
    const std::vector<ScreenRect>& avoid, std::function<void(int)> done)
{
    Json rects = Json::array();
    for (const ScreenRect& rect : avoid)
        rects.push_back(
            { { "x", rect.x }, { "y", rect.y }, { "width", rect.width }, { "height", rect.height } });
    // A failure is the page's own business and is not logged.
    bool asked = m_calls.call("return await window.zembrio.arrange(mode, anchor, avoid)",
        { { "mode", mode }, { "anchor", anchor }, { "avoid", std::move(rects) } },
        [done](Result<Json> answer) {
            if (done)
                done(answer ? wholeNumber(*answer) : 0);
        });
    // Without this, a caller that counts the answers still due would wait for a page that was
    // never asked.
    if (!asked && done)
        done(0);
}

void DesktopWindowController::animateNextLayout()
{
    call("window.zembrio.animateNextLayout()");
}

void DesktopWindowController::setStaged(Staged staged, Animated animated)
{
    // Staging changes the opacity alone; the page is not told that it is hidden and keeps its
    // subscriptions.
    double opacity = staged == Staged::Yes ? 0 : 1;
    m_window->setOpacity(opacity, animated);
}

void DesktopWindowController::updateFrame(const DesktopScreen& screen)
{
    // The frame must change first, because both calls below read it back from the window.
    m_window->setFrame(screen.widgetFrame);
    sendPageSize();
    updateDrawnSize();
}

// Screen to window coordinates: with the frame at (1920, 0), the point (2000, 50) becomes (80,
// 50).
ScreenPoint DesktopWindowController::windowPoint(ScreenPoint point) const
{
    ScreenRect frame = m_window->frame();
    return { point.x - frame.x, point.y - frame.y };
}

void DesktopWindowController::webPointerMoved(ScreenPoint point)
{
    // The frame is in screen coordinates, so it is tested with the point before conversion.
    if (m_closed || !m_window->frame().contains(point))
        return;
    ScreenPoint local = windowPoint(point);
    for (const ScreenRect& frame : m_webPages->frames()) {
        if (!frame.grownBy(webPageMargin).contains(local))
            continue;
        // Asked only once the pointer is near a web page. A window above hides the pointer from
        // the page, and the search ends at the first frame that is near, so overlapping pages give
        // a single report.
        if (m_stack.isCovered(point, m_window->windowID()))
            return;
        m_webPages->pointerMoved(local);
        return;
    }
}

void DesktopWindowController::bindToDesktopSpaces()
{
    // Without workspaces to bind to, the window stays where every desktop window is made: sticky, on every
    // workspace.
    if (DesktopSpaces::bind(m_window->windowID(), m_displayID))
        return;
}

// Can be called more than once; the destructor calls it too.
void DesktopWindowController::close()
{
    if (m_closed)
        return;
    // Set first, so that handlers reached while the parts below are taken down return at once.
    m_closed = true;
    m_hub.removeClient(*m_delegate);
    m_bridge.setDelegate({});
    m_stackObserver.reset();
    m_hideTimer.cancel();
    m_firstCoverCheck.cancel();
    m_responsivenessCheck.cancel();
    m_hangTimer.cancel();
    m_calls.markNotReady();
    m_glass->close();
    m_webPages->update({});
    // Closed last, after the glass and web pages that were made for this window.
    m_window->close();
}

void DesktopWindowController::receive(PageMessage message)
{
    if (m_closed)
        return;
    m_bridge.handle(std::move(message));
}

// Updates the controller's own state first and then hands the message on, whatever its kind, so
// that the receiver of m_onMessage sees the new state.
void DesktopWindowController::bridge(const BridgeMessage& message)
{
    if (m_closed)
        return;
    if (const auto* rects = message.as<BridgeMessage::Rects>()) {
        m_rects.clear();
        for (const PageRect& rect : rects->rects)
            m_rects.push_back(rect.inWindow());
        // Must be set before updateDrawnSize(), which otherwise keeps drawing the whole frame.
        m_layoutReported = true;
        updateInputRegion();
        updateDrawnSize();
    } else if (const auto* tabs = message.as<BridgeMessage::DockTabs>()) {
        m_dockTabs.clear();
        for (const PageRect& rect : tabs->rects)
            m_dockTabs.push_back(rect.inWindow());
        updateDrawnSize();
    } else if (const auto* dragging = message.as<BridgeMessage::Dragging>()) {
        // A starting gesture widens the drawn area to the whole frame; its end shrinks it to the
        // rectangles last reported.
        m_gesture = dragging->active;
        updateDrawnSize();
    } else if (const auto* subscriptions = message.as<BridgeMessage::SystemSubscriptions>()) {
        // Remembered even while the window is hidden; setVisible(true) subscribes to them later.
        m_requestedSources = subscriptions->sources;
        if (m_visible)
            setSubscriptions(m_requestedSources);
    } else if (const auto* glass = message.as<BridgeMessage::Glass>()) {
        m_glass->update(glass->items);
    } else if (const auto* webViews = message.as<BridgeMessage::WebViews>()) {
        m_webPages->update(webViews->items);
        // Follows the update because the region includes the frames of the web pages shown.
        updateInputRegion();
    } else if (const auto* running = message.as<BridgeMessage::Running>()) {
        // The name is kept only when it belongs to a placed widget; otherwise none is set, and a
        // hang is then treated as unnamed.
        m_runningWidget.reset();
        for (const WidgetPlacement& placement : m_placements) {
            if (placement.widget().id == running->widget)
                m_runningWidget = running->widget;
        }
    } else if (message.as<BridgeMessage::Ready>()) {
        ready();
    }
    if (m_onMessage)
        m_onMessage(*this, message);
}

// Gives a newly loaded page the whole state the controller holds, since nothing from the page
// before it remains. This runs after every load, including those that follow a crash or a hang.
void DesktopWindowController::ready()
{
    // Must come first: sendPageSize() does nothing while the page is not ready.
    m_calls.markReady();
    // The sources were those of the previous page; the new one asks for its own.
    m_requestedSources.clear();
    setSubscriptions({});
    sendPageSize();
    call("window.zembrio.setDragEnabled(enabled)", { { "enabled", m_dragEnabled } });
    call("window.zembrio.setRoots(roots)", WidgetPageWindow::roots(m_store));
    pushWidgets();
    // From here on, values are sent only when they are set, so the page has to start out visible,
    // at normal power, untinted and running.
    if (!m_visible)
        call("window.zembrio.setHidden(hidden)", { { "hidden", true } });
    if (m_session.isLowPowerModeEnabled())
        call("window.zembrio.setLowPower(value)", { { "value", true } });
    if (m_wallpaperTint)
        call("window.zembrio.setWallpaperTint(color)", { { "color", *m_wallpaperTint } });
    if (m_paused)
        call("window.zembrio.setPaused(paused)", { { "paused", true } });
}

void DesktopWindowController::call(const std::string& script, const Json& arguments)
{
    // The callback captures only the script text, not the controller, so an answer that comes late
    // touches nothing that may be gone.
    m_calls.call(script, arguments, [script](Result<Json> result) {
        if (!result)
            logLine("runtime call failed: " + script + ": ", result.error());
    });
}

void DesktopWindowController::checkCover()
{
    if (m_closed)
        return;
    if (!m_stack.isFullyCovered(m_window->windowID())) {
        // Uncovering takes effect at once and calls off a pending hide, so a window covered for
        // less than hideDelay never goes hidden.
        m_hideTimer.cancel();
        setVisible(true);
        return;
    }
    // The stack changes often while the window stays covered: only the first covered check starts the wait.
    if (!m_visible || m_hideTimer.pending())
        return;
    m_hideTimer = m_queue.schedule(hideDelay, [this] { setVisible(false); });
}

void DesktopWindowController::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    // Hiding subscribes to nothing but leaves m_requestedSources alone, so showing the window
    // again restores what the page asked for.
    setSubscriptions(visible ? m_requestedSources : SystemHub::Subscriptions {});
    call("window.zembrio.setHidden(hidden)", { { "hidden", !visible } });
}

void DesktopWindowController::setSubscriptions(const SystemHub::Subscriptions& subscriptions)
{
    m_hub.setSubscriptions(subscriptions, m_delegate);
}

// Clears what was known about the previous page before loading. With m_layoutReported false, the
// window is drawn whole until the new page reports its rectangles.
void DesktopWindowController::loadPage()
{
    m_runningWidget.reset();
    m_layoutReported = false;
    m_gesture = false;
    updateDrawnSize();
    // A wait begun for the old page must not end the new one.
    m_hangTimer.cancel();
    m_calls.load(runtimeURL);
    // The check renews itself, so starting it while one is pending would leave two running. After
    // a stopped page the chain has ended, and this starts it again.
    if (!m_responsivenessCheck.pending())
        scheduleResponsivenessCheck();
}

// Reached when the web process goes away by itself and also after pageHung() ends it, so both
// recover by the same path.
void DesktopWindowController::processEnded()
{
    if (m_closed)
        return;
    m_calls.markNotReady();
    m_hangTimer.cancel();
    setSubscriptions({});
    // pageHung() sets m_pageStopped before it ends the process, which is what breaks the cycle of
    // reloads here.
    if (!m_pageStopped)
        loadPage();
}

// WebKit looks at its web process only on input and loads, so the page is also checked on a timer.
void DesktopWindowController::scheduleResponsivenessCheck()
{
    m_responsivenessCheck = m_queue.schedule(responsivenessCheckInterval, [this] {
        // Returning without scheduling ends the chain of checks.
        if (m_closed || m_pageStopped)
            return;
        scheduleResponsivenessCheck();
        m_window->page().checkResponsiveness();
    });
}

void DesktopWindowController::responsivenessChanged(PageResponsiveness responsiveness)
{
    if (m_closed || m_pageStopped)
        return;
    if (responsiveness == PageResponsiveness::Responsive) {
        // A page that answers again within the timeout is left running.
        m_hangTimer.cancel();
        return;
    }
    // Further unresponsive reports do not restart the wait, so the timeout counts from the first
    // one.
    if (!m_hangTimer.pending())
        m_hangTimer = m_queue.schedule(hangTimeout, [this] { pageHung(); });
}

// A widget whose code never returns stops every widget of the page. The page names the widget it is about
// to run; that one is paused and the others come back with the reloaded page. Without a name, reloading
// could go on for ever, so it is limited.
void DesktopWindowController::pageHung()
{
    if (m_closed)
        return;
    // Taken and cleared together, so the same name cannot be blamed for a later hang.
    std::optional<std::string> culprit = std::exchange(m_runningWidget, std::nullopt);
    if (culprit) {
        // Once the page is loaded again, pushWidgets() sends this widget marked as stopped.
        m_stoppedWidgets.insert(*culprit);
    } else {
        double now = m_queue.now();
        // Keeps the reloads of the last 60 seconds: with reloads at 10 and 30, a hang at 75 drops
        // the first, 65 seconds old, and keeps the second, 45 seconds old.
        while (!m_unnamedHangReloads.empty() && now - m_unnamedHangReloads.front() >= 60)
            m_unnamedHangReloads.pop_front();
        // The list holds reloads already granted, so the hang after the last permitted one stops
        // the page; hence the "+ 1" in the log line.
        if (m_unnamedHangReloads.size() >= unnamedHangReloadLimit) {
            m_pageStopped = true;
            logLine("[" + m_displayID + "] ",
                "the widget page stopped responding " + std::to_string(unnamedHangReloadLimit + 1)
                    + " times in a minute and stays paused until a widget file changes.");
        } else {
            m_unnamedHangReloads.push_back(now);
        }
    }
    // Keeps further calls from going to a page that cannot answer them.
    m_calls.markNotReady();
    m_rects.clear();
    updateInputRegion();
    m_glass->update({});
    m_webPages->update({});
    // The process-ended handler follows and loads the page again, unless it stays stopped.
    m_window->page().terminateProcess();
}

std::optional<std::string> DesktopWindowController::widgetNameOf(const std::string& copyID) const
{
    return soleWidgetName(m_store, m_placements, copyID);
}

std::vector<std::string> DesktopWindowController::shownCopies() const
{
    return copyIDs(m_placements);
}

} // namespace zembrio

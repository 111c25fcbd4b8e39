// The menu-bar popover's page: its ready sequence, the one entry it hands the runtime page, the measuring
// that sizes the popover, its visibility and its messages.
#include "Desktop/WidgetPanel.h"

#include "Desktop/PageCopyChanges.h"
#include "Desktop/WidgetPageWindow.h"
#include "Support/Log.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zembrio {

// Shows one widget copy in a popover page and fits the popover around it. Page messages pass from
// the window through receive() to the bridge handler, and the delegate brings them back to
// bridge(), which picks the action. Once the page is ready the placement is pushed; its reports
// then lead to fit(), whose answer may shift the offset, push again and emit a new size. After
// close() sets m_closed, the entry points return early.
const char* WidgetPanel::measuringScript()
{
    // An element no more than 1 point wide or high is measured by its children instead: the result
    // is the box around them, without the empty ones. Children spanning 0 to 50 and 40 to 120
    // across give a width of 120. With no child to measure the answer is null.
    return R"js(const element = document.getElementById(id);
if (!element)
    return null;
const box = element.getBoundingClientRect();
if (box.width > 1 && box.height > 1)
    return [box.left, box.top, box.width, box.height];
let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
for (const child of element.children) {
    const rect = child.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0)
        continue;
    left = Math.min(left, rect.left);
    top = Math.min(top, rect.top);
    right = Math.max(right, rect.right);
    bottom = Math.max(bottom, rect.bottom);
}
if (right > left)
    return [left, top, right - left, bottom - top];
return null;)js";
}

// A widget measured at x 14.4 gets round(10 - 14.4) = -4 and lands at 10.4. The next correction
// rounds to zero, so the fitting settles instead of chasing fractions.
WidgetOffset WidgetPanel::correction(const ScreenRect& measured)
{
    return { std::round(margin - measured.x), std::round(margin - measured.y) };
}

// Rounding up keeps a fractional edge inside: a width of 200.3 asks for 221, and one of 1200 is
// capped at 1000.
PanelSize WidgetPanel::wantedSize(const ScreenRect& measured)
{
    return { std::min(std::ceil(measured.width + 2 * margin), maximumSize.width),
        std::min(std::ceil(measured.height + 2 * margin), maximumSize.height) };
}

// Member order matters here: m_calls is built from the page of m_window, so the window must be
// declared first. Loading starts last, when the bridge already has its delegate.
WidgetPanel::WidgetPanel(WidgetStore& store, Services services)
    : m_store(store)
    , m_hub(services.bridge.hub)
    , m_delegate(std::make_shared<PageDelegate>(this))
    , m_bridge(services.bridge)
    , m_window(services.popovers.makePopover(WidgetPageWindow::handlers(
          store, services.runtimeFolder, std::move(services.pictures), services.bridge.workspace,
          [this](PageMessage message) { receive(std::move(message)); }, [this] { processEnded(); })))
    , m_calls(m_window->page())
{
    m_webPages = WidgetPageWindow::webPages(services.makeWebPages, *m_window);
    // The popover offers no context menu over its live web pages.
    m_webPages->setMenuProvider([](const std::string&) { return std::shared_ptr<PopupMenu>(); });
    m_bridge.setDelegate(m_delegate);
    m_calls.load(WidgetPageWindow::runtimeURL);
}

WidgetPanel::~WidgetPanel()
{
    // Measurement answers may still be under way, and revoking the handles makes them find no
    // panel. The delegate is shared, so it may outlive the panel and must lose its owner pointer.
    m_weakFactory.revokeAll();
    close();
    m_delegate->owner = nullptr;
}

void WidgetPanel::close()
{
    if (m_closed)
        return;
    // Set before the teardown, so that a callback arriving during it stops at its own check.
    m_closed = true;
    m_webPages->update({});
    m_hub.removeClient(*m_delegate);
    m_bridge.setDelegate({});
    m_calls.markNotReady();
    m_window->close();
}

void WidgetPanel::setPlacement(const WidgetPlacement& placement)
{
    if (m_closed || (m_placement && *m_placement == placement))
        return;
    // Stored before the hub is told, because shownCopies() and widgetNameOf() answer from
    // m_placement.
    m_placement = placement;
    m_hub.copiesChanged(*m_delegate);
    pushWidget();
}

void WidgetPanel::setVisible(bool visible)
{
    if (m_closed || visible == m_visible)
        return;
    m_visible = visible;
    // A hidden popover costs no data sampling.
    setSubscriptions(visible ? m_requestedSources : SystemHub::Subscriptions {});
    call("window.zembrio.setHidden(hidden)", { { "hidden", !visible } });
    if (visible) {
        call("window.zembrio.refresh(ids)", { { "ids", nullptr } });
        fit();
    }
}

void WidgetPanel::pushWidget()
{
    if (!m_placement)
        return;
    Json entry = m_placement->entry();
    // The panel's own offset replaces whatever offset the placement carried.
    entry["offset"] = { { "x", m_offset.x }, { "y", m_offset.y } };
    // Counting the push makes measurements already under way stale: one asked for at 3 is dropped
    // once the count is 4.
    ++m_pushes;
    call("window.zembrio.setWidgets(widgets)", { { "widgets", Json::array({ std::move(entry) }) } });
}

void WidgetPanel::fit()
{
    if (m_closed || !m_calls.isReady() || !m_placement)
        return;
    // A measurement asked for before the latest push shows the widget where it was: correcting by it again
    // would move it twice. The page reports new rectangles once it has drawn the push, and is measured then.
    m_calls.call(measuringScript(), { { "id", m_placement->copy.id } },
        [self = m_weakFactory.handle(), pushes = m_pushes](Result<Json> answer) {
            auto* panel = self.get();
            if (!panel || !answer || pushes != panel->m_pushes)
                return;
            panel->measured(*answer);
        });
}

void WidgetPanel::measured(const Json& answer)
{
    // The script's null for a missing or empty element ends here, leaving offset and size as they
    // were.
    if (m_closed || !answer.is_array() || answer.size() != 4)
        return;
    double numbers[4];
    for (std::size_t i = 0; i < 4; ++i) {
        if (!answer[i].is_number())
            return;
        numbers[i] = answer[i].get<double>();
        if (!std::isfinite(numbers[i]))
            return;
    }
    ScreenRect measured { numbers[0], numbers[1], numbers[2], numbers[3] };
    // The rectangle already includes the current offset, so the move is added to it: an offset of
    // 0 measured at x 25 becomes -15. The size below needs just width and height, so the same
    // measurement still serves after the move.
    WidgetOffset move = correction(measured);
    if (move.x != 0 || move.y != 0) {
        m_offset.x += move.x;
        m_offset.y += move.y;
        pushWidget();
    }
    PanelSize wanted = wantedSize(measured);
    if (wanted == m_contentSize)
        return;
    // Stored before the signal, so a listener that reads contentSize() gets the new size.
    m_contentSize = wanted;
    contentSizeChanged.emit(wanted);
}

void WidgetPanel::receive(PageMessage message)
{
    if (m_closed)
        return;
    m_bridge.handle(std::move(message));
}

void WidgetPanel::bridge(const BridgeMessage& message)
{
    if (m_closed)
        return;
    if (message.as<BridgeMessage::Ready>()) {
        ready();
    } else if (message.as<BridgeMessage::Rects>() || message.as<BridgeMessage::Status>()) {
        fit();
    } else if (const auto* resized = message.as<BridgeMessage::Resized>()) {
        this->resized(*resized);
    } else if (const auto* subscriptions = message.as<BridgeMessage::SystemSubscriptions>()) {
        // Remembered even while hidden; setVisible(true) then applies the latest request.
        m_requestedSources = subscriptions->sources;
        if (m_visible)
            setSubscriptions(m_requestedSources);
    } else if (const auto* webViews = message.as<BridgeMessage::WebViews>()) {
        m_webPages->update(webViews->items);
    }
    // Moves, drags, context menus and stack choices do nothing in the popover.
}

void WidgetPanel::ready()
{
    // This runs for the first load and for each reload after the web process ended. The old page's
    // subscriptions are dropped, and the new page has to ask for its own.
    m_calls.markReady();
    m_requestedSources.clear();
    setSubscriptions({});
    call("window.zembrio.setDragEnabled(enabled)", { { "enabled", false } });
    call("window.zembrio.setRoots(roots)", WidgetPageWindow::roots(m_store));
    pushWidget();
    if (!m_visible)
        call("window.zembrio.setHidden(hidden)", { { "hidden", true } });
    fit();
}

// Only the copy this panel shows, and only with finite numbers.
void WidgetPanel::resized(const BridgeMessage::Resized& resized)
{
    if (!m_placement || resized.id != m_placement->copy.id || !PageCopyChanges::isFinite(resized))
        return;
    // The change goes to the store alone; m_placement keeps its old size until setPlacement()
    // brings a new one.
    m_store.updatePrefs(
        resized.id, [&](WidgetPrefs& prefs) { PageCopyChanges::applyResize(resized, prefs); });
}

// Every script is fixed text; the arguments, which hold the copy's settings and secrets, are never logged.
void WidgetPanel::call(const std::string& script, const Json& arguments)
{
    // The callback holds a copy of the script text and not the panel, so a late answer needs no
    // live panel.
    m_calls.call(script, arguments, [script](Result<Json> answer) {
        if (!answer)
            logLine("menu bar runtime call failed: ", script + ": " + answer.error());
    });
}

void WidgetPanel::processEnded()
{
    if (m_closed)
        return;
    // The page counts as not ready until its next ready message, which pushes the widget again
    // with the offset kept from before.
    m_calls.markNotReady();
    setSubscriptions({});
    m_calls.load(WidgetPageWindow::runtimeURL);
}

void WidgetPanel::setSubscriptions(const SystemHub::Subscriptions& subscriptions)
{
    m_hub.setSubscriptions(subscriptions, m_delegate);
}

std::optional<std::string> WidgetPanel::widgetNameOf(const std::string& copyID) const
{
    if (!m_placement || m_placement->copy.id != copyID)
        return std::nullopt;
    return m_store.displayName(m_placement->widget());
}

std::vector<std::string> WidgetPanel::shownCopies() const
{
    if (!m_placement)
        return {};
    return { m_placement->copy.id };
}

} // namespace zembrio

// The notch page: its ready sequence, the entries it hands the runtime page, the measuring, fitting and
// centring of each copy, its visibility and its messages.
#include "Desktop/NotchPage.h"

#include "Desktop/PageCopyChanges.h"
#include "Desktop/WidgetPageWindow.h"
#include "Support/Log.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zembrio {

// Gives left, top, width and height as drawn, then the layout width and height, or null when
// nothing can be measured. The drawn box includes the scale applied to the widget, the offset
// sizes do not, so the last two give the natural size at any scale. An element whose own box is 1
// pixel or less either way, as when its children are positioned absolutely, is measured by the
// union of its visible children.
const char* NotchPage::measuringScript()
{
    return R"js(const element = document.getElementById(id);
if (!element)
    return null;
const box = element.getBoundingClientRect();
if (box.width > 1 && box.height > 1)
    return [box.left, box.top, box.width, box.height, element.offsetWidth, element.offsetHeight];
let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
let layoutLeft = Infinity, layoutTop = Infinity, layoutRight = -Infinity, layoutBottom = -Infinity;
for (const child of element.children) {
    const rect = child.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0)
        continue;
    left = Math.min(left, rect.left);
    top = Math.min(top, rect.top);
    right = Math.max(right, rect.right);
    bottom = Math.max(bottom, rect.bottom);
    layoutLeft = Math.min(layoutLeft, child.offsetLeft);
    layoutTop = Math.min(layoutTop, child.offsetTop);
    layoutRight = Math.max(layoutRight, child.offsetLeft + child.offsetWidth);
    layoutBottom = Math.max(layoutBottom, child.offsetTop + child.offsetHeight);
}
if (right > left)
    return [left, top, right - left, bottom - top, layoutRight - layoutLeft, layoutBottom - layoutTop];
return null;)js";
}

double NotchPage::fitScale(NotchExtent natural, NotchExtent frame)
{
    if (!(natural.width > 0) || !(natural.height > 0))
        return 1;
    double scale
        = std::min((frame.width - 2 * margin) / natural.width, (frame.height - 2 * margin) / natural.height);
    if (!std::isfinite(scale))
        return 1;
    if (scale > 2)
        return 2;
    return std::round(std::max(scale, 0.2) * 100) / 100;
}

// A widget off by half a point either way counts as centred: rounding that half away from zero would move it
// back and forth between the two points beside the centre for ever.
WidgetOffset NotchPage::centring(const ScreenRect& rendered, const ScreenRect& frame)
{
    auto step = [](double difference) { return std::fabs(difference) <= 0.5 ? 0.0 : std::round(difference); };
    // The result is the step still to go, not a place. In a frame at x = 100 and 200 wide, a
    // widget drawn at 110 and 150 wide belongs at 125, so x is 15.
    return { step(frame.x + (frame.width - rendered.width) * 0.5 - rendered.x),
        step(frame.y + (frame.height - rendered.height) * 0.5 - rendered.y) };
}

NotchPage::NotchPage(NotchIsland& island, WidgetStore& store, Services services)
    : m_store(store)
    , m_hub(services.bridge.hub)
    , m_delegate(std::make_shared<PageDelegate>(this))
    , m_bridge(services.bridge)
    , m_view(island.makePageView(WidgetPageWindow::handlers(
          store, services.runtimeFolder, std::move(services.pictures), services.bridge.workspace,
          [this](PageMessage message) { receive(std::move(message)); }, [this] { processEnded(); })))
    , m_calls(m_view->page())
{
    m_webPages = WidgetPageWindow::webPages(services.makeWebPages, *m_view);
    m_webPages->setMenuProvider([](const std::string&) { return std::shared_ptr<PopupMenu>(); });
    // The delegate is in place before loading starts, so the page's first message already has a
    // receiver.
    m_bridge.setDelegate(m_delegate);
    m_calls.load(WidgetPageWindow::runtimeURL);
}

NotchPage::~NotchPage()
{
    // Answers to measurements still under way find no page after this. The delegate lets go of its
    // owner last, after close() has detached it from the hub and the bridge.
    m_weakFactory.revokeAll();
    close();
    m_delegate->owner = nullptr;
}

void NotchPage::close()
{
    // The layer closes the page itself before dropping it, and the destructor closes it again, so
    // the second call must do nothing. The flag is set first so that messages arriving during the
    // teardown are turned away.
    if (m_closed)
        return;
    m_closed = true;
    m_webPages->update({});
    m_hub.removeClient(*m_delegate);
    m_bridge.setDelegate({});
    m_calls.markNotReady();
    m_view->close();
}

// None means either that the copy is not shown or that it has not been measured yet; the layer
// treats both as a size still to come.
std::optional<NotchExtent> NotchPage::naturalSize(const std::string& copyID) const
{
    auto found = m_slots.find(copyID);
    if (found == m_slots.end())
        return std::nullopt;
    return found->second.natural;
}

std::optional<double> NotchPage::fitScale(const std::string& copyID) const
{
    auto found = m_slots.find(copyID);
    return found == m_slots.end() ? std::nullopt : std::optional<double>(found->second.fitScale);
}

std::optional<WidgetOffset> NotchPage::offset(const std::string& copyID) const
{
    auto found = m_slots.find(copyID);
    return found == m_slots.end() ? std::nullopt : std::optional<WidgetOffset>(found->second.offset);
}

void NotchPage::setWidgets(std::vector<Entry> entries)
{
    if (m_closed)
        return;
    std::vector<std::string> order;
    std::map<std::string, Slot> slots;
    std::map<std::string, ScreenRect> frames;
    bool placementsChanged = false;
    for (Entry& entry : entries) {
        const std::string id = entry.placement.copy.id;
        if (slots.count(id))
            continue; // a copy is shown once
        order.push_back(id);
        frames[id] = entry.frame;
        Slot slot { std::move(entry.placement), entry.frame, {}, 1, false, std::nullopt, 0 };
        if (auto found = m_slots.find(id); found != m_slots.end()) {
            const Slot& old = found->second;
            // What was learned by measuring is carried over, so an update that changes nothing
            // about a copy does not make it jump or be measured from scratch.
            slot.offset = old.offset;
            slot.fitScale = old.fitScale;
            slot.resizable = old.resizable;
            slot.natural = old.natural;
            slot.corrections = old.corrections;
            // The old scale was fitted to the old size, so fitting starts again from 1. A frame
            // that only moved keeps its scale.
            if (old.frame.width != slot.frame.width || old.frame.height != slot.frame.height)
                slot.fitScale = 1;
            bool placementChanged = !(old.placement == slot.placement);
            placementsChanged = placementsChanged || placementChanged;
            // A new frame or placement earns the copy a fresh round of corrections.
            if (placementChanged || !(old.frame == slot.frame))
                slot.corrections = 0;
        } else {
            placementsChanged = true;
        }
        slots.emplace(id, std::move(slot));
    }
    std::map<std::string, ScreenRect> current;
    for (const auto& [id, slot] : m_slots)
        current[id] = slot.frame;
    // The layer calls this at every layout, including each step of a drag and each music push, so
    // an unchanged set stops here. The maps are sorted by identifier and cannot show a new order,
    // which is why the order is compared separately.
    if (frames == current && order == m_order && !placementsChanged)
        return;
    m_slots = std::move(slots);
    m_order = std::move(order);
    m_hub.copiesChanged(*m_delegate);
    push();
    fitAll();
}

void NotchPage::push()
{
    // Nothing is lost by returning early: ready() pushes the whole set once the page can take it.
    if (!m_calls.isReady())
        return;
    Json widgets = Json::array();
    for (const std::string& id : m_order) {
        auto found = m_slots.find(id);
        if (found == m_slots.end())
            continue;
        const Slot& slot = found->second;
        Json entry = slot.placement.entry();
        // The copy's own values for these do not apply in the island, where the scale, offset and
        // size come from the slot.
        entry.erase("colors");
        entry.erase("scaleY");
        entry.erase("size");
        entry.erase("stack");
        entry["theme"] = "notch";
        entry["scale"] = slot.fitScale;
        entry["offset"] = { { "x", slot.offset.x }, { "y", slot.offset.y } };
        // A resizable widget is told the space it has and lays itself out in it, instead of being
        // scaled. The size is the frame less a margin on each side, and at least 1 so that a tiny
        // frame never gives zero or less.
        if (slot.resizable) {
            entry["size"] = { { "width", std::max(1.0, slot.frame.width - 2 * margin) },
                { "height", std::max(1.0, slot.frame.height - 2 * margin) } };
        }
        widgets.push_back(std::move(entry));
    }
    call("window.zembrio.setWidgets(widgets)", { { "widgets", std::move(widgets) } });
}

void NotchPage::fitAll()
{
    // The loop runs over a copy, so it stays valid even if a measurement leads to a new m_order.
    std::vector<std::string> order = m_order;
    for (const std::string& id : order)
        fit(id);
}

void NotchPage::fit(const std::string& copyID)
{
    if (m_closed || !m_calls.isReady() || !m_slots.count(copyID))
        return;
    m_calls.call(measuringScript(), { { "id", copyID } },
        [self = m_weakFactory.handle(), copyID](Result<Json> answer) {
            auto* page = self.get();
            if (!page || !answer)
                return;
            page->measured(copyID, *answer);
        });
}

void NotchPage::measured(const std::string& copyID, const Json& answer)
{
    // The script's null, for an element that is not there or has no size, ends here too. The
    // answer comes from a page, so its length and each number are checked before use.
    if (m_closed || !answer.is_array() || answer.size() < 4 || answer.size() > 16)
        return;
    std::vector<double> numbers;
    for (const Json& value : answer) {
        if (!value.is_number())
            return;
        double number = value.get<double>();
        if (!std::isfinite(number))
            return;
        numbers.push_back(number);
    }
    auto found = m_slots.find(copyID);
    if (found == m_slots.end())
        return;
    Slot& slot = found->second;
    ScreenRect rendered { numbers[0], numbers[1], numbers[2], numbers[3] };
    std::optional<NotchExtent> layout;
    if (numbers.size() >= 6 && numbers[4] > 1 && numbers[5] > 1)
        layout = NotchExtent { numbers[4], numbers[5] };
    if (layout && !slot.natural) {
        slot.natural = layout;
        // The layer's handler packs and lays out, which can replace every slot through
        // setWidgets(). The slot reference is therefore dead after the emit, and the copy is
        // looked up again; the handle covers a page destroyed meanwhile.
        auto self = m_weakFactory.handle();
        naturalSizeKnown.emit(copyID);
        if (!self.get())
            return;
        found = m_slots.find(copyID);
        if (found == m_slots.end())
            return;
    }
    Slot& current = found->second;
    // Scaling and centring change what is measured next, so a widget that reacts to them could be
    // corrected without end. The count stops that until setWidgets() sees a new frame or
    // placement.
    if (current.corrections >= correctionLimit)
        return;
    if (!current.resizable && rendered.width > 1 && rendered.height > 1) {
        // Without a layout size the drawn one is divided by the scale in force: 300 wide at 1.5
        // means 200 naturally.
        NotchExtent natural = layout
            ? *layout
            : NotchExtent { rendered.width / current.fitScale, rendered.height / current.fitScale };
        double scale = fitScale(natural, { current.frame.width, current.frame.height });
        if (std::fabs(scale - current.fitScale) > 0.01) {
            current.fitScale = scale;
            current.corrections += 1;
            // A new scale also changes where the widget is drawn, so it is measured again and
            // centred only once the scale has settled.
            push();
            fit(copyID);
            return;
        }
    }
    WidgetOffset correction = centring(rendered, current.frame);
    if (correction.x == 0 && correction.y == 0)
        return;
    // The measured box already includes the current offset, so the correction is added to it: an
    // offset of 10 and a correction of 15 give 25.
    current.offset.x += correction.x;
    current.offset.y += correction.y;
    current.corrections += 1;
    push();
}

void NotchPage::setVisible(bool visible)
{
    if (m_closed || visible == m_visible)
        return;
    m_visible = visible;
    // A hidden page receives no system data, but the sources it asked for stay in
    // m_requestedSources and are subscribed again when it is shown.
    setSubscriptions(visible ? m_requestedSources : SystemHub::Subscriptions {});
    call("window.zembrio.setHidden(hidden)", { { "hidden", !visible } });
    if (visible) {
        call("window.zembrio.refresh(ids)", { { "ids", nullptr } });
        fitAll();
    }
}

void NotchPage::receive(PageMessage message)
{
    if (m_closed)
        return;
    m_bridge.handle(std::move(message));
}

void NotchPage::bridge(const BridgeMessage& message)
{
    if (m_closed)
        return;
    if (message.as<BridgeMessage::Ready>()) {
        ready();
    } else if (message.as<BridgeMessage::Rects>()) {
        fitAll();
    } else if (const auto* status = message.as<BridgeMessage::Status>()) {
        this->status(*status);
    } else if (const auto* resized = message.as<BridgeMessage::Resized>()) {
        this->resized(*resized);
    } else if (const auto* subscriptions = message.as<BridgeMessage::SystemSubscriptions>()) {
        // The wish is remembered even while hidden and takes effect in setVisible().
        m_requestedSources = subscriptions->sources;
        if (m_visible)
            setSubscriptions(m_requestedSources);
    } else if (const auto* webViews = message.as<BridgeMessage::WebViews>()) {
        m_webPages->update(webViews->items);
    }
    // Moves, drags, context menus and stack choices do nothing in the island.
}

void NotchPage::ready()
{
    // Marked first, because push() and fit() do nothing before it. This runs after every load,
    // including the one after the page's process ended, so the old sources are forgotten and the
    // whole state is sent again.
    m_calls.markReady();
    m_requestedSources.clear();
    setSubscriptions({});
    call("window.zembrio.setDragEnabled(enabled)", { { "enabled", false } });
    call("window.zembrio.setRoots(roots)", WidgetPageWindow::roots(m_store));
    push();
    if (!m_visible)
        call("window.zembrio.setHidden(hidden)", { { "hidden", true } });
    fitAll();
}

void NotchPage::status(const BridgeMessage::Status& status)
{
    fit(status.id);
    auto found = m_slots.find(status.id);
    if (!status.resizable || found == m_slots.end() || found->second.resizable)
        return;
    // From the first report of being resizable the copy is given a size instead of a scale, so the
    // fitted scale goes back to 1. The slot does not turn back later, and setWidgets() carries the
    // flag over.
    found->second.resizable = true;
    found->second.fitScale = 1;
    push();
}

// Only a copy this page shows, and only with numbers a widget can be drawn at.
void NotchPage::resized(const BridgeMessage::Resized& resized)
{
    if (!m_slots.count(resized.id) || !PageCopyChanges::isSane(resized))
        return;
    m_store.updatePrefs(resized.id, [&](WidgetPrefs& prefs) {
        if (resized.scale) {
            // A scale within 0.01 of 1 is stored as none: 1.005 clears the setting, 1.2 is kept.
            // The separate vertical scale is dropped because the new value covers both directions.
            prefs.scale = std::fabs(*resized.scale - 1) <= 0.01 ? std::nullopt : resized.scale;
            prefs.scaleY = std::nullopt;
        }
        if (resized.size)
            prefs.size = resized.size;
    });
}

// Every script is fixed text; the arguments, which hold the copies' settings and secrets, are never logged.
void NotchPage::call(const std::string& script, const Json& arguments)
{
    // Only the script and the error are captured for the log, which keeps the arguments out of it.
    m_calls.call(script, arguments, [script](Result<Json> answer) {
        if (!answer)
            logLine("notch runtime call failed: ", script + ": " + answer.error());
    });
}

void NotchPage::processEnded()
{
    if (m_closed)
        return;
    // Calls are held back before the reload. The slots stay as they are, so ready() can fill the
    // new page from them without the layer's help.
    m_calls.markNotReady();
    setSubscriptions({});
    m_calls.load(WidgetPageWindow::runtimeURL);
}

void NotchPage::setSubscriptions(const SystemHub::Subscriptions& subscriptions)
{
    m_hub.setSubscriptions(subscriptions, m_delegate);
}

std::optional<std::string> NotchPage::widgetNameOf(const std::string& copyID) const
{
    auto slot = m_slots.find(copyID);
    if (slot == m_slots.end())
        return std::nullopt;
    // All copies share one page, so a name can be given only when every copy shown belongs to the
    // same widget: two copies of one clock give its name, a clock beside a calendar gives none.
    for (const auto& [id, other] : m_slots) {
        if (other.placement.widget() != slot->second.placement.widget())
            return std::nullopt;
    }
    return m_store.displayName(slot->second.placement.widget());
}

std::vector<std::string> NotchPage::shownCopies() const
{
    std::vector<std::string> ids;
    for (const auto& [id, slot] : m_slots)
        ids.push_back(id);
    return ids;
}

} // namespace zembrio

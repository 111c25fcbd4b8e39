// The notch island layer: its window and hover, the copies it holds and their places, editing them, and the
// now-playing state at rest.
#include "Desktop/NotchLayer.h"

#include "Desktop/NotchCanvas.h"
#include "Support/UserDefaults.h"
#include "System/NowPlayingArtwork.h"
#include "Widgets/WidgetCopies.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zembrio {

// The layer as the data hub holds it: weakly; the layer clears the back pointer when it goes.
class NotchLayer::HubClient final : public SystemClient {
public:
    explicit HubClient(NotchLayer* owner)
        : owner(owner)
    {
    }
    void pushSystem(const Json& payloads) override
    {
        // The owner is null once the layer's destructor has run, so a push that still reaches this
        // client then does nothing.
        if (owner)
            owner->pushSystem(payloads);
    }
    NotchLayer* owner;
};

namespace {

constexpr const char* musicSource = "nowPlaying";
// An artwork address longer than this is nobody's cover image.
constexpr std::size_t artworkURLLimit = 8192;

bool isWebAddress(const std::string& url)
{
    auto startsWith = [&](std::string_view prefix) {
        if (url.size() <= prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

} // namespace

// The pin is read through m_services, which must therefore stay declared before m_pinned. No
// window is made here: the island comes later, from refreshWindow() or makePage().
NotchLayer::NotchLayer(WidgetStore& store, NotchServices services)
    : m_store(store)
    , m_services(std::move(services))
    , m_hubClient(std::make_shared<HubClient>(this))
    , m_pinned(m_services.defaults.boolValue(pinnedKey))
{
}

NotchLayer::~NotchLayer()
{
    // Revoking the handles comes first, so queued calls, finished downloads and island signals
    // find no layer from here on. The connections go before the objects whose signals they hold,
    // and the page goes before the island its view lies in.
    m_weakFactory.revokeAll();
    m_collapseWork.cancel();
    m_persistWork.cancel();
    m_services.bridge.hub.removeClient(*m_hubClient);
    m_hubClient->owner = nullptr;
    m_naturalConnection = {};
    m_page.reset();
    m_islandConnections.clear();
    m_island.reset();
}

// Geometry

ScreenRect NotchLayer::restingRect() const
{
    if (!m_island)
        return {};
    return NotchGeometry::restingRect(m_notch, m_hasNotch, m_music.playing);
}

// The size is worked out from the current frames on each call, not stored. A change to m_frames,
// m_ids or m_editing therefore shows in openRect() and hotSpot() at once, while the window itself
// follows only at the next layout().
NotchExtent NotchLayer::canvasSize() const
{
    std::vector<ScreenRect> frames;
    for (const auto& [id, frame] : m_frames)
        frames.push_back(frame);
    return NotchGeometry::canvasSize(
        frames, !m_ids.empty(), m_editing ? NotchGeometry::Editing::Yes : NotchGeometry::Editing::No);
}

ScreenRect NotchLayer::openRect() const
{
    if (!m_island)
        return {};
    return NotchGeometry::openRect(restingRect(), m_notch, canvasSize());
}

ScreenRect NotchLayer::hotSpot() const
{
    if (!m_island)
        return {};
    return NotchGeometry::hotSpot(m_expanded ? NotchGeometry::Expanded::Yes : NotchGeometry::Expanded::No,
        openRect(), restingRect(), m_notch);
}

// The window

std::optional<DesktopScreen> NotchLayer::targetScreen() const
{
    std::vector<DesktopScreen> screens = m_services.screens.current();
    if (screens.empty())
        return std::nullopt;
    // The island stays on the screen it was last placed on for as long as that screen is still in
    // the list, whatever the order of the list.
    if (m_screenID) {
        for (const DesktopScreen& screen : screens) {
            if (screen.key == *m_screenID)
                return screen;
        }
    }
    // No screen has a notch: the first one, the primary.
    return screens.front();
}

// Shows, places or hides the island after a change in copies, music or screens. With no content or
// no screen it collapses without animation and then hides; the island object is kept, so showing
// it again needs no new window or connections.
void NotchLayer::refreshWindow()
{
    bool hasContent = !m_ids.empty() || m_music.playing;
    std::optional<DesktopScreen> target = targetScreen();
    if (!hasContent || !target) {
        collapse(false);
        if (m_island)
            m_island->hide();
        return;
    }
    // Placing the window resets its controls and input region, so it happens only when the screen,
    // the window frame or the notch size really differs.
    if (!m_island || m_screenID != target->key || m_island->frame() != NotchGeometry::windowFrame(*target)
        || m_notch != NotchGeometry::notchSize(*target))
        makeWindow(*target);
    m_island->show();
    layout(Animated::Yes);
}

// One window serves every screen: it is placed again rather than made again, so the page in its shelf stays.
void NotchLayer::makeWindow(const DesktopScreen& screen)
{
    if (!m_island) {
        m_island = m_services.islands.makeIsland();
        connectIsland();
    }
    m_screenID = screen.key;
    m_notch = NotchGeometry::notchSize(screen);
    m_hasNotch = false;
    m_island->place(NotchGeometry::windowFrame(screen), m_notch.width, m_notch.height, m_hasNotch);
    m_controlsVisible = false;
    m_island->setControls(m_controlsFrame, false, {});
    // Forgetting the last value gets setInputRegion() past its check for an unchanged state, so
    // the newly placed window is really given an empty region.
    m_takesPointer.reset();
    setInputRegion(false);
}

void NotchLayer::connectIsland()
{
    // Runs once per island, when makeWindow() has just made it; a second run would carry out every
    // press twice, and a pin toggled twice is not toggled at all. The handlers hold a weak handle,
    // so a signal that outlives the layer is dropped.
    auto self = m_weakFactory.handle();
    NotchIsland& island = *m_island;
    m_islandConnections.push_back(island.pinPressed.connect([self] {
        if (auto* layer = self.get())
            layer->togglePin();
    }));
    m_islandConnections.push_back(island.editPressed.connect([self] {
        if (auto* layer = self.get())
            layer->toggleEdit();
    }));
    m_islandConnections.push_back(island.addPressed.connect([self] {
        if (auto* layer = self.get())
            layer->showAddMenu();
    }));
    m_islandConnections.push_back(island.handleReported.connect([self](const NotchEditReport& report) {
        if (auto* layer = self.get())
            layer->report(report);
    }));
    m_islandConnections.push_back(island.addChosen.connect([self](const std::string& copyID) {
        if (auto* layer = self.get())
            layer->addChosen(copyID);
    }));
    m_islandConnections.push_back(island.menuClosed.connect([self] {
        if (auto* layer = self.get())
            layer->m_menuOpen = false;
    }));
}

// Remembers the last value to avoid setting the same region on every pointer move. The region is
// the open rectangle as it is at this moment, so whoever changes that rectangle must reset
// m_takesPointer first, as layout() does.
void NotchLayer::setInputRegion(bool takesPointer)
{
    if (!m_island || m_takesPointer == takesPointer)
        return;
    m_takesPointer = takesPointer;
    if (takesPointer)
        m_island->setInputRegion({ NotchGeometry::toWindow(openRect()) });
    else
        m_island->setInputRegion({});
}

// Hover

void NotchLayer::updateMouse()
{
    if (!m_island || !m_island->isShown())
        return;
    PointerMonitor& pointer = m_services.pointer;
    // A press or a drag that crosses the resting island does not open it.
    if (pointer.buttonPressed() && !m_expanded)
        return;
    ScreenPoint point = pointer.location();
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    // Only a resting island changes screens, so an open one is never pulled from under the user.
    // The first screen that contains the pointer decides: with its top at y = 100 and a margin of
    // 40, a pointer at y = 140 or less brings the island over, and one at 141 does not.
    if (!m_expanded) {
        for (const DesktopScreen& screen : m_services.screens.current()) {
            if (!screen.frame.contains(point))
                continue;
            if (m_screenID != screen.key && point.y <= screen.frame.y + screenSwitchMargin) {
                makeWindow(screen);
                m_island->show();
                layout(Animated::No);
            }
            break;
        }
    }
    // The conversion uses the window frame after a possible move to another screen; taken earlier,
    // it would test the pointer against the old place.
    ScreenPoint local = NotchGeometry::fromScreen(point, m_island->frame());
    if (hotSpot().contains(local)) {
        m_collapseWork.cancel();
        // An island that shows only music has no copies and does not open.
        if (!m_expanded && !m_ids.empty())
            expand();
    } else if (m_expanded && !m_collapseWork.pending() && !m_pinned && !m_editing && !m_menuOpen) {
        // The check for a pending call means that further calls with the pointer outside do not
        // push the collapse back: it comes 0.35 s after the pointer was first seen outside, unless
        // a return to the hot spot cancels it.
        m_collapseWork = m_services.queue.schedule(collapseDelay, [self = m_weakFactory.handle()] {
            if (auto* layer = self.get())
                layer->collapse(true);
        });
    }
    // Done last, so that an expand() earlier in this same call already counts and the open island
    // takes clicks at once.
    setInputRegion(m_expanded && openRect().contains(local));
}

// The flag is set first because layout() chooses the shape and the controls from it. The page is
// made and woken before the shelf is shown.
void NotchLayer::expand()
{
    m_expanded = true;
    makePage();
    if (m_page)
        m_page->setVisible(true);
    layout(Animated::Yes);
    if (m_island)
        m_island->setShelfVisible(true);
}

void NotchLayer::collapse(bool animated)
{
    // A waiting collapse is cancelled even when the island is already at rest, so it cannot fire
    // later on an island that has been opened again.
    m_collapseWork.cancel();
    if (!m_expanded)
        return;
    // Both flags change before layout(), which reads them for the shape, the canvas size and the
    // edit handles. The page is hidden, not closed: it keeps its widgets for the next opening but
    // gives up its data subscriptions meanwhile.
    m_expanded = false;
    m_editing = false;
    updateControls();
    if (m_island)
        m_island->setShelfVisible(false);
    layout(animated ? Animated::Yes : Animated::No);
    setInputRegion(false);
    if (m_page)
        m_page->setVisible(false);
}

void NotchLayer::togglePin()
{
    // The choice is written at once, and the constructor reads it at the next start. A failed
    // write does not undo the pin for this run.
    m_pinned = !m_pinned;
    (void)m_services.defaults.set(pinnedKey, m_pinned);
    updateControls();
}

void NotchLayer::toggleEdit()
{
    // Editing is one of the inputs to the canvas size, so the open shape and the page's view need
    // a new layout as well as the handles. A collapse that was already waiting is cancelled; after
    // editing ends, updateMouse() schedules a new one if the pointer is outside.
    m_editing = !m_editing;
    m_collapseWork.cancel();
    updateControls();
    layout(Animated::Yes);
}

void NotchLayer::updateControls()
{
    if (m_island)
        m_island->setControls(
            m_controlsFrame, m_controlsVisible, { m_pinned, m_editing, !availableToAdd().empty() });
}

// Hands the island everything it shows, worked out afresh from the layer's state. Code that
// changes frames, editing, music or the open state calls this afterwards; calling it again without
// a change is harmless to the page, whose setWidgets() returns early.
void NotchLayer::layout(Animated animated)
{
    if (!m_island)
        return;
    NotchExtent canvas = canvasSize();
    ScreenRect open = openRect();
    ScreenRect resting = restingRect();
    m_island->setShelfFrame(NotchGeometry::toWindow(NotchGeometry::shelfFrame(open, canvas)));
    if (m_page) {
        // The view starts at the origin because its place in the window comes from the shelf frame
        // set above.
        m_page->view().setFrame({ 0, 0, canvas.width, canvas.height });
        syncPage();
    }
    std::vector<NotchEditHandle> handles;
    if (m_editing) {
        for (const std::string& id : m_ids) {
            auto found = m_frames.find(id);
            // A copy that has no frame yet still gets a handle, with an empty rectangle, so the
            // list matches m_ids.
            handles.push_back({ id, found == m_frames.end() ? ScreenRect {} : found->second });
        }
    }
    m_island->setEditHandles(handles);
    m_controlsFrame = NotchGeometry::toWindow(NotchGeometry::controlsFrame(open, m_notch));
    m_controlsVisible = m_expanded && !m_ids.empty();
    updateControls();
    m_island->setActivity(m_music.artwork, m_music.playing, NotchGeometry::toWindow(resting), m_expanded);
    if (m_expanded)
        m_island->setShape(NotchGeometry::toWindow(open), NotchGeometry::openRadius, animated);
    else
        m_island->setShape(NotchGeometry::toWindow(resting), NotchGeometry::restingRadius, animated);
    // The open island may have grown or shrunk under a pointer that takes it.
    if (m_takesPointer.value_or(false)) {
        // The cached value is already true, so without this reset setInputRegion() would return
        // early and clicks would still be taken in the old rectangle.
        m_takesPointer.reset();
        setInputRegion(true);
    }
}

// The copies and their places

void NotchLayer::sync()
{
    // Rebuilds the layer's picture of the store. With the notch turned off this list stays empty,
    // and the steps below then clear the frames, close the page and hide the island without a
    // branch of their own.
    std::vector<WidgetCopy> copies;
    if (m_store.notchEnabled())
        copies = m_store.notchCopies();
    m_ids.clear();
    m_placements.clear();
    for (const WidgetCopy& copy : copies) {
        m_ids.push_back(copy.id);
        WidgetPlacement placement;
        placement.copy = copy;
        // The page runs these copies and needs their full settings, so m_placements holds secrets
        // and must stay out of logs.
        placement.settings = m_store.resolvedSettings(copy.id, WidgetStore::IncludeSecrets::Yes);
        placement.theme = m_store.theme(copy.id);
        m_placements.emplace(copy.id, std::move(placement));
    }
    assignFrames(copies);
    // The connection is dropped before the page that owns its signal. Closing comes after
    // assignFrames(), which has already let go of the old copies' frames.
    if (m_ids.empty() && m_page) {
        m_naturalConnection = {};
        m_page->close();
        m_page.reset();
    }
    // Copies without a saved place need their natural size, which only the page can measure, so
    // the page is made even while the island is closed.
    if (!m_page && !m_autoIDs.empty())
        makePage();
    syncPage();
    if (m_ids.empty())
        m_editing = false;
    updateControls();
    // The hub is told only when the wish changes, tracked by m_musicSubscribed, not at every sync.
    if (m_store.notchEnabled() && m_store.notchMusic()) {
        if (!m_musicSubscribed) {
            m_musicSubscribed = true;
            m_services.bridge.hub.setSubscriptions({ { musicSource, std::nullopt } }, m_hubClient);
        }
    } else {
        if (m_musicSubscribed) {
            m_musicSubscribed = false;
            m_services.bridge.hub.setSubscriptions({}, m_hubClient);
        }
        // Cleared before refreshWindow(), which would otherwise keep the island up for music that
        // is no longer wanted.
        m_music = {};
    }
    refreshWindow();
}

void NotchLayer::assignFrames(const std::vector<WidgetCopy>& copies)
{
    std::set<std::string> present;
    for (const WidgetCopy& copy : copies)
        present.insert(copy.id);
    std::erase_if(m_frames, [&](const auto& entry) { return !present.count(entry.first); });
    std::erase_if(m_pageFrames, [&](const auto& entry) { return !present.count(entry.first); });
    std::erase_if(m_autoIDs, [&](const std::string& id) { return !present.count(id); });
    for (const WidgetCopy& copy : copies) {
        const std::string& id = copy.id;
        // While editing, a copy keeps the frame the user is working on; a sync caused by some
        // other change would otherwise put it back to its saved place in the middle of a drag.
        if (m_editing && m_frames.count(id))
            continue;
        WidgetPrefs prefs = m_store.prefs(id);
        // The saved place comes from a file: it is kept inside the canvas.
        std::optional<ScreenRect> saved;
        if (prefs.notchFrame)
            saved = NotchCanvas::bounded(
                prefs.notchFrame->x, prefs.notchFrame->y, prefs.notchFrame->width, prefs.notchFrame->height);
        if (saved) {
            m_frames[id] = *saved;
            m_autoIDs.erase(id);
        } else if (!(m_autoIDs.count(id) && m_frames.count(id))) {
            // A copy without a saved place is packed automatically until persistAuto() has saved
            // one for it.
            m_autoIDs.insert(id);
        }
    }
    packAuto();
}

// Places the copies in m_autoIDs with the sizes known so far. It runs at each sync and again
// whenever the page learns a natural size, so the places can still shift until each copy has been
// measured.
void NotchLayer::packAuto()
{
    NotchPage* page = m_page.get();
    m_frames = NotchCanvas::pack(
        m_ids, m_autoIDs, std::move(m_frames),
        [page](const std::string& id) { return page ? page->naturalSize(id) : std::nullopt; },
        m_store.notchSize());
    if (m_autoIDs.empty())
        return;
    // Replacing the call restarts the wait, so several sizes measured in quick succession lead to
    // one save, 1.2 s after the last packing.
    m_persistWork = m_services.queue.schedule(persistDelay, [self = m_weakFactory.handle()] {
        if (auto* layer = self.get())
            layer->persistAuto();
    });
}

void NotchLayer::persistAuto()
{
    std::vector<std::pair<std::string, std::optional<ScreenRect>>> done;
    for (const std::string& id : m_autoIDs) {
        // A copy not measured yet is left automatic: saving its place now would fix it at a size
        // that does not come from the widget. The packing after its measurement schedules another
        // save.
        if (!m_page || !m_page->naturalSize(id))
            continue;
        auto frame = m_frames.find(id);
        done.emplace_back(
            id, frame == m_frames.end() ? std::nullopt : std::optional<ScreenRect>(frame->second));
    }
    // The places are copied out first because a save brings a sync, which changes m_autoIDs and
    // m_frames while this loop runs.
    for (const auto& [id, frame] : done)
        m_autoIDs.erase(id);
    // Each save brings a sync, which finds these copies fixed.
    auto self = m_weakFactory.handle();
    for (const auto& [id, frame] : done) {
        // A save can lead to the layer being destroyed, so the handle is checked before each use
        // of it.
        if (!self.get())
            return;
        if (frame)
            persist(id, *frame);
    }
}

void NotchLayer::persist(const std::string& copyID, const ScreenRect& frame)
{
    m_store.updatePrefs(copyID, [&](WidgetPrefs& prefs) {
        prefs.notchFrame = WidgetFrame { frame.x, frame.y, frame.width, frame.height };
    });
}

void NotchLayer::makePage()
{
    if (m_page || m_ids.empty())
        return;
    // The page lives in the island's shelf, so the island is made first, hidden until it has content.
    if (!m_island) {
        std::optional<DesktopScreen> target = targetScreen();
        if (!target)
            return;
        makeWindow(*target);
    }
    m_page = std::make_unique<NotchPage>(*m_island, m_store,
        NotchPage::Services {
            m_services.bridge, m_services.runtimeFolder, m_services.pictures, m_services.makeWebPages });
    m_naturalConnection
        = m_page->naturalSizeKnown.connect([self = m_weakFactory.handle()](const std::string&) {
              // This runs from inside the page's own measured(), which looks its slot up again
              // afterwards. Packing comes first, so that layout() hands the page the new frames.
              if (auto* layer = self.get()) {
                  layer->packAuto();
                  layer->layout(Animated::Yes);
              }
          });
    m_page->view().setFrame({ 0, 0, canvasSize().width, canvasSize().height });
    syncPage();
}

void NotchLayer::syncPage()
{
    if (!m_page)
        return;
    std::vector<NotchPage::Entry> entries;
    for (const std::string& id : m_ids) {
        auto placement = m_placements.find(id);
        if (placement == m_placements.end())
            continue;
        ScreenRect frame;
        auto current = m_frames.find(id);
        // During a resize the page keeps the frame it was last given while the handles and the
        // canvas follow m_frames. A copy handed over at 200 by 100 and dragged to 260 by 120 stays
        // at 200 by 100 on the page until the drag is done.
        if (m_resizingID == id) {
            if (auto handed = m_pageFrames.find(id); handed != m_pageFrames.end())
                frame = handed->second;
            else if (current != m_frames.end())
                frame = current->second;
        } else if (current != m_frames.end()) {
            frame = current->second;
        }
        m_pageFrames[id] = frame;
        entries.push_back({ placement->second, frame });
    }
    m_page->setWidgets(std::move(entries));
}

// Editing

std::optional<ScreenRect> NotchLayer::dragStart(const std::string& copyID)
{
    // Reports give the distance from the start of the drag, not from the previous report, so the
    // first frame is kept until the end. From x = 100, reports of 5 and then 12 ask for 105 and
    // 112, not 117.
    if (auto origin = m_dragOrigins.find(copyID); origin != m_dragOrigins.end())
        return origin->second;
    auto frame = m_frames.find(copyID);
    if (frame == m_frames.end())
        return std::nullopt;
    m_dragOrigins[copyID] = frame->second;
    return frame->second;
}

void NotchLayer::report(const NotchEditReport& report)
{
    if (std::find(m_ids.begin(), m_ids.end(), report.id) == m_ids.end())
        return;
    switch (report.kind) {
    case NotchEditReport::Kind::Remove:
        // Only the preference changes here; the sync that follows the save takes the copy out of
        // the layer.
        m_store.updatePrefs(report.id, [](WidgetPrefs& prefs) { prefs.notch = false; });
        return;
    case NotchEditReport::Kind::Move:
    case NotchEditReport::Kind::Resize:
        break;
    }
    if (!std::isfinite(report.dx) || !std::isfinite(report.dy))
        return;
    bool resizing = report.kind == NotchEditReport::Kind::Resize;
    // Cleared on the last report before finishDrag() lays out, so that this layout gives the page
    // the final size.
    if (resizing)
        m_resizingID = report.done ? std::nullopt : std::optional<std::string>(report.id);
    std::optional<ScreenRect> origin = dragStart(report.id);
    if (!origin)
        return;
    ScreenRect frame = resizing ? NotchCanvas::resized(*origin, report.dx, report.dy,
                           report.lock ? NotchCanvas::Lock::Yes : NotchCanvas::Lock::No)
                                : NotchCanvas::moved(*origin, report.dx, report.dy);
    m_frames[report.id] = frame;
    finishDrag(report.id, frame, report.done);
}

void NotchLayer::finishDrag(const std::string& copyID, const ScreenRect& frame, bool done)
{
    // Each step of a drag only lays out; the place is saved once, at the end.
    layout(Animated::No);
    if (!done)
        return;
    // The next drag must start from the new frame, so the old origin goes.
    m_dragOrigins.erase(copyID);
    m_resizingID.reset();
    auto self = m_weakFactory.handle();
    persist(copyID, frame);
    if (self.get())
        layout(Animated::No);
}

std::vector<WidgetCopy> NotchLayer::availableToAdd() const
{
    std::vector<WidgetCopy> available;
    const auto& statuses = m_store.statuses();
    for (const Widget& widget : m_store.widgets()) {
        if (widget.kind != Widget::Kind::JSX)
            continue;
        // A widget with no status yet is still offered; only one known not to be a widget is left
        // out.
        if (auto status = statuses.find(widget.id);
            status != statuses.end() && status->second.kind == WidgetStatus::Kind::NotWidget)
            continue;
        for (WidgetCopy& copy : m_store.copies(widget)) {
            if (!m_store.prefs(copy.id).notch)
                available.push_back(std::move(copy));
        }
    }
    return available;
}

void NotchLayer::showAddMenu()
{
    if (!m_island)
        return;
    std::vector<NotchMenuItem> items;
    for (const WidgetCopy& copy : availableToAdd()) {
        std::string title = m_store.displayName(copy.widget);
        // A numbered copy gets its summary after the name so it can be told from its siblings:
        // "Clock" without a summary becomes "Clock (copy)".
        if (WidgetCopies::number(copy.id))
            title += " (" + m_store.copySummary(copy).value_or("copy") + ")";
        items.push_back({ copy.id, std::move(title) });
    }
    if (items.empty())
        return;
    // Set before the menu opens, so that moving the pointer onto the menu does not schedule a
    // collapse; the island's menuClosed signal clears it.
    m_menuOpen = true;
    m_collapseWork.cancel();
    m_island->showAddMenu(items);
}

void NotchLayer::addChosen(const std::string& copyID)
{
    // The list is worked out again because it may have changed while the menu was open; an
    // identifier no longer on offer is ignored.
    std::vector<WidgetCopy> available = availableToAdd();
    if (std::none_of(
            available.begin(), available.end(), [&](const WidgetCopy& copy) { return copy.id == copyID; }))
        return;
    auto self = m_weakFactory.handle();
    m_store.updatePrefs(copyID, [](WidgetPrefs& prefs) { prefs.notch = true; });
    // Editing starts so the user can place the new copy right away, provided the save has not
    // ended the layer.
    if (self.get() && !m_editing)
        toggleEdit();
}

// Music

void NotchLayer::pushSystem(const Json& payloads)
{
    if (!payloads.is_object())
        return;
    auto found = payloads.find(musicSource);
    if (found == payloads.end() || !found->is_object())
        return;
    // A payload can still arrive after music was turned off; without this check it would bring
    // back the state that sync() cleared.
    if (!m_store.notchEnabled() || !m_store.notchMusic())
        return;
    const Json& data = *found;
    bool playing = false;
    if (auto state = data.find("state"); state != data.end() && state->is_string())
        playing = state->get<std::string>() == "playing";
    // An address that is missing, not text or too long counts as no artwork, which clears the
    // picture below.
    std::optional<std::string> url;
    if (auto artwork = data.find("artworkUrl"); artwork != data.end() && artwork->is_string()
        && artwork->get<std::string>().size() <= artworkURLLimit)
        url = artwork->get<std::string>();
    if (url && url != m_music.artworkKey) {
        // The key is set before loading starts, because a finished download is compared with it.
        // The old picture goes at once, so a new track never shows the previous cover.
        m_music.artworkKey = url;
        m_music.artwork.reset();
        loadArtwork(*url);
    } else if (!url && m_music.artworkKey) {
        m_music.artworkKey.reset();
        m_music.artwork.reset();
    }
    // Playing decides whether an island without copies has content at all, so a change in it goes
    // through refreshWindow(); for new artwork a layout is enough.
    bool changed = playing != m_music.playing;
    m_music.playing = playing;
    if (changed)
        refreshWindow();
    else
        layout(Animated::No);
}

void NotchLayer::loadArtwork(const std::string& url)
{
    constexpr std::string_view prefix = NowPlayingArtwork::routePrefix;
    if (url.compare(0, prefix.size(), prefix) == 0) {
        // The identifier is whatever follows the last slash: a route ending in "/abc" asks for
        // "abc".
        std::string id = url.substr(url.rfind('/') + 1);
        if (auto bytes = m_services.artwork.data(id)) {
            m_music.artwork = std::move(bytes);
            layout(Animated::No);
        } else {
            // The next push of the same address tries again.
            m_music.artworkKey.reset();
        }
        return;
    }
    if (!isWebAddress(url) || !m_services.download)
        return;
    // The worker touches only its own copies and the queue, which outlives the layer. The weak
    // handle is resolved back on the main queue, never on the worker.
    m_services.downloads.async(
        [download = m_services.download, &queue = m_services.queue, url, self = m_weakFactory.handle()] {
            std::optional<std::string> bytes = download(url);
            queue.post([self, url, bytes = std::move(bytes)]() mutable {
                auto* layer = self.get();
                // If the track changed during the download, the key no longer matches and the late
                // picture is dropped.
                if (!layer || !bytes || layer->m_music.artworkKey != url)
                    return;
                layer->m_music.artwork = std::make_shared<const std::string>(std::move(*bytes));
                layer->layout(Animated::No);
            });
        });
}

} // namespace zembrio

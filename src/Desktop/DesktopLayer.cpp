// The desktop layer: one controller per screen, kept in step with the screens, the widget store, the
// session's sleep and power states and the pointer; and the page messages of its controllers.
#include "Desktop/DesktopLayer.h"

#include "Desktop/PageCopyChanges.h"
#include "Support/Json.h"
#include "Support/Log.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

namespace zembrio {

namespace {

// Changes in the screens, the store, the session, the pointer and the menus reach the handlers
// connected in start(), which pass them on to the controllers held in m_controllers by screen key.
// syncScreens() settles which controllers exist and ends in syncWidgets(), which hands them their
// placements and input state. In the other direction, page messages enter through handle() and
// become store changes, menus or calls to the clearer. Arranging adds a state of its own: the
// places before it, the copies it covers and the answers still due. Callbacks that can outlive the
// layer hold a weak handle and do nothing once it is gone.
std::string rectText(const ScreenRect& rect)
{
    return "{{" + shortestDecimal(rect.x) + ", " + shortestDecimal(rect.y) + "}, {"
        + shortestDecimal(rect.width) + ", " + shortestDecimal(rect.height) + "}}";
}

void writeToStandardError(const std::string& line)
{
    // Joined first, so that the text and its line break go out in one write.
    std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

} // namespace

DesktopLayer::DesktopLayer(WidgetStore& store, DesktopServices services, DesktopSurfaceServices surfaces)
    : m_store(store)
    , m_services(std::move(services))
    , m_surfaces(std::move(surfaces))
{
    // The icons, the user images and the main queue are required. Artwork, photos and capture
    // frames may be absent, since their routes then answer 404.
    if (!m_services.pictures.isComplete()) {
        logLine("the desktop pages were made without their icon and picture services");
        std::abort();
    }
    // The methods below call through the surfaces without testing for null, so the gaps have to be
    // filled before any of them runs.
    m_surfaces.fillMissing();
    if (!m_services.writePageLog)
        m_services.writePageLog = writeToStandardError;
}

DesktopLayer::~DesktopLayer() = default;

void DesktopLayer::start()
{
    // A second run would connect the handlers again and answer each signal twice.
    if (m_started)
        return;
    m_started = true;
    auto self = m_weakFactory.handle();
    // Wraps an action so that it runs with the layer while the layer lives and is skipped
    // afterwards. The open argument list lets one wrapper serve signals that carry nothing and
    // signals that carry a value.
    auto withLayer = [self](auto action) {
        return [self, action](auto&&... arguments) {
            if (auto* layer = self.get())
                action(*layer, arguments...);
        };
    };

    m_connections.push_back(
        m_store.layoutChanged.connect(withLayer([](DesktopLayer& layer) { layer.syncWidgets(); })));
    m_connections.push_back(m_store.reloadRequested.connect(
        withLayer([](DesktopLayer& layer, const std::optional<WidgetStore::WidgetIDs>& ids) {
            for (const auto& [key, controller] : layer.m_controllers)
                controller->reload(ids);
        })));

    m_connections.push_back(m_services.platform.screens.changed.connect(
        withLayer([](DesktopLayer& layer) { layer.screensMayHaveChanged(); })));
    m_connections.push_back(m_services.platform.stack.workspaceChanged.connect(
        withLayer([](DesktopLayer& layer) { layer.activeWorkspaceChanged(); })));

    {
        // A repeating timer: each run schedules the next.
        auto tick = std::make_shared<std::function<void()>>();
        *tick = [self, tick = std::weak_ptr(tick)] {
            auto* layer = self.get();
            if (!layer)
                return;
            // Forced, as the interval that holds back the checks made by syncWidgets() must not
            // swallow the timer's own.
            layer->updateWallpaperTints(true);
            if (auto again = tick.lock())
                layer->m_wallpaperTimer = layer->m_services.queue.schedule(wallpaperTimerPeriod, *again);
        };
        // The function knows itself by a weak pointer, because a shared one would be a cycle that
        // never frees it. This member is the owner that lets the lock succeed in each run; without
        // it the timer would fire once and stop.
        m_wallpaperTick = tick;
        m_wallpaperTimer = m_services.queue.schedule(wallpaperTimerPeriod, *tick);
    }

    m_connections.push_back(m_services.platform.session.events.connect(
        withLayer([](DesktopLayer& layer, SessionEvent event) { layer.sessionEvent(event); })));
    installMouseMonitors();
    m_surfaces.lockScreen->start();
    m_observers.push_back(m_services.notifications.addObserver(MenuTrackingGate::didBeginTrackingNotification,
        withLayer([](DesktopLayer& layer) { layer.menuDidBeginTracking(); })));
    m_observers.push_back(m_services.notifications.addObserver(MenuTrackingGate::didEndTrackingNotification,
        withLayer([](DesktopLayer& layer) { layer.menuDidEndTracking(); })));
    // The first sync comes after the connections, so a change signalled from here on finds its
    // handler in place.
    syncScreens();
    canUndoArrangeChanged.emit(m_store.hasSavedArrange());
}

// Writes the screens as one text that can be compared at a glance, such as "A {{0, 0}, {1920,
// 1080}} {{0, 0}, {1920, 1040}}" for a single screen A. The order counts as well: the first screen
// is the main one, so two screens that swap places give a different text.
std::string DesktopLayer::signature(const std::vector<DesktopScreen>& screens)
{
    std::string text;
    for (const DesktopScreen& screen : screens) {
        if (!text.empty())
            text += "; ";
        text += screen.key + " " + rectText(screen.frame) + " " + rectText(screen.widgetFrame);
    }
    return text;
}

void DesktopLayer::screensMayHaveChanged()
{
    // The look is put off by screenCheckDelay and compared with the signature that the last
    // syncScreens() stored, so screens that changed and came back to the same state meanwhile
    // cause no sync.
    m_screenSync = m_services.queue.schedule(screenCheckDelay, [self = m_weakFactory.handle()] {
        auto* layer = self.get();
        if (!layer)
            return;
        if (signature(layer->m_services.platform.screens.current()) != layer->m_screenSignature)
            layer->syncScreens();
    });
}

std::shared_ptr<DesktopWindowController> DesktopLayer::makeController(const DesktopScreen& screen)
{
    auto self = m_weakFactory.handle();
    auto onMessage = [self](DesktopWindowController& controller, const BridgeMessage& message) {
        if (auto* layer = self.get())
            layer->handle(message, controller);
    };
    const DesktopPlatform& platform = m_services.platform;
    // The values are given by position, so their order must follow the declaration of Services.
    DesktopWindowController::Services services { m_services.queue, platform.windows, platform.stack,
        platform.session, m_services.bridge, m_services.runtimeFolder, m_services.pictures,
        m_surfaces.makeGlass, m_surfaces.makeWebPages };
    return std::make_shared<DesktopWindowController>(
        screen, m_store, std::move(onMessage), std::move(services));
}

// Brings the map in step with the present screens: a new key gets a controller, a known one keeps
// its controller and takes the new frame, and a key no longer listed is closed and removed. It can
// be repeated at any time, as it starts from the current list and not from what changed.
void DesktopLayer::syncScreens()
{
    std::vector<DesktopScreen> screens = m_services.platform.screens.current();
    m_screenSignature = signature(screens);
    bool tinted = usesWallpaperTint();
    std::set<std::string> seen;
    for (std::size_t index = 0; index < screens.size(); ++index) {
        const DesktopScreen& screen = screens[index];
        seen.insert(screen.key);
        // For a new key this inserts an empty pointer, which the next statement fills. Code
        // elsewhere uses the map's pointers without a test, so none may stay empty.
        std::shared_ptr<DesktopWindowController>& controller = m_controllers[screen.key];
        if (!controller)
            controller = makeController(screen);
        auto self = m_weakFactory.handle();
        std::weak_ptr<DesktopWindowController> weakController = controller;
        // The controller keeps this function, so it holds the controller weakly; a shared pointer
        // would make the controller keep itself alive.
        controller->setMenuProvider(
            [self, weakController](const std::string& copyID) -> std::shared_ptr<PopupMenu> {
                auto* layer = self.get();
                auto owner = weakController.lock();
                if (!layer || !owner)
                    return nullptr;
                return layer->widgetMenu(copyID, *owner);
            });
        controller->updateFrame(screen);
        controller->bindToDesktopSpaces();
        controller->setIsMain(index == 0);
        if (tinted)
            controller->setWallpaperTint(wallpaperHex(screen.key));
    }
    // Runs after the loop above because it needs the complete set of seen keys. The iterator is
    // moved by hand, as erase() invalidates the one it is given and returns the next.
    for (auto it = m_controllers.begin(); it != m_controllers.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        it->second->close();
        it = m_controllers.erase(it);
    }
    // Placements depend on which screen is main, so they are worked out once setIsMain() has been
    // called for all the screens.
    syncWidgets();
}

std::vector<WidgetPlacement> DesktopLayer::placements(const DesktopWindowController& controller) const
{
    std::vector<WidgetPlacement> placements;
    for (WidgetCopy& copy : m_store.copies(controller.displayID(), controller.isMain())) {
        // Read before the copy is moved into the placement on the next line; from there on its id
        // is taken from placement.copy.
        WidgetPrefs prefs = m_store.prefs(copy.id);
        WidgetPlacement placement = storedPlacement(m_store, std::move(copy));
        // Offsets are kept by display, so a copy can sit at different places on two screens.
        // Without an entry for this one, the placement keeps what storedPlacement() gave it.
        if (auto offset = prefs.offsets.find(controller.displayID()); offset != prefs.offsets.end())
            placement.offset = offset->second;
        placement.stack = m_store.stackInfo(placement.copy.id);
        placements.push_back(std::move(placement));
    }
    return placements;
}

void DesktopLayer::syncWidgets()
{
    // Not forced, as layout changes can follow each other closely and the interval limits how
    // often the wallpaper is looked at.
    updateWallpaperTints(false);
    m_surfaces.menuBar->sync();
    m_surfaces.lockScreen->sync();
    m_surfaces.floating->sync();
    m_surfaces.notch->sync();
    bool interactive = m_store.interactionEnabled();
    for (const auto& [key, controller] : m_controllers) {
        controller->setWidgets(placements(*controller));
        controller->setInteractive(interactive);
        // Dragging needs both conditions: with interaction on and positions locked, widgets still
        // take clicks but cannot be moved.
        controller->setDragEnabled(interactive && !m_store.positionsLocked());
    }
    // Widgets may have changed under a pointer that stands still and so sends no movement of its
    // own.
    updateMouse();
}

bool DesktopLayer::usesWallpaperTint() const
{
    if (m_store.theme() == WidgetTheme::Wallpaper)
        return true;
    // A copy's own theme is stored as text, so it is compared with the raw value. One such copy is
    // enough to need the tint, even when the overall theme is another.
    const std::string wallpaper(WidgetTheme(WidgetTheme::Wallpaper).rawValue());
    for (const Widget& widget : m_store.widgets()) {
        for (const WidgetCopy& copy : m_store.copies(widget)) {
            if (m_store.prefs(copy.id).theme == wallpaper)
                return true;
        }
    }
    return false;
}

std::optional<std::string> DesktopLayer::wallpaperHex(const std::string& displayKey) const
{
    if (!m_services.wallpaper)
        return std::nullopt;
    return m_services.wallpaper->hex(displayKey);
}

void DesktopLayer::updateWallpaperTints(bool force)
{
    if (!usesWallpaperTint())
        return;
    double now = m_services.queue.now();
    // A forced check passes this test but still sets the time below, so it also holds back the
    // unforced ones that follow within the interval.
    if (!force && m_lastTintCheck && now - *m_lastTintCheck <= wallpaperCheckInterval)
        return;
    m_lastTintCheck = now;
    for (const DesktopScreen& screen : m_services.platform.screens.current()) {
        // Looked up with find(), because a screen just plugged in can be listed before its delayed
        // sync has made a controller. Indexing the map would leave an empty pointer there for
        // other loops to call through.
        if (auto controller = m_controllers.find(screen.key); controller != m_controllers.end())
            controller->second->setWallpaperTint(wallpaperHex(screen.key));
    }
}

void DesktopLayer::activeWorkspaceChanged()
{
    for (const auto& [key, controller] : m_controllers)
        controller->bindToDesktopSpaces();
    updateWallpaperTints(true);
}

void DesktopLayer::sessionEvent(SessionEvent event)
{
    switch (event) {
    case SessionEvent::ScreensDidSleep:
    case SessionEvent::SessionDidResignActive:
        setPaused(true);
        break;
    case SessionEvent::ScreensDidWake:
    case SessionEvent::SessionDidBecomeActive:
        setPaused(false);
        break;
    case SessionEvent::PowerStateDidChange:
        lowPowerChanged();
        break;
    case SessionEvent::ScreenDidLock:
    case SessionEvent::ScreenDidUnlock:
        break; // the lock-screen surface follows these itself
    }
}

void DesktopLayer::setPaused(bool paused)
{
    // Screen sleep and a session that resigns can both report the same change, so the second one
    // ends here.
    if (paused == m_paused)
        return;
    m_paused = paused;
    for (const auto& [key, controller] : m_controllers)
        controller->setPaused(paused);
    m_surfaces.floating->setPaused(paused);
    // The notch is collapsed when the pause begins, and nothing opens it again when the pause
    // ends.
    if (paused)
        m_surfaces.notch->collapse(false);
    m_services.bridge.hub.setPaused(paused);
}

void DesktopLayer::lowPowerChanged()
{
    // The event carries no value, so the state is asked for when it arrives.
    bool lowPower = m_services.platform.session.isLowPowerModeEnabled();
    for (const auto& [key, controller] : m_controllers)
        controller->setLowPower(lowPower);
}

void DesktopLayer::installMouseMonitors()
{
    if (!m_mouseMonitors.empty())
        return;
    // An empty watch is not stored, so the list stays empty and a later call tries again.
    if (auto watch = m_services.platform.pointer.watch([self = m_weakFactory.handle()] {
            if (auto* layer = self.get())
                layer->updateMouse();
        }))
        m_mouseMonitors.push_back(std::move(watch));
}

void DesktopLayer::removeMouseMonitors()
{
    m_mouseMonitors.clear();
}

void DesktopLayer::menuDidBeginTracking()
{
    if (m_menuTracking.begin())
        removeMouseMonitors();
}

void DesktopLayer::menuDidEndTracking()
{
    // The end is counted first and the gate asked afterwards; while it still reports tracking, the
    // monitors stay off.
    m_menuTracking.end();
    if (m_menuTracking.isTracking())
        return;
    installMouseMonitors();
    // Catches up with pointer movement that went unseen while the monitors were removed.
    updateMouse();
}

void DesktopLayer::updateMouse()
{
    ScreenPoint pointer = m_services.platform.pointer.location();
    for (const auto& [key, controller] : m_controllers)
        controller->webPointerMoved(pointer);
    m_surfaces.floating->updateMouse();
    m_surfaces.lockScreen->updateMouse();
    m_surfaces.notch->updateMouse();
    // Whether a desktop window takes a click is decided by its input region, which follows the rectangles
    // its page reports, so nothing is left to do here for the pointer's position.
}

void DesktopLayer::refreshAll()
{
    for (const auto& [key, controller] : m_controllers)
        controller->refresh(std::nullopt);
}

std::size_t DesktopLayer::loadedWidgetCount() const
{
    std::size_t count = 0;
    for (const auto& [key, controller] : m_controllers)
        count += controller->loadedWidgetCount();
    // The controllers' counts are simply added, with no merging of widgets that several screens
    // show.
    return count;
}

void DesktopLayer::setStaged(Staged staged, Animated animated)
{
    for (const auto& [key, controller] : m_controllers)
        controller->setStaged(staged, animated);
}

// Records the places of all shown copies, asks the pages to arrange, and saves the outcome once
// they have all answered or arrangeResultDelay has passed. The pages' new places reach the store
// through their own messages, so the outcome is read from the store and not from the answers.
void DesktopLayer::arrange(
    const std::string& mode, const std::string& anchor, const std::vector<ScreenRect>& avoid)
{
    // A copy shown on several screens is taken once.
    WidgetStore::PrefsMap snapshot;
    for (const auto& [key, controller] : m_controllers) {
        for (const WidgetCopy& copy : m_store.copies(controller->displayID(), controller->isMain()))
            snapshot.try_emplace(copy.id, m_store.prefs(copy.id));
    }
    if (snapshot.empty())
        return;
    // An arrangement within a second of the one before would otherwise compare the places the pages just
    // chose with an older result, take them for the user's own and store them as the places to reset to: the
    // layout from before the first arrangement would be lost. So the earlier result is saved first.
    if (m_arrangeResultSave.pending() || m_arrangeAnswersDue > 0) {
        m_arrangeResultSave.cancel();
        // Must run before m_arrangedCopies is refilled below, since it still lists the copies of
        // the earlier arrangement.
        saveArrangeResult();
    }
    // This is the layout one step back, for undoArrange(). The snapshot in the store can be older,
    // as it stays put through arrangements that follow each other with no move between them.
    m_beforeArrange = snapshot;
    // Arranging again without moving anything keeps the places from before the first arrangement.
    if (!m_store.hasSavedArrange() || !m_store.layoutUnchangedSinceArrange(snapshot))
        m_store.saveArrangeSnapshot(snapshot);

    m_arrangedCopies.clear();
    for (const auto& [copyID, prefs] : snapshot)
        m_arrangedCopies.push_back(copyID);
    // The number goes into each callback, so that a late answer to an earlier arrangement is told
    // apart and not counted for this one.
    std::uint64_t arrangement = ++m_arrangement;
    // Set in full before the walk. Counted up along the way, an immediate answer from the first of
    // two pages would bring it from 1 to 0 and save the result too early.
    m_arrangeAnswersDue = m_controllers.size();
    // Saves the result even when some page never answers.
    m_arrangeResultSave = m_services.queue.schedule(arrangeResultDelay, [self = m_weakFactory.handle()] {
        if (auto* layer = self.get())
            layer->saveArrangeResult();
    });
    // A page that is not ready answers at once; the copy of the controllers keeps the walk safe from that.
    std::vector<std::shared_ptr<DesktopWindowController>> controllers;
    for (const auto& [key, controller] : m_controllers)
        controllers.push_back(controller);
    for (const auto& controller : controllers) {
        // The areas to avoid apply to the main screen; the other screens get an empty list.
        controller->arrange(mode, anchor, controller->isMain() ? avoid : std::vector<ScreenRect> {},
            [self = m_weakFactory.handle(), arrangement](int) {
                if (auto* layer = self.get())
                    layer->arrangeAnswered(arrangement);
            });
    }
    canUndoArrangeChanged.emit(true);
}

void DesktopLayer::arrangeAnswered(std::uint64_t arrangement)
{
    // The order of the tests matters: a stale answer is dropped before the count is touched, and
    // the test for zero keeps the unsigned count from wrapping. With two pages due, the first
    // answer lowers 2 to 1 and returns, and the second reaches 0 and saves.
    if (arrangement != m_arrangement || m_arrangeAnswersDue == 0 || --m_arrangeAnswersDue > 0)
        return;
    m_arrangeResultSave.cancel();
    saveArrangeResult();
}

void DesktopLayer::saveArrangeResult()
{
    WidgetStore::PrefsMap result;
    for (const std::string& copyID : m_arrangedCopies)
        result.emplace(copyID, m_store.prefs(copyID));
    m_store.saveArrangeResult(std::move(result));
}

void DesktopLayer::undoArrange()
{
    // Taking the value empties the member, so a second undo falls back to the stored snapshot. If
    // two arrangements in a row led from layout A to B to C, the first undo gives B and the next
    // gives A.
    std::optional<WidgetStore::PrefsMap> snapshot = std::exchange(m_beforeArrange, std::nullopt);
    if (!snapshot)
        snapshot = m_store.savedArrangeSnapshot();
    if (!snapshot)
        return;
    applyArrangeSnapshot(*snapshot, KeepResetAvailable::No);
}

void DesktopLayer::resetToSavedPositions()
{
    std::optional<WidgetStore::PrefsMap> saved = m_store.savedArrangeSnapshot();
    if (!saved)
        return;
    // Dropped so that a later undo does not bring back a layout from before some arrangement that
    // this reset has already passed over.
    m_beforeArrange.reset();
    applyArrangeSnapshot(*saved, KeepResetAvailable::Yes);
}

void DesktopLayer::applyArrangeSnapshot(const WidgetStore::PrefsMap& snapshot, KeepResetAvailable keep)
{
    canUndoArrangeChanged.emit(keep == KeepResetAvailable::Yes);
    // Asked for before the store changes, so that it is in place when the new layout reaches the
    // pages.
    for (const auto& [key, controller] : m_controllers)
        controller->animateNextLayout();
    // Only the places go back; whatever else changed since (a theme, a setting, the screen) stays. A copy
    // the document no longer holds was removed or deleted since, and is not brought back by its places.
    m_store.batchUpdate([&] {
        for (const auto& [copyID, saved] : snapshot) {
            if (!m_store.prefsFile().widgets.count(copyID))
                continue;
            m_store.updatePrefs(copyID, [&saved = saved](WidgetPrefs& prefs) {
                prefs.offsets = saved.offsets;
                prefs.scale = saved.scale;
                prefs.scaleY = saved.scaleY;
                prefs.size = saved.size;
            });
        }
    });
    // The places put back are an arrangement's, not the user's own: arranging again from them keeps the
    // layout to reset to. An answer still due no longer stands for the places shown.
    m_arrangeResultSave.cancel();
    // The arrangement number is not raised here, so it is this zero that makes arrangeAnswered()
    // ignore answers still on their way.
    m_arrangeAnswersDue = 0;
    m_arrangedCopies.clear();
    WidgetStore::PrefsMap result;
    for (const auto& [copyID, saved] : snapshot) {
        // The result takes the store's present preferences, not the snapshot's, because only the
        // offsets, scales and size were put back and the rest may differ.
        if (m_store.prefsFile().widgets.count(copyID))
            result.emplace(copyID, m_store.prefs(copyID));
    }
    m_store.saveArrangeResult(std::move(result));
}

// Sorts a page's message by its kind and acts on the first match; a kind that is not listed is
// ignored. The controller tells which screen's page sent it, which the moves, resizes and menus
// need for their checks.
void DesktopLayer::handle(const BridgeMessage& message, DesktopWindowController& controller)
{
    if (message.as<BridgeMessage::Rects>()) {
        updateMouse();
    } else if (const auto* status = message.as<BridgeMessage::Status>()) {
        this->status(*status);
    } else if (const auto* resized = message.as<BridgeMessage::Resized>()) {
        this->resized(*resized, controller);
    } else if (const auto* moved = message.as<BridgeMessage::Moved>()) {
        this->moved(*moved, controller);
    } else if (const auto* dragging = message.as<BridgeMessage::Dragging>();
               dragging && dragging->gesture == BridgeMessage::Gesture::Move) {
        // Only move gestures come in here. Other gestures match no branch, so the windows stay
        // where they are while a widget is resized, for example.
        if (dragging->active)
            m_surfaces.clearer->clear();
        else
            m_surfaces.clearer->restore();
    } else if (const auto* contextMenu = message.as<BridgeMessage::ContextMenu>()) {
        if (auto menu = widgetMenu(contextMenu->id, controller))
            menu->popUp(m_services.platform.pointer.location());
    } else if (const auto* select = message.as<BridgeMessage::StackSelect>()) {
        m_store.selectInStack(select->stack, select->widget);
    } else if (const auto* log = message.as<BridgeMessage::Log>()) {
        m_services.writePageLog("[Zembrio][" + controller.displayID() + "] " + log->message);
    }
}

void DesktopLayer::status(const BridgeMessage::Status& status)
{
    // The page reports for a copy, but the store keeps these facts by widget, so its copies share
    // them.
    std::string widgetID = WidgetCopies::widgetID(status.id);
    if (status.meta) {
        if (std::optional<WidgetMeta> meta = WidgetMeta::read(*status.meta))
            m_store.setMeta(*meta, widgetID);
    }
    // A status other than Ok leaves the schema and the two flags as they were, so a widget that
    // fails for a while keeps what it last declared.
    if (status.status.kind == WidgetStatus::Kind::Ok) {
        m_store.setSchema(status.settings, widgetID);
        m_store.setResizable(status.resizable, widgetID);
        m_store.setThemed(status.themed, widgetID);
    }
    m_store.setStatus(status.status, widgetID);
}

void DesktopLayer::resized(const BridgeMessage::Resized& resized, const DesktopWindowController& controller)
{
    // A page may change only copies placed on its own screen, and a value that is not finite must
    // not reach the stored preferences.
    if (!controller.places(resized.id) || !PageCopyChanges::isFinite(resized))
        return;
    m_store.updatePrefs(
        resized.id, [&](WidgetPrefs& prefs) { PageCopyChanges::applyResize(resized, prefs); });
}

void DesktopLayer::moved(const BridgeMessage::Moved& moved, const DesktopWindowController& controller)
{
    if (!controller.places(moved.id) || !PageCopyChanges::isFinite(moved))
        return;
    // An offset of (0, 0) is handed on as no offset at all.
    std::optional<WidgetOffset> offset;
    if (moved.offset.x != 0 || moved.offset.y != 0)
        offset = moved.offset;
    // A place the page chose by itself is saved once, like a drag, and only for the screen size it was chosen
    // for: an offset saved meanwhile (a drag, an arrangement) wins, and a place chosen before the screen
    // changed size is chosen again by the page for the new size.
    if (moved.automatic) {
        // For example, a place chosen for a page of 1920 by 1080 is dropped when the screen has
        // meanwhile become 2560 by 1440. A drag by the user skips these tests and is stored in any
        // case.
        if (!offset || !moved.pageSize || !controller.hasPageSize(*moved.pageSize)
            || m_store.prefs(moved.id).offsets.count(controller.displayID()))
            return;
    }
    m_store.setOffset(offset, moved.id, controller.displayID());
}

std::shared_ptr<PopupMenu> DesktopLayer::widgetMenu(
    const std::string& copyID, DesktopWindowController& controller)
{
    // A page offers the menu of its own copies only, as it changes only those.
    std::optional<Widget> widget = m_store.widget(copyID);
    if (!widget || !controller.places(copyID))
        return nullptr;
    WidgetCopy copy { *widget, copyID };
    auto self = m_weakFactory.handle();
    // The menu's actions may run after the screen has gone, so they need a weak pointer, which has
    // to come from the map because the parameter is a plain reference. If the map holds another
    // controller under this display, the pointer stays empty and the refresh and reset actions do
    // nothing.
    std::weak_ptr<DesktopWindowController> weakController;
    if (auto found = m_controllers.find(controller.displayID());
        found != m_controllers.end() && found->second.get() == &controller)
        weakController = found->second;

    WidgetMenu::Actions actions;
    actions.refresh = [weakController, copyID] {
        if (auto owner = weakController.lock())
            owner->refresh(std::vector<std::string> { copyID });
    };
    actions.openSettings = [self] {
        if (auto* layer = self.get())
            layer->widgetsSettingsRequested.emit();
    };
    actions.editSettings = [self, copy] {
        if (auto* layer = self.get()) {
            // The pointer's place is read when the entry is chosen, not when the menu is built.
            layer->m_surfaces.settingsPanel->show(
                copy, layer->m_store, layer->m_services.platform.pointer.location());
        }
    };
    actions.resetPosition = [weakController, copyID] {
        if (auto owner = weakController.lock())
            owner->resetPosition(copyID);
    };
    return m_surfaces.menu->make(copy, controller.displayID(), m_store, std::move(actions));
}

} // namespace zembrio

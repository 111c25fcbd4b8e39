// The mood controller's operations on the desktop: applying a mood and turning moods off, setting the user's
// own desktop aside and putting it back, the capture of where the mood's widgets stand, the editor's changes
// and the backdrop windows.
#include "Moods/MoodController.h"

#include "App/AlertPresenter.h"
#include "App/AppServices.h"
#include "Desktop/DesktopWindowController.h"
#include "Platform/DesktopScreens.h"
#include "Platform/DesktopWindow.h"
#include "Support/DocumentFile.h"
#include "Support/Log.h"
#include "Widgets/PrefsFile.h"
#include "Widgets/WidgetStore.h"

#include <set>

namespace zembrio {

namespace {

// Keeps only the placement part of the preferences, the same four values that apply writes back.
WidgetLayout layoutOf(const WidgetPrefs& prefs)
{
    return { prefs.offsets, prefs.scale, prefs.scaleY, prefs.size };
}

} // namespace

void MoodController::start()
{
    // The callbacks hold a weak handle instead of the controller itself, so one that runs after
    // the controller has gone does nothing.
    auto self = m_weakFactory.handle();
    m_observers.push_back(m_services.screens.changed.connect([self] {
        if (auto* moods = self.get())
            moods->syncWindows(Fade::No);
    }));
    m_observers.push_back(m_services.session.events.connect([self](SessionEvent event) {
        if (auto* moods = self.get())
            moods->sessionEvent(event);
    }));
    // A mood that was on when the app last quit: its widgets were saved with its arrangement.
    if (active()) {
        // Only the backdrops and the capture are started. Calling apply here would switch the
        // widgets off and on again and could repack them.
        syncWindows(Fade::Yes);
        startCapturing();
    }
}

void MoodController::sessionEvent(SessionEvent event)
{
    switch (event) {
    case SessionEvent::ScreensDidSleep:
    case SessionEvent::SessionDidResignActive:
        setPaused(Paused::Yes);
        break;
    case SessionEvent::ScreensDidWake:
    case SessionEvent::SessionDidBecomeActive:
        setPaused(Paused::No);
        break;
    // These leave the flag as it is. Naming them instead of writing a default lets a compiler warn
    // about an event that is added later.
    case SessionEvent::PowerStateDidChange:
    case SessionEvent::ScreenDidLock:
    case SessionEvent::ScreenDidUnlock:
        break;
    }
}

bool MoodController::saveOriginal()
{
    // A folder that cannot be made is not reported here: the save below then fails and reports it.
    std::error_code ignored;
    std::filesystem::create_directories(folder(), ignored);
    WidgetStore& store = m_services.store;
    if (auto saved = store.prefsFile().save(originalFile()); !saved) {
        logLine("Couldn't save your desktop before the mood: ", saved.error());
        return false;
    }
    // Only a document that reads back as the one written may later replace the user's desktop.
    auto readBack = PrefsFile::read(originalFile());
    if (readBack.state != DocumentState::Loaded || readBack.file != store.prefsFile()) {
        logLine("Couldn't read back your desktop saved before the mood: ", originalFile().string());
        return false;
    }
    // Both fields change in one setState, so the state file is written once. Clearing originalUsed
    // matters when an older kept file had been marked as put back: without it hasOriginal would go
    // on ignoring the fresh one.
    State state = m_state;
    state.originalTheme = std::string(store.theme().rawValue());
    state.originalUsed = false;
    setState(std::move(state));
    return true;
}

// The order matters: the user's desktop is set aside, the outgoing mood's places are captured, the
// new id is set, and only then do the widgets change. Widgets with remembered places go straight
// there; otherwise the desktop is hidden and packed in delayed steps.
void MoodController::apply(const Mood& mood)
{
    WidgetStore& store = m_services.store;
    // The user's own desktop is set aside once, before the first mood changes anything; switching from one
    // mood to another never overwrites it.
    if (!hasOriginal() && !saveOriginal()) {
        logLine(couldNotSaveDesktop);
        auto self = m_weakFactory.handle();
        // Told after the call that asked for the mood returns, not inside it.
        m_services.queue.post([self] {
            if (auto* moods = self.get())
                moods->m_services.alerts.runModal({ couldNotSaveDesktop, {}, {} });
        });
        return;
    }
    // The outgoing mood must be captured while its id is still active and its widgets are still
    // on. Applying the same mood again captures nothing, since that would bring back the places
    // that reset or edit has just dropped.
    if (m_activeID && *m_activeID != mood.id)
        captureLayout();
    Mood effectiveMood = effective(mood);

    setActiveID(mood.id);
    State state = m_state;
    state.active = mood.id;
    setState(std::move(state));
    // This also restarts the wait, so the next repeating capture is due 8 seconds from now.
    // Packing normally ends before that, after about 3 seconds of patience, 0.6 to the fade and
    // 0.5 to its own capture.
    startCapturing();

    std::vector<std::string> present;
    for (const auto& id : widgetIDs(mood)) {
        if (store.widget(id))
            present.push_back(id);
    }
    // Points into m_custom, so setCustom must not run before the batch below has used it.
    const std::map<std::string, WidgetLayout>* layouts = nullptr;
    if (auto found = m_custom.find(mood.id); found != m_custom.end() && found->second.layout)
        layouts = &*found->second.layout;
    auto remembered = [&](const std::string& id) -> const WidgetLayout* {
        if (!layouts)
            return nullptr;
        auto found = layouts->find(id);
        return found == layouts->end() ? nullptr : &found->second;
    };
    // One widget without a remembered place is enough to pack them all: with two of three
    // remembered, the whole mood is packed. A mood with no present widgets is not packed.
    bool packing = false;
    for (const auto& id : present)
        packing = packing || !remembered(id);

    // A step still pending from an earlier apply would otherwise arrange for that mood, or show
    // the widgets before this one is packed.
    m_arrangeWork.cancel();
    // While packing, the widgets are hidden at once, so the user does not see them jump.
    m_services.desktop.setStaged(packing ? Staged::Yes : Staged::No, Animated::No);
    store.batchUpdate([&] {
        // First everything that is on and not floating is switched off, then the mood's widgets
        // are switched on. In the other order the first pass would switch the mood's own widgets
        // off again.
        for (const Widget& widget : store.widgets()) {
            for (const WidgetCopy& copy : store.copies(widget)) {
                WidgetPrefs prefs = store.prefs(copy.id);
                // Floating copies stay where they are.
                if (prefs.enabled && !prefs.onTop)
                    store.updatePrefs(copy.id, [](WidgetPrefs& prefs) { prefs.enabled = false; });
            }
        }
        for (const auto& id : present) {
            if (store.prefs(id).stack)
                store.removeFromStack(id);
            const WidgetLayout* layout = remembered(id);
            // A widget without a remembered layout has its placement cleared, so nothing of the
            // user's own arrangement or of another mood's carries over. Its own theme and screen
            // choice are replaced too; the values from before the first mood are in the kept
            // document that restoreOriginal reads.
            store.updatePrefs(id, [layout](WidgetPrefs& prefs) {
                prefs.enabled = true;
                prefs.onTop = false;
                prefs.screen = ScreenChoice::main();
                prefs.theme.reset();
                prefs.offsets = layout ? layout->offsets : std::map<std::string, WidgetOffset> {};
                prefs.scale = layout ? layout->scale : std::nullopt;
                prefs.scaleY = layout ? layout->scaleY : std::nullopt;
                prefs.size = layout ? layout->size : std::nullopt;
            });
        }
    });
    store.setTheme(effectiveMood.theme);
    syncWindows(Fade::Yes);
    if (packing)
        scheduleArrangeStep(packingFirstLook, effectiveMood, present.size(), m_services.queue.now());
}

// Waits for the widgets to load, packs them, fades the desktop in and captures the result. Each
// step puts the next one in m_arrangeWork, so a single cancel stops the sequence wherever it
// stands. The mood is captured by value because the caller's reference may be gone by then.
void MoodController::scheduleArrangeStep(double delay, const Mood& mood, std::size_t expected, double started)
{
    auto self = m_weakFactory.handle();
    m_arrangeWork = m_services.queue.schedule(delay, [self, mood, expected, started] {
        auto* moods = self.get();
        if (!moods)
            return;
        auto& services = moods->m_services;
        // With four expected and three loaded at the first look, 0.3 seconds in, it looks again at
        // about 0.45, 0.6 and so on. The first look more than 3 seconds after the start packs
        // whatever is there.
        if (services.desktop.loadedWidgetCount() < expected
            && services.queue.now() - started <= packingPatience) {
            moods->scheduleArrangeStep(packingLookInterval, mood, expected, started);
            return;
        }
        services.desktop.arrange("bento", mood.anchor, {});
        moods->m_arrangeWork = services.queue.schedule(packingFadeInDelay, [self, id = mood.id] {
            auto* moods = self.get();
            if (!moods)
                return;
            moods->m_services.desktop.setStaged(Staged::No, Animated::Yes);
            moods->m_arrangeWork = moods->m_services.queue.schedule(packingCaptureDelay, [self, id] {
                // captureLayout records under whichever mood is active, so the places are taken
                // only if that is still the mood that was packed.
                auto* moods = self.get();
                if (moods && moods->m_activeID == id)
                    moods->captureLayout();
            });
        });
    });
}

void MoodController::turnOff()
{
    // Must come first: captureLayout needs the active id, and once the user's desktop is back the
    // store no longer shows the mood's places.
    captureLayout();
    m_arrangeWork.cancel();
    m_captureTimer.cancel();
    // Turning off in the middle of packing would otherwise leave the desktop hidden, since the
    // step that shows it has just been cancelled.
    m_services.desktop.setStaged(Staged::No, Animated::No);
    setActiveID(std::nullopt);
    State state = m_state;
    state.active.reset();
    setState(std::move(state));
    // With no kept desktop to put back, the current widgets and theme stay as they are.
    if (hasOriginal())
        restoreOriginal();
    // The active id is cleared by now, so this takes every backdrop away.
    syncWindows(Fade::Yes);
}

// When the kept file cannot be read, it stays and originalUsed stays false, so hasOriginal still
// holds and the next apply does not overwrite it.
void MoodController::restoreOriginal()
{
    WidgetStore& store = m_services.store;
    auto original = PrefsFile::read(originalFile());
    // An empty document in its place would erase every widget's preferences: the current desktop, the file
    // and the theme stay as they are.
    if (original.state != DocumentState::Loaded) {
        logLine("Couldn't read " + originalFile().string(),
            "your own desktop was not put back, and the file is kept.");
        return;
    }
    store.restorePrefs(std::move(original.file));
    State state = m_state;
    if (state.originalTheme) {
        if (auto theme = WidgetTheme::fromRaw(*state.originalTheme))
            store.setTheme(*theme);
    }
    std::error_code error;
    std::filesystem::remove(originalFile(), error);
    if (error) {
        // Never put back again: the next mood sets the desktop aside afresh.
        logLine("Couldn't remove " + originalFile().string() + ", so it is marked as put back: ",
            error.message());
        state.originalUsed = true;
    }
    state.originalTheme.reset();
    setState(std::move(state));
    // A folder that refused the removal may refuse the state file's new copy too, but not its old one.
    if (m_state.originalUsed) {
        // setState does not report a failed write, so the file itself is read to see whether the
        // mark arrived. Without the mark on disk, the next launch would take the leftover file for
        // a desktop still to be put back.
        auto written = readDocument(stateFile());
        bool marked = written.loaded() && written.value.is_object() && written.value.contains("originalUsed")
            && written.value["originalUsed"] == true;
        if (!marked && !overwriteStateInPlace())
            logLine("Couldn't mark " + originalFile().string() + " as put back in " + stateFile().string());
    }
}

// The call runs once, so each capture schedules the next. The timer is held in m_captureTimer,
// which turnOff cancels to end the chain.
void MoodController::startCapturing()
{
    auto self = m_weakFactory.handle();
    m_captureTimer = m_services.queue.schedule(captureInterval, [self] {
        if (auto* moods = self.get()) {
            moods->captureLayout();
            moods->startCapturing();
        }
    });
}

void MoodController::captureLayout()
{
    if (!m_activeID)
        return;
    const WidgetStore& store = m_services.store;
    std::vector<std::string> onDesktop;
    std::map<std::string, WidgetLayout> layout;
    for (const Widget& widget : store.widgets()) {
        if (widget.kind == Widget::Kind::Legacy)
            continue;
        if (auto status = store.statuses().find(widget.id);
            status != store.statuses().end() && status->second.kind == WidgetStatus::Kind::NotWidget)
            continue;
        WidgetPrefs prefs = store.prefs(widget.id);
        // The same rule as in apply: a widget that is off or floating is not part of the mood.
        if (!prefs.enabled || prefs.onTop)
            continue;
        onDesktop.push_back(widget.id);
        layout[widget.id] = layoutOf(prefs);
    }
    // Starts from the stored entry so that its theme and anchor survive; only the widgets and the
    // layout are replaced below.
    MoodCustomization entry;
    if (auto found = m_custom.find(*m_activeID); found != m_custom.end())
        entry = found->second;
    std::vector<std::string> current;
    if (entry.widgets)
        current = *entry.widgets;
    else if (auto mood = Mood::named(m_activeID))
        current = widgetIDs(*mood);
    // Widgets still on the desktop keep their place in the list, and new ones follow in the
    // store's order. From a, b, c with c, d, a on the desktop, b drops out and d is added, giving
    // a, c, d.
    std::set<std::string> shown(onDesktop.begin(), onDesktop.end());
    std::vector<std::string> list;
    for (const auto& id : current) {
        if (shown.count(id))
            list.push_back(id);
    }
    std::set<std::string> listed(current.begin(), current.end());
    for (const auto& id : onDesktop) {
        if (!listed.count(id))
            list.push_back(id);
    }
    // A missing list or layout differs from an empty one, so the first capture of a mood is stored
    // even if nothing was moved.
    if (entry.widgets == list && entry.layout == layout)
        return;
    entry.widgets = std::move(list);
    entry.layout = std::move(layout);
    // Changed in a copy, because setCustom compares with the current map to decide whether to save
    // and signal.
    MoodCustomizations custom = m_custom;
    custom[*m_activeID] = std::move(entry);
    setCustom(std::move(custom));
}

void MoodController::edit(const Mood& mood, const std::function<void(MoodCustomization&)>& change)
{
    // The places are captured before the change is made, so an edit that keeps the layout, such as
    // a new theme, applies the mood again where its widgets stand now.
    bool wasActive = m_activeID == mood.id;
    if (wasActive)
        captureLayout();
    MoodCustomization before;
    if (auto found = m_custom.find(mood.id); found != m_custom.end())
        before = found->second;
    MoodCustomization changed = before;
    change(changed);
    // The remembered places no longer fit another set of widgets or another side; a new theme keeps them.
    if (changed.widgets != before.widgets || changed.anchor != before.anchor)
        changed.layout.reset();
    MoodCustomizations custom = m_custom;
    // An entry with nothing set is removed instead of stored. An empty widget list counts as set
    // and is kept.
    if (!changed.widgets && !changed.theme && !changed.anchor && !changed.layout)
        custom.erase(mood.id);
    else
        custom[mood.id] = std::move(changed);
    setCustom(std::move(custom));
    // Takes the catalogue mood as given, since apply lays the customisation just saved over it. If
    // the layout was dropped above, the mood's widgets are packed afresh.
    if (wasActive)
        apply(mood);
}

// Nothing is captured first, unlike in edit: the remembered places are meant to go, and apply then
// packs the catalogue's widgets.
void MoodController::reset(const Mood& mood)
{
    MoodCustomizations custom = m_custom;
    custom.erase(mood.id);
    setCustom(std::move(custom));
    if (m_activeID == mood.id)
        apply(mood);
}

void MoodController::syncWindows(Fade fade)
{
    auto mood = active();
    if (!mood) {
        double duration = fade == Fade::Yes ? backdropFadeOut : 0;
        for (auto& [key, window] : m_windows) {
            if (duration <= 0) {
                window->orderOut();
                continue;
            }
            window->setAlpha(0, duration);
            // Only compared with the windows in m_leaving, to find the entry again; the window is
            // owned by that entry from here on.
            auto* leaving = window.get();
            auto self = m_weakFactory.handle();
            ScheduledCall orderOut = m_services.queue.schedule(duration, [self, leaving] {
                auto* moods = self.get();
                if (!moods)
                    return;
                auto& list = moods->m_leaving;
                for (auto it = list.begin(); it != list.end(); ++it) {
                    if (it->window.get() == leaving) {
                        it->window->orderOut();
                        list.erase(it);
                        return;
                    }
                }
            });
            // The window leaves m_windows at once and lives on in m_leaving until its fade ends. A
            // mood applied meanwhile makes new windows and does not reuse the fading ones.
            m_leaving.push_back({ std::move(window), std::move(orderOut) });
        }
        // By now the entries are either ordered out or emptied by the move above.
        m_windows.clear();
        return;
    }
    std::set<std::string> seen;
    for (const DesktopScreen& screen : m_services.screens.current()) {
        seen.insert(screen.key);
        // A screen that already has a window keeps it: the window takes the screen's current frame
        // and shows the mood without a fade, even when one is asked for.
        if (auto found = m_windows.find(screen.key); found != m_windows.end()) {
            found->second->setFrame(screen.frame);
            found->second->show(*mood);
            continue;
        }
        auto window = m_services.backdrops.makeWindow(screen, *this);
        window->show(*mood);
        // Set before the window is ordered front, so that a window about to fade in is not seen at
        // full strength first.
        window->setAlpha(fade == Fade::Yes ? 0 : 1, 0);
        window->orderFront();
        if (fade == Fade::Yes)
            window->setAlpha(1, backdropFadeIn);
        m_windows.emplace(screen.key, std::move(window));
    }
    // Windows whose screen is no longer there go at once, without a fade. Erasing gives the next
    // position, so the loop steps forward only when a window is kept.
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        it->second->orderOut();
        it = m_windows.erase(it);
    }
}

} // namespace zembrio

// The widget page: reconciles the copies that setWidgets lists, lays them out, and posts what native code
// needs to know about them (status, rects, glass, live web pages, data subscriptions).
import { send } from "./bridge.js";
import { isQuiet, runtime } from "./context.js";
import { Copy } from "./copy.js";
import { bento, freeSpot, margin, tidy } from "./layout.js";
import { rearmPollers, resumePollers } from "./pollers.js";
import { mergeSubscriptions } from "./subscriptions.js";
import { updateTicker } from "./ticker.js";
import { glassFor } from "./themes.js";
import { WidgetRecord } from "./widget.js";

const logLimit = 30;
const logWindow = 60000;
const animationTime = 350;
// Automatic places are saved once they have held this long with every widget loaded, and at the latest
// this long after they were first chosen, so that a widget that keeps changing size cannot put it off.
const autoSaveDelay = 1200;
const autoSaveLimit = 6000;

function rounded(value) {
  return Math.round(value * 100) / 100;
}

function rectOf(box) {
  return { x: rounded(box.x), y: rounded(box.y), width: rounded(box.width), height: rounded(box.height) };
}

function union(boxes) {
  const real = boxes.filter((box) => box && box.width > 0 && box.height > 0);
  if (real.length === 0) return null;
  const left = Math.min(...real.map((box) => box.x));
  const top = Math.min(...real.map((box) => box.y));
  const right = Math.max(...real.map((box) => box.x + box.width));
  const bottom = Math.max(...real.map((box) => box.y + box.height));
  return { x: left, y: top, width: right - left, height: bottom - top };
}

function clientBox(element) {
  const rect = element.getBoundingClientRect();
  return { x: rect.left, y: rect.top, width: rect.width, height: rect.height };
}

function validEntry(value) {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  if (typeof value.id !== "string" || value.id === "" || typeof value.path !== "string" || value.path === "") return null;
  return { ...value, root: typeof value.root === "string" && value.root !== "" ? value.root : "widgets" };
}

function validStack(value) {
  if (!value || typeof value !== "object" || typeof value.id !== "string" || !Array.isArray(value.members)) return null;
  const members = value.members.filter((member) => typeof member === "string");
  if (members.length < 2) return null;
  const names = Array.isArray(value.names) ? value.names.map((name) => String(name)) : [];
  return { id: value.id, members, names, active: typeof value.active === "string" ? value.active : members[0] };
}

export class Page {
  constructor(layer) {
    this.layer = layer;
    this.copies = new Map();
    this.order = [];
    this.widgets = new Map();
    this.requests = new Map();
    this.stackChoices = new Map();
    this.stackBars = new Map();
    this.dockTabs = new Map();
    this.posted = {};
    this.forcePost = false;
    this.layoutScheduled = false;
    this.animateNext = false;
    this.logTimes = [];
    this.lastLog = "";
    this.units = [];
    this.pageSize = null;
    this.resizeObserver = new ResizeObserver(() => this.scheduleLayout());
    this.mutationObserver = new MutationObserver(() => this.scheduleLayout());
    this.mutationObserver.observe(layer, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ["data-glass", "data-zembrio-card", "data-zembrio-webpage", "data-url", "data-options"],
    });
    window.addEventListener("resize", () => this.scheduleLayout());
  }

  // setWidgets: the whole placement list of this surface, in order.
  setWidgets(list) {
    const entries = (Array.isArray(list) ? list : []).map(validEntry).filter(Boolean);
    const seen = new Set();
    const animate = this.animateNext;
    this.animateNext = false;
    const order = [];
    for (const entry of entries) {
      if (seen.has(entry.id)) continue;
      seen.add(entry.id);
      order.push(entry.id);
      let copy = this.copies.get(entry.id);
      const widget = this.widgetFor(entry);
      if (copy && copy.widget !== widget) {
        copy.remove();
        this.forgetCopy(copy);
        copy = null;
      }
      if (!copy) {
        copy = new Copy(this, entry, widget);
        this.copies.set(entry.id, copy);
        this.layer.appendChild(copy.element);
        this.resizeObserver.observe(copy.element);
        this.startCopy(copy);
      } else {
        copy.update(entry);
      }
    }
    for (const [id, copy] of [...this.copies]) {
      if (seen.has(id)) continue;
      copy.remove();
      this.forgetCopy(copy);
    }
    this.order = order;
    for (const [key, widget] of [...this.widgets]) {
      if (![...this.copies.values()].some((copy) => copy.widget === widget)) this.widgets.delete(key);
    }
    this.applyStacks();
    if (animate) this.animate([...this.copies.values()]);
    for (const copy of this.copies.values()) if (copy.settled()) copy.render();
    this.scheduleLayout();
  }

  // An entry marked "stopped" (with the widget's name) hung the page before: it is shown, never run.
  widgetFor(entry) {
    const stopped = typeof entry.stopped === "string" && entry.stopped !== "" ? entry.stopped : null;
    const key = `${entry.root}\n${entry.path}${stopped ? "\nstopped" : ""}`;
    let widget = this.widgets.get(key);
    if (!widget) {
      widget = new WidgetRecord(entry.root, entry.path, entry.id.split("~")[0]);
      this.widgets.set(key, widget);
      if (stopped) widget.stop(stopped);
      else widget.load();
    }
    return widget;
  }

  startCopy(copy) {
    const widget = copy.widget;
    const generation = widget.generation;
    copy.style();
    widget.loaded.then(() => {
      if (this.copies.get(copy.id) !== copy || widget.generation !== generation) return;
      this.widgetSettled(copy);
    });
  }

  // The module is evaluated (or failed): render the copy and say how it went.
  widgetSettled(copy) {
    copy.renderError = null;
    copy.reported = null;
    copy.render();
    this.report(copy);
  }

  forgetCopy(copy) {
    this.copies.delete(copy.id);
    this.requests.delete(copy);
    this.resizeObserver.unobserve(copy.element);
  }

  applyStacks() {
    const groups = new Map();
    for (const id of this.order) {
      const copy = this.copies.get(id);
      const stack = validStack(copy.entry.stack);
      copy.stack = stack && stack.members.includes(copy.id) ? stack : null;
      if (!copy.stack) continue;
      const group = groups.get(stack.id) ?? { stack, members: [] };
      group.members.push(copy);
      groups.set(stack.id, group);
    }
    this.units = [];
    const grouped = new Set();
    for (const id of this.order) {
      const copy = this.copies.get(id);
      if (copy.stack) {
        if (grouped.has(copy.stack.id)) continue;
        grouped.add(copy.stack.id);
        const group = groups.get(copy.stack.id);
        const sent = group.stack.active;
        const choice = this.stackChoices.get(group.stack.id);
        if (choice && choice.sent !== sent) this.stackChoices.delete(group.stack.id);
        const wanted = this.stackChoices.get(group.stack.id)?.chosen ?? sent;
        const lead = group.members.find((member) => member.id === wanted) ?? group.members[0];
        const ordered = group.stack.members.map((member) => group.members.find((each) => each.id === member)).filter(Boolean);
        const anchor = ordered[0] ?? lead;
        for (const member of group.members) this.setActive(member, member === lead);
        this.units.push({ key: group.stack.id, lead, anchor, members: group.members, stack: group.stack });
      } else {
        this.setActive(copy, true);
        this.units.push({ key: copy.id, lead: copy, anchor: copy, members: [copy], stack: null });
      }
    }
    for (const [id, bar] of [...this.stackBars]) {
      if (!this.units.some((unit) => unit.stack?.id === id)) {
        bar.remove();
        this.stackBars.delete(id);
      }
    }
  }

  setActive(copy, active) {
    if (copy.active === active) return;
    copy.active = active;
    if (!active) {
      copy.unmount();
      copy.style();
      this.requests.delete(copy);
    } else if (copy.settled()) {
      copy.render();
      this.report(copy);
    }
  }

  selectInStack(unit, member) {
    this.stackChoices.set(unit.stack.id, { sent: unit.stack.active, chosen: member.id });
    send({ type: "stack.select", stack: unit.stack.id, widget: member.id });
    this.applyStacks();
    this.scheduleLayout();
  }

  // Status of one copy: ok with what the widget declares, notWidget, or error with a message.
  report(copy) {
    const widget = copy.widget;
    if (widget.state === "loading") return;
    // A stack member that is not shown still tells the store about its widget, unless a shown copy does.
    if (!copy.active && [...this.copies.values()].some((other) => other.widget === widget && other.active)) return;
    let message;
    if (copy.renderError || widget.state === "error") {
      const text = copy.renderError ? copy.renderErrorMessage() : widget.message;
      message = { type: "status", id: copy.id, status: "error", message: text };
      if (widget.meta) message.meta = widget.meta;
    } else if (widget.state === "notWidget") {
      message = { type: "status", id: copy.id, status: "notWidget", message: widget.message };
    } else {
      const traits = this.traits(copy);
      message = { type: "status", id: copy.id, status: "ok", message: "", settings: widget.schema, resizable: traits.resizable, themed: traits.themed };
      if (widget.meta) message.meta = widget.meta;
    }
    const key = JSON.stringify(message);
    if (copy.reported === key) return;
    copy.reported = key;
    // Every status declares the widget's hosts; only "ok" carries them.
    widget.hostsDeclared = message.status === "ok";
    send(message);
    if (message.status === "error") this.log(`${copy.id}: ${message.message}`);
  }

  // What the copy's last render shows; a copy that is not rendered goes by what another copy showed.
  traits(copy) {
    const widget = copy.widget;
    if (!copy.active || !copy.rendered) return widget.traits ?? { resizable: Boolean(widget.exports?.resizable), themed: widget.kind !== "uebersicht" };
    const card = copy.content.querySelector("[data-zembrio-card]") !== null;
    const glass = copy.content.querySelector("[data-glass]") !== null;
    widget.traits = { resizable: Boolean(widget.exports?.resizable) || card, themed: card || glass };
    return widget.traits;
  }

  copyFailed(copy) {
    this.report(copy);
    if (runtime.preview) this.previewErrors?.add(copy.renderErrorMessage());
  }

  // Before a copy fetches: the widget's hosts must be declared, which an error of any copy undid.
  declareHosts(widget, owner) {
    if (widget.hostsDeclared) return;
    const candidates = [...this.copies.values()].filter((copy) => copy.widget === widget && copy.active && !copy.renderError && widget.state === "ok");
    const copy = candidates.find((each) => each.id === owner) ?? candidates[0];
    if (!copy) return;
    copy.reported = null;
    this.report(copy);
  }

  // The id of a copy of the widget that the page shows, for the messages that say who asks; null when none.
  copyOf(widget) {
    for (const copy of this.copies.values()) if (copy.widget === widget) return copy.id;
    return null;
  }

  requestSource(copy, token, source, interval) {
    const map = this.requests.get(copy) ?? new Map();
    map.set(token, { source, interval });
    this.requests.set(copy, map);
    this.scheduleLayout();
  }

  releaseSource(copy, token) {
    this.requests.get(copy)?.delete(token);
    this.scheduleLayout();
  }

  contextMenu(copy) {
    send({ type: "contextMenu", id: copy.id });
  }

  // Writes "[…]" lines to the desktop's log, at most logLimit a minute and never the same line twice in a row.
  log(text) {
    const now = Date.now();
    this.logTimes = this.logTimes.filter((time) => now - time < logWindow);
    if (text === this.lastLog || this.logTimes.length >= logLimit) return;
    this.logTimes.push(now);
    this.lastLog = text;
    send({ type: "log", message: String(text) });
  }

  scheduleLayout() {
    if (this.layoutScheduled) return;
    this.layoutScheduled = true;
    queueMicrotask(() => {
      this.layoutScheduled = false;
      try {
        this.layout();
      } catch (error) {
        this.log(`layout failed: ${error?.message ?? error}`);
      }
    });
  }

  // While a gesture runs, the layout follows the pointer once a frame.
  layoutNextFrame() {
    if (this.frameScheduled) return;
    this.frameScheduled = true;
    requestAnimationFrame(() => {
      this.frameScheduled = false;
      this.layout();
    });
  }

  // The area the widgets are laid out in: the screen's widget area the host named, else the view's. The host
  // may show only the top-left part of it that holds widgets, which changes nothing here.
  area() {
    return this.pageSize ?? { width: window.innerWidth, height: window.innerHeight };
  }

  setPageSize(size) {
    const valid = (value) => typeof value === "number" && Number.isFinite(value) && value > 0 && value <= 100000;
    // null: the view's own size again; anything else that is no size changes nothing.
    if (size !== null && !(valid(size?.width) && valid(size?.height))) return;
    const next = size === null ? null : { width: size.width, height: size.height };
    if (next?.width === this.pageSize?.width && next?.height === this.pageSize?.height) return;
    this.pageSize = next;
    // Anchored at the top left, so that the layer keeps the size while the view shows only part of it.
    Object.assign(this.layer.style, next ? { right: "auto", bottom: "auto", width: `${next.width}px`, height: `${next.height}px` } : { right: "", bottom: "", width: "", height: "" });
    this.scheduleLayout();
  }

  // The box of a copy at a given offset: its layout base, moved by the offset, scaled from its top-left.
  boxAt(copy, offset) {
    const element = copy.element;
    const scale = copy.scale();
    const base = { x: element.offsetLeft, y: element.offsetTop };
    const width = element.offsetWidth * scale.x;
    const height = element.offsetHeight * scale.y;
    return { x: base.x + offset.x, y: base.y + offset.y, width, height };
  }

  // waiting: the place is one the page chose and has not saved yet. A copy never shown before stays hidden
  // until its place is saved, so that it appears where it stays instead of jumping in sight.
  place(copy, offset, { waiting = false } = {}) {
    const scale = copy.scale();
    const transform = `translate(${offset.x}px, ${offset.y}px) scale(${scale.x}, ${scale.y})`;
    // Writing the same style again would still invalidate the copy's style on some engines.
    if (copy.transform !== transform) {
      copy.transform = transform;
      copy.element.style.transform = transform;
    }
    const hidden = waiting && !copy.shownOnce;
    if (copy.flags.unplaced !== hidden) copy.setFlag("unplaced", hidden);
    if (!hidden) copy.shownOnce = true;
    copy.placedAt = offset;
  }

  // The offset a unit is drawn at; null while the page has not chosen a place for it yet. A unit without
  // an offset is placed again on every pass, around the widgets placed before it, until its place is saved:
  // so the places follow the widgets' order and their final sizes, not the order in which they loaded.
  unitOffset(unit, occupied) {
    const { anchor, lead } = unit;
    const saved = anchor.offset();
    if (saved) return saved;
    if (lead.widget.kind === "uebersicht") return { x: 0, y: 0 };
    if (!lead.settled() || !lead.rendered) return null;
    // The widget under the pointer must not push the others around while they are held, and a widget still
    // loading would take a place before the others' and move them: until it has loaded, the copies keep the
    // places they have, and those without one wait.
    if (this.gestureActive || this.units.some((each) => !each.lead.docked && !each.lead.settled())) return anchor.autoPlace;
    const size = this.boxAt(lead, { x: 0, y: 0 });
    anchor.autoPlace = freeSpot(size, occupied, this.area(), runtime.preview ? 40 : margin);
    return anchor.autoPlace;
  }

  // Saves the automatic places once they have settled: each becomes the copy's own offset, posted as a
  // "moved" that names the page size it was chosen for, so the host keeps it only for this screen size.
  scheduleAutoSave() {
    const pending = this.autoUnits();
    // A widget still loading may take a place before the others' and move them.
    const loading = this.units.some((unit) => !unit.lead.docked && !unit.lead.settled());
    const signature = JSON.stringify([loading, this.area(), pending.map((unit) => [unit.key, unit.anchor.autoPlace])]);
    if (pending.length === 0 || runtime.preview) {
      clearTimeout(this.autoSaveTimer);
      this.autoSaveTimer = null;
      this.autoSignature = null;
      this.autoSince = null;
      return;
    }
    if (signature === this.autoSignature) return;
    this.autoSignature = signature;
    clearTimeout(this.autoSaveTimer);
    this.autoSaveTimer = null;
    if (loading) return;
    this.autoSince ??= performance.now();
    const wait = Math.max(0, Math.min(autoSaveDelay, this.autoSince + autoSaveLimit - performance.now()));
    this.autoSaveTimer = setTimeout(() => this.saveAutoPlaces(), wait);
  }

  autoUnits() {
    return this.units.filter((unit) => unit.box && !unit.lead.docked && !unit.anchor.offset() && unit.lead.widget.kind !== "uebersicht" && unit.anchor.autoPlace);
  }

  saveAutoPlaces() {
    this.autoSaveTimer = null;
    this.autoSignature = null;
    this.autoSince = null;
    if (this.gestureActive) {
      this.scheduleLayout();
      return;
    }
    const area = this.area();
    for (const unit of this.autoUnits()) {
      const offset = { x: Math.round(unit.anchor.autoPlace.x), y: Math.round(unit.anchor.autoPlace.y) };
      for (const member of unit.members) {
        member.localOffset = offset;
        member.reset = false;
        send({ type: "moved", id: member.id, x: offset.x, y: offset.y, auto: { width: area.width, height: area.height } });
      }
    }
    this.scheduleLayout();
  }

  layout() {
    const rects = [];
    const glass = [];
    const webviews = [];
    const tabs = [];
    const occupied = [];
    const waiting = [];
    for (const unit of this.units) {
      if (unit.lead.docked) continue;
      if (unit.anchor.offset() || unit.lead.widget.kind === "uebersicht") this.layoutUnit(unit, occupied);
      else waiting.push(unit);
    }
    for (const unit of waiting) this.layoutUnit(unit, occupied);
    for (const unit of this.units) {
      if (unit.lead.docked) {
        tabs.push(this.layoutDockTab(unit));
        continue;
      }
      if (!unit.box) continue;
      rects.push(rectOf(unit.box));
      // Native panels of a copy not shown yet would show before it.
      if (unit.lead.flags.unplaced) continue;
      glass.push(...this.glassItems(unit.lead));
      webviews.push(...this.webviewItems(unit.lead));
    }
    for (const [key, tab] of [...this.dockTabs]) {
      if (!this.units.some((unit) => unit.key === key && unit.lead.docked)) {
        tab.remove();
        this.dockTabs.delete(key);
      }
    }
    // Native code ignores click-through changes while a button is held; the rectangles follow at the end.
    if (!this.gestureActive) this.postIfChanged("rects", { type: "rects", rects });
    if (tabs.length > 0 || this.posted.dockTabs) this.postIfChanged("dockTabs", { type: "dockTabs", rects: tabs });
    this.postIfChanged("glass", { type: "glass", items: glass });
    this.postIfChanged("webviews", { type: "webviews", items: runtime.preview ? [] : webviews });
    const requests = [];
    for (const [copy, map] of this.requests) if (this.copies.get(copy.id) === copy && copy.active) requests.push(...map.values());
    this.postIfChanged("subscriptions", { type: "system.subscriptions", sources: mergeSubscriptions(requests) });
    this.forcePost = false;
    for (const copy of this.copies.values()) if (copy.active && copy.rendered) this.report(copy);
    this.scheduleAutoSave();
  }

  layoutUnit(unit, occupied) {
    unit.box = null;
    // A file that is not a widget is not laid out; one that is loading is laid out once it has loaded.
    if (!unit.lead.settled() || unit.lead.widget.state === "notWidget") return;
    const offset = this.unitOffset(unit, occupied);
    if (!offset) return;
    const waiting = !runtime.preview && !unit.anchor.offset() && unit.lead.widget.kind !== "uebersicht";
    this.place(unit.lead, offset, { waiting });
    let box = this.boxAt(unit.lead, offset);
    if (box.width <= 0 || box.height <= 0) {
      const inner = union([...unit.lead.content.querySelectorAll("*")].map(clientBox));
      if (inner) box = inner;
    }
    if (unit.stack) box = union([box, this.layoutStackBar(unit, box)]) ?? box;
    unit.box = box;
    occupied.push(box);
  }

  layoutStackBar(unit, box) {
    let bar = this.stackBars.get(unit.stack.id);
    if (!bar) {
      bar = document.createElement("div");
      bar.className = "zw-stackbar";
      this.stackBars.set(unit.stack.id, bar);
      this.layer.appendChild(bar);
    }
    const signature = JSON.stringify([unit.stack.members, unit.stack.names, unit.lead.id]);
    if (bar.dataset.signature !== signature) {
      bar.dataset.signature = signature;
      bar.replaceChildren(
        ...unit.stack.members.map((memberID, index) => {
          const button = document.createElement("button");
          button.type = "button";
          button.textContent = unit.stack.names[index] ?? memberID;
          button.title = button.textContent;
          button.setAttribute("aria-pressed", String(memberID === unit.lead.id));
          button.addEventListener("click", () => {
            const current = this.units.find((each) => each.stack?.id === unit.stack.id);
            const member = current?.members.find((each) => each.id === memberID);
            if (current && member && member !== current.lead) this.selectInStack(current, member);
          });
          return button;
        }),
      );
    }
    const place = [`${box.x}px`, `${box.y + box.height + 6}px`, `${Math.max(box.width, 0)}px`];
    if (bar.dataset.place !== place.join(" ")) {
      bar.dataset.place = place.join(" ");
      [bar.style.left, bar.style.top, bar.style.minWidth] = place;
    }
    return { x: box.x, y: box.y + box.height + 6, width: Math.max(bar.offsetWidth, box.width), height: bar.offsetHeight };
  }

  layoutDockTab(unit) {
    let tab = this.dockTabs.get(unit.key);
    if (!tab) {
      tab = document.createElement("div");
      tab.className = "zw-docktab";
      tab.textContent = (unit.lead.widget.displayName() || "?").slice(0, 1).toUpperCase();
      tab.title = unit.lead.widget.displayName();
      tab.addEventListener("click", () => this.undock(unit.key));
      this.dockTabs.set(unit.key, tab);
      this.layer.appendChild(tab);
    }
    const { side, y } = unit.lead.docked;
    const area = this.area();
    const top = Math.min(Math.max(y - 32, 0), Math.max(area.height - 64, 0));
    const left = side === "left" ? 0 : area.width - 26;
    tab.style.left = `${left}px`;
    tab.style.top = `${top}px`;
    return rectOf({ x: left, y: top, width: 26, height: 64 });
  }

  dock(unit, side, y) {
    unit.lead.docked = { side, y };
    unit.lead.unmount();
    unit.lead.style();
    this.scheduleLayout();
  }

  undock(key) {
    const unit = this.units.find((each) => each.key === key);
    if (!unit || !unit.lead.docked) return;
    unit.lead.docked = null;
    unit.lead.render();
    this.scheduleLayout();
  }

  glassItems(copy) {
    const glass = glassFor(copy.entry.theme, runtime.wallpaperTint);
    if (!glass) return [];
    const scale = copy.scale().x;
    const items = [];
    for (const element of copy.content.querySelectorAll("[data-zembrio-card], [data-glass]")) {
      const box = clientBox(element);
      if (box.width <= 0 || box.height <= 0) continue;
      const item = { ...rectOf(box), radius: rounded((parseFloat(getComputedStyle(element).borderTopLeftRadius) || 0) * scale), ...glass };
      const kind = element.getAttribute("data-glass");
      if (kind === "clear") item.style = "clear";
      items.push(item);
    }
    return items;
  }

  webviewItems(copy) {
    const scale = copy.scale().x;
    const items = [];
    for (const element of copy.content.querySelectorAll("[data-zembrio-webpage]")) {
      const url = element.getAttribute("data-url") ?? "";
      if (!/^https?:\/\//i.test(url)) continue;
      const box = clientBox(element);
      if (box.width <= 0 || box.height <= 0) continue;
      let options = {};
      try {
        options = JSON.parse(element.getAttribute("data-options") ?? "{}") ?? {};
      } catch {
        options = {};
      }
      const item = { key: `${copy.id}#${element.getAttribute("data-zembrio-webpage")}`, url, ...rectOf(box), radius: rounded((parseFloat(getComputedStyle(element).borderTopLeftRadius) || 0) * scale) };
      for (const [name, value] of Object.entries(options)) if (value !== undefined && value !== null) item[name] = name === "reload" ? String(value) : value;
      items.push(item);
    }
    return items;
  }

  postIfChanged(kind, message) {
    const text = JSON.stringify(message);
    if (!this.forcePost && this.posted[kind] === text) return;
    this.posted[kind] = text;
    send(message);
  }

  // Posts glass and live web pages on every frame for a while, so that native panels follow an animation.
  followLive(duration) {
    const until = performance.now() + duration;
    const step = () => {
      this.layout();
      if (performance.now() < until) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }

  animate(copies) {
    if (runtime.lowPower) return;
    for (const copy of copies) copy.setFlag("animating", true);
    for (const bar of this.stackBars.values()) bar.classList.add("zw-animate");
    clearTimeout(this.animationTimer);
    this.animationTimer = setTimeout(() => {
      for (const copy of this.copies.values()) copy.setFlag("animating", false);
      for (const bar of this.stackBars.values()) bar.classList.remove("zw-animate");
      this.scheduleLayout();
    }, animationTime + 50);
    this.followLive(animationTime + 50);
  }

  // Moves every member of a unit to an offset chosen on the page and tells native code.
  moveUnit(unit, offset) {
    for (const member of unit.members) {
      member.localOffset = offset;
      member.reset = false;
      send({ type: "moved", id: member.id, x: offset.x, y: offset.y });
    }
  }

  // After every "ready" native code starts over: subscriptions and the other lists are sent again.
  afterReady() {
    this.forcePost = true;
  }

  // --- Calls from native code ---

  setHidden(hidden) {
    runtime.hidden = hidden === true;
    document.documentElement.classList.toggle("zembrio-hidden", runtime.hidden);
    if (!isQuiet()) resumePollers();
    updateTicker();
  }

  setPaused(paused) {
    runtime.paused = paused === true;
    document.documentElement.classList.toggle("zembrio-paused", runtime.paused);
    if (!isQuiet()) resumePollers();
    updateTicker();
  }

  setLowPower(value) {
    runtime.lowPower = value === true;
    document.documentElement.classList.toggle("zembrio-low-power", runtime.lowPower);
    rearmPollers();
  }

  setWallpaperTint(color) {
    runtime.wallpaperTint = typeof color === "string" && /^#[0-9a-fA-F]{6}$/.test(color) ? color : null;
    if (runtime.wallpaperTint) this.layer.style.setProperty("--wallpaper-tint", runtime.wallpaperTint);
    else this.layer.style.removeProperty("--wallpaper-tint");
    this.scheduleLayout();
  }

  setDragEnabled(enabled) {
    runtime.dragEnabled = enabled === true;
    document.documentElement.classList.toggle("zembrio-drag", runtime.dragEnabled);
  }

  refresh(ids) {
    const wanted = Array.isArray(ids) ? new Set(ids) : null;
    for (const copy of this.copies.values()) if (!wanted || wanted.has(copy.id)) copy.refresh();
  }

  reload(ids) {
    if (!Array.isArray(ids)) return;
    const wanted = new Set(ids.filter((id) => typeof id === "string"));
    const widgets = new Set();
    for (const copy of this.copies.values()) if (wanted.has(copy.widgetID)) widgets.add(copy.widget);
    this.reloadMainStyle();
    for (const widget of widgets) {
      if (widget.stoppedName) continue; // runs again only once an entry no longer marks it stopped
      const copies = [...this.copies.values()].filter((copy) => copy.widget === widget);
      for (const copy of copies) copy.unmount();
      widget.hostsDeclared = false;
      const generation = widget.generation + 1;
      widget.load({ fresh: true }).then(() => {
        if (widget.generation !== generation) return;
        for (const copy of copies) if (this.copies.get(copy.id) === copy) this.widgetSettled(copy);
      });
    }
  }

  // The widgets folder's main.css styles every widget page.
  reloadMainStyle() {
    let link = document.getElementById("zembrio-main-css");
    if (!link) {
      link = document.createElement("link");
      link.id = "zembrio-main-css";
      link.rel = "stylesheet";
      document.head.appendChild(link);
    }
    const url = new URL("../widgets/main.css", window.location.href);
    url.searchParams.set("v", String(Date.now()));
    link.href = url.href;
  }

  resetPosition(id) {
    const copy = this.copies.get(id);
    if (!copy) return;
    const unit = this.units.find((each) => each.members.includes(copy));
    for (const member of unit?.members ?? [copy]) {
      member.localOffset = null;
      member.reset = true;
      member.autoPlace = null;
    }
    this.animate(unit?.members ?? [copy]);
    send({ type: "moved", id, x: 0, y: 0 });
    this.scheduleLayout();
  }

  animateNextLayout() {
    this.animateNext = true;
  }

  arrange(mode, anchor) {
    const units = this.units.filter((unit) => unit.box && !unit.lead.docked);
    if (units.length === 0) return 0;
    const boxes = units.map((unit) => ({ key: unit.key, ...unit.box }));
    const places = mode === "tidy" ? tidy(boxes, this.area()) : bento(boxes, this.area(), anchor === "right" || anchor === "center" ? anchor : "left");
    let moved = 0;
    this.animate(units.flatMap((unit) => unit.members));
    for (const unit of units) {
      const place = places.get(unit.key);
      if (!place) continue;
      const current = unit.anchor.offset() ?? unit.anchor.autoPlace ?? { x: 0, y: 0 };
      const offset = { x: Math.round(current.x + place.x - unit.box.x), y: Math.round(current.y + place.y - unit.box.y) };
      if (Math.abs(offset.x - current.x) < 0.5 && Math.abs(offset.y - current.y) < 0.5) continue;
      this.moveUnit(unit, offset);
      moved += 1;
    }
    this.layout();
    return moved;
  }

  // Floating pages: which widget is under the point, fading it unless it takes clicks.
  fadeAt(x, y, solid) {
    for (const copy of this.copies.values()) if (copy.flags.faded) copy.setFlag("faded", false);
    if (typeof x !== "number" || typeof y !== "number") return { solid: false };
    const solidIDs = new Set(Array.isArray(solid) ? solid : []);
    const unit = [...this.units].reverse().find((each) => each.box && !each.lead.docked && x >= each.box.x && x <= each.box.x + each.box.width && y >= each.box.y && y <= each.box.y + each.box.height);
    if (!unit) return { solid: false };
    const hit = document.elementFromPoint(x, y);
    const asks = Boolean(hit && unit.lead.element.contains(hit) && hit.closest("[data-solid]"));
    const isSolid = unit.members.some((member) => solidIDs.has(member.id)) || asks;
    if (!isSolid) unit.lead.setFlag("faded", true);
    return { id: unit.lead.id, solid: isSolid };
  }

  unitOf(copy) {
    return this.units.find((unit) => unit.members.includes(copy)) ?? null;
  }
}


// One placed widget copy: its root element (carrying the copy id as DOM id, the scale and the offset),
// its preact root with an error boundary, and what it last reported.
import { Component, h, render } from "preact";
import { CopyContext } from "./context.js";
import { cardSizes } from "./kit.js";
import { describe, locationOf } from "./loader.js";
import { resolveSettings } from "./settings.js";
import { copyVariables, themeClass } from "./themes.js";
import { classNameFor, UebersichtView } from "./uebersicht.js";

function number(value) {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

export function offsetOf(value) {
  if (!value || typeof value !== "object") return null;
  const x = number(value.x);
  const y = number(value.y);
  return x === null || y === null ? null : { x, y };
}

export function sizeOf(value) {
  if (!value || typeof value !== "object") return null;
  const width = number(value.width);
  const height = number(value.height);
  return width === null || height === null || width <= 0 || height <= 0 ? null : { width, height };
}

function sameOffset(a, b) {
  return (a === null && b === null) || (a !== null && b !== null && a.x === b.x && a.y === b.y);
}

const stateClasses = { unplaced: "zw-unplaced", dragging: "zw-dragging", faded: "zw-faded", animating: "zw-animate" };

function ErrorView({ title, message }) {
  return h("div", { class: "zw-error", role: "alert" }, h("strong", null, title), message);
}

class ErrorBoundary extends Component {
  constructor(props) {
    super(props);
    this.state = { error: null };
  }

  componentDidCatch(error) {
    this.props.onError(error);
    this.setState({ error });
  }

  render() {
    if (this.state.error) return h(ErrorView, { title: this.props.title, message: this.props.message() });
    return this.props.children;
  }
}

function WidgetView({ widget, view }) {
  const props = { settings: view.settings, size: view.size, theme: view.theme, colors: view.colors, id: view.id };
  switch (widget.kind) {
    case "uebersicht":
      return h(UebersichtView, { widget });
    case "render":
      return h(widget.exports.render, props);
    case "component":
      return h(widget.exports.default, props);
    default:
      return null;
  }
}

export class Copy {
  constructor(page, entry, widget) {
    this.page = page;
    this.id = entry.id;
    this.widgetID = entry.id.split("~")[0];
    this.widget = widget;
    this.entry = entry;
    this.refreshListeners = new Set();
    this.savedState = undefined;
    this.renderError = null;
    this.reported = null;
    this.rendered = false;
    this.localOffset = null;
    this.dragOffset = null;
    this.reset = false;
    this.autoPlace = null;
    this.localSize = null;
    this.localScale = null;
    this.docked = null;
    this.transform = null;
    this.active = true;
    this.flags = { unplaced: true, dragging: false, faded: false, animating: false };

    this.element = document.createElement("div");
    this.element.id = this.id;
    this.element.className = "zw-copy zw-unplaced";
    this.content = document.createElement("div");
    this.content.className = "zw-content";
    this.handle = document.createElement("div");
    this.handle.className = "zw-handle";
    this.element.append(this.content, this.handle);
    this.element.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      page.contextMenu(this);
    });
  }

  onRefresh(listener) {
    this.refreshListeners.add(listener);
    return () => this.refreshListeners.delete(listener);
  }

  refresh() {
    for (const listener of [...this.refreshListeners]) listener();
    this.render();
  }

  // Takes a new entry from setWidgets. A changed saved offset, scale or size replaces what the page did
  // locally; an unchanged one keeps the place the user just dragged to.
  update(entry) {
    const before = this.entry;
    this.entry = entry;
    if (!sameOffset(offsetOf(before.offset), offsetOf(entry.offset))) {
      this.localOffset = null;
      this.reset = false;
    }
    if (JSON.stringify(sizeOf(before.size)) !== JSON.stringify(sizeOf(entry.size))) this.localSize = null;
    if (before.scale !== entry.scale || before.scaleY !== entry.scaleY) this.localScale = null;
  }

  savedOffset() {
    return this.reset ? null : offsetOf(this.entry.offset);
  }

  // The offset the copy is drawn at, or null when the page chooses its place.
  offset() {
    return this.dragOffset ?? this.localOffset ?? this.savedOffset();
  }

  scale() {
    if (this.localScale) return this.localScale;
    const scale = number(this.entry.scale) && this.entry.scale > 0 ? this.entry.scale : 1;
    const scaleY = number(this.entry.scaleY) && this.entry.scaleY > 0 ? this.entry.scaleY : scale;
    return { x: scale, y: scaleY };
  }

  explicitSize() {
    return this.localSize ?? sizeOf(this.entry.size);
  }

  settled() {
    return this.widget.state !== "loading";
  }

  view() {
    const widget = this.widget;
    const explicit = this.explicitSize();
    const metaSize = widget.meta?.size;
    const fallback = sizeOf(metaSize) ?? cardSizes[metaSize] ?? cardSizes.small;
    const size = explicit ? { ...explicit, explicit: true } : { width: fallback.width, height: fallback.height, explicit: false };
    const scope = typeof this.entry.scope === "string" ? this.entry.scope : null;
    return {
      copy: this,
      id: this.id,
      widgetID: this.widgetID,
      scope,
      settings: resolveSettings(widget.schema, this.entry.settings),
      theme: this.entry.theme,
      colors: this.entry.colors && typeof this.entry.colors === "object" ? this.entry.colors : {},
      size,
    };
  }

  // Applies theme, colours, size, state classes and the older format's className to the root element.
  style() {
    const element = this.element;
    const widget = this.widget;
    const classes = ["zw-copy", themeClass(this.entry.theme)];
    if (widget.kind === "uebersicht") {
      const ueberClass = classNameFor(widget.exports.className);
      if (ueberClass) classes.push(ueberClass);
    }
    const explicit = this.explicitSize();
    if (explicit) classes.push("zw-sized");
    for (const [flag, name] of Object.entries(stateClasses)) if (this.flags[flag]) classes.push(name);
    if (!this.active || this.docked) classes.push("zw-inactive");
    element.className = classes.join(" ");
    element.style.width = explicit ? `${explicit.width}px` : "";
    element.style.height = explicit ? `${explicit.height}px` : "";
    for (const name of [...element.style]) if (name.startsWith("--")) element.style.removeProperty(name);
    for (const [name, value] of Object.entries(copyVariables(this.entry.theme, this.entry.colors, this.widgetID))) element.style.setProperty(name, value);
  }

  setFlag(flag, on) {
    this.flags[flag] = on;
    this.element.classList.toggle(stateClasses[flag], on);
  }

  renderErrorMessage() {
    const error = this.renderError;
    if (!error) return "";
    if (error.name === "RenderLoopError") return error.message;
    const location = locationOf(error, this.widget.graph?.urls() ?? []);
    return `${this.widget.displayName()} threw while rendering: ${describe(error)}${location ? ` (${location})` : ""}`;
  }

  render() {
    this.style();
    const widget = this.widget;
    if (!this.active || widget.state === "loading") {
      render(null, this.content);
      return;
    }
    let tree;
    if (widget.state !== "ok") {
      tree = widget.state === "error" ? h(ErrorView, { title: widget.displayName(), message: widget.message }) : null;
    } else {
      const view = this.view();
      tree = h(
        CopyContext.Provider,
        { value: view },
        h(
          ErrorBoundary,
          {
            key: widget.generation,
            title: widget.displayName(),
            message: () => this.renderErrorMessage(),
            onError: (error) => {
              this.renderError = error;
              this.page.copyFailed(this);
            },
          },
          h(WidgetView, { widget, view }),
        ),
      );
    }
    try {
      render(tree, this.content);
    } catch (error) {
      this.renderError = error;
      this.page.copyFailed(this);
    }
    this.rendered = true;
    this.page.scheduleLayout();
  }

  unmount() {
    render(null, this.content);
    this.rendered = false;
  }

  remove() {
    this.unmount();
    this.element.remove();
    this.refreshListeners.clear();
  }
}

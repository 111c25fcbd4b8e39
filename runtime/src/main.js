// The widget runtime page's entry: builds the window.zembrio namespace that native code calls, then says
// "ready" once for this load.
import { send } from "./bridge.js";
import { runtime } from "./context.js";
import { installGestures } from "./gestures.js";
import { installRenderGuard } from "./guard.js";
import { Page } from "./page.js";
import { startPreview } from "./preview.js";
import * as system from "./system.js";

installRenderGuard();
const page = new Page(document.getElementById("zembrio-layer"));
runtime.page = page;
installGestures(page);
page.reloadMainStyle();

// Errors that escape every widget: logged (and, in previews, reported) without stopping the page.
function uncaught(text) {
  page.log(text);
  page.previewErrors?.add(text);
}
window.addEventListener("error", (event) => {
  // The engine's notice that a resize observer left sizes for the next frame carries no error and says
  // nothing about any widget.
  if (!event.error && /^ResizeObserver loop/.test(event.message ?? "")) return;
  uncaught(`Uncaught ${event.error?.name ?? "error"}: ${event.error?.message ?? event.message}`);
});
window.addEventListener("unhandledrejection", (event) => {
  const reason = event.reason;
  uncaught(`Unhandled rejection: ${reason instanceof Error ? `${reason.name}: ${reason.message}` : String(reason)}`);
});
document.addEventListener("contextmenu", (event) => event.preventDefault());
// A link to one of the app's own pages would replace the runtime; such clicks go nowhere.
document.addEventListener(
  "click",
  (event) => {
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link) return;
    const target = new URL(link.href, window.location.href);
    if (target.protocol === window.location.protocol && target.host === window.location.host) event.preventDefault();
  },
  true,
);

// Every function catches what goes wrong inside it, so that no call throws into native code.
function guarded(name, body) {
  return (...args) => {
    try {
      return body(...args);
    } catch (error) {
      page.log(`${name} failed: ${error?.message ?? error}`);
      return undefined;
    }
  };
}

window.zembrio = {
  setWidgets: guarded("setWidgets", (widgets) => page.setWidgets(widgets)),
  setRoots: guarded("setRoots", (roots) => {
    runtime.roots = roots && typeof roots === "object" ? { ...roots } : null;
  }),
  setPageSize: guarded("setPageSize", (size) => page.setPageSize(size)),
  setDragEnabled: guarded("setDragEnabled", (enabled) => page.setDragEnabled(enabled)),
  setFlingEnabled: guarded("setFlingEnabled", (value) => {
    runtime.flingEnabled = value === true;
  }),
  setHidden: guarded("setHidden", (hidden) => page.setHidden(hidden)),
  setPaused: guarded("setPaused", (paused) => page.setPaused(paused)),
  setLowPower: guarded("setLowPower", (value) => page.setLowPower(value)),
  setWallpaperTint: guarded("setWallpaperTint", (color) => page.setWallpaperTint(color)),
  refresh: guarded("refresh", (ids) => page.refresh(ids)),
  reload: guarded("reload", (ids) => page.reload(ids)),
  resetPosition: guarded("resetPosition", (id) => page.resetPosition(id)),
  arrange: (mode, anchor, avoid) => {
    try {
      return page.arrange(mode, anchor, avoid);
    } catch (error) {
      page.log(`arrange failed: ${error?.message ?? error}`);
      return 0;
    }
  },
  animateNextLayout: guarded("animateNextLayout", () => page.animateNextLayout()),
  fadeAt: (x, y, solid) => {
    try {
      return page.fadeAt(x, y, solid);
    } catch (error) {
      page.log(`fadeAt failed: ${error?.message ?? error}`);
      return { solid: false };
    }
  },
  preview: guarded("preview", (widget, settle) => startPreview(page, widget, settle)),
  system: {
    receive: guarded("system.receive", (source, data) => system.receive(source, data)),
    receiveAll: guarded("system.receiveAll", (payloads) => system.receiveAll(payloads)),
  },
};

page.afterReady();
send({ type: "ready" });

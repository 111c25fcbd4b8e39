// Page-wide state shared by the runtime's parts, and the context through which a widget's hooks reach
// the copy they render in.
import { createContext } from "preact";

export const runtime = {
  preview: new URLSearchParams(window.location.search).get("preview") === "1",
  hidden: false,
  paused: false,
  lowPower: false,
  dragEnabled: false,
  flingEnabled: false,
  roots: null,
  wallpaperTint: null,
  page: null,
};

// The value is a fresh view of the copy on every render: {copy, id, widgetID, scope, settings, theme,
// colors, size}.
export const CopyContext = createContext(null);

// Hidden and paused pages do no timed work.
export function isQuiet() {
  return runtime.hidden || runtime.paused;
}

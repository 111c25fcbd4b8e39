// Preview mode: renders the one widget of a preview call, lets it run for the settle time, and posts one
// "preview" report with its bounds, meta, settings schema and errors.
import { send } from "./bridge.js";
import { notAWidgetText } from "./widget.js";

let started = false;

// The widget's area: its root and everything drawn inside it, grown to whole points.
function boundsOf(copy) {
  const boxes = [copy.element, ...copy.element.querySelectorAll("*")]
    .filter((element) => !element.classList.contains("zw-handle"))
    .map((element) => element.getBoundingClientRect())
    .filter((rect) => rect.width > 0 && rect.height > 0);
  if (boxes.length === 0) return null;
  const left = Math.floor(Math.min(...boxes.map((rect) => rect.left)));
  const top = Math.floor(Math.min(...boxes.map((rect) => rect.top)));
  const right = Math.ceil(Math.max(...boxes.map((rect) => rect.right)));
  const bottom = Math.ceil(Math.max(...boxes.map((rect) => rect.bottom)));
  return { x: left, y: top, width: right - left, height: bottom - top };
}

// A page that draws no frames (hidden or throttled by the engine) waits this long instead, in milliseconds.
const frameWait = 200;

// Two frames, so that what the widget drew is laid out and painted.
function afterFrames() {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, frameWait);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(timer);
        resolve();
      }),
    );
  });
}

export function startPreview(page, widget, settle) {
  if (started || !widget || typeof widget !== "object") return;
  started = true;
  page.previewErrors = new Set();
  const entry = { id: String(widget.id ?? "preview"), path: String(widget.path ?? ""), root: typeof widget.root === "string" ? widget.root : "preview", settings: widget.settings ?? {}, theme: widget.theme };
  page.setWidgets([entry]);
  const copy = page.copies.get(entry.id);
  const wait = typeof settle === "number" && settle > 0 ? settle : 0;
  const settled = new Promise((resolve) => setTimeout(resolve, wait));
  // One report whatever happens: a failure of the runtime's own is reported as the preview's error.
  Promise.all([settled, copy?.widget.loaded])
    .then(afterFrames)
    .then(() => report(page, copy))
    .catch((error) => send({ type: "preview", settings: [], errors: [`The preview couldn't be finished: ${error?.message ?? error}`] }));
}

async function report(page, copy) {
  const message = { type: "preview", settings: [], errors: [] };
  if (copy) {
    const widget = copy.widget;
    if (widget.meta) message.meta = widget.meta;
    message.settings = widget.schema;
    if (widget.state === "error") page.previewErrors.add(widget.message);
    if (widget.state === "notWidget") page.previewErrors.add(notAWidgetText);
    if (copy.renderError) page.previewErrors.add(copy.renderErrorMessage());
    page.layout();
    let bounds = boundsOf(copy);
    // A widget that places itself outside the page (an older-format widget's className) is moved in.
    if (bounds && (bounds.x < 2 || bounds.y < 2 || bounds.x + bounds.width > window.innerWidth - 2 || bounds.y + bounds.height > window.innerHeight - 2)) {
      const current = copy.offset() ?? copy.autoPlace ?? { x: 0, y: 0 };
      copy.localOffset = { x: current.x + 40 - bounds.x, y: current.y + 40 - bounds.y };
      page.layout();
      await afterFrames();
      bounds = boundsOf(copy);
    }
    if (bounds) message.bounds = bounds;
  }
  message.errors = [...page.previewErrors].filter((text) => typeof text === "string" && text !== "");
  send(message);
}

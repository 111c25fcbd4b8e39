// Moving and resizing widgets with the pointer while dragging is enabled: a press anywhere on a widget
// that moves past a small threshold drags it; the corner handle resizes it. Floating pages dock a widget
// that is thrown against the left or right edge as a tab.
import { send } from "./bridge.js";
import { runtime } from "./context.js";

const threshold = 4;
const minimumScale = 0.25;
const maximumScale = 4;
const minimumSize = 40;
const maximumSize = 4000;
const noDrag = "input, textarea, select, option, [contenteditable=''], [contenteditable='true'], [data-no-drag]";

function clamp(value, low, high) {
  return Math.min(Math.max(value, low), high);
}

export function installGestures(page) {
  let gesture = null;
  // The click that the end of a gesture may produce goes nowhere; the next press starts afresh.
  let swallowClick = false;

  function suppressNextClick() {
    swallowClick = true;
  }

  window.addEventListener(
    "click",
    (event) => {
      if (!swallowClick) return;
      swallowClick = false;
      event.stopPropagation();
      event.preventDefault();
    },
    true,
  );
  window.addEventListener("pointerdown", () => {
    swallowClick = false;
  }, true);

  function startMove(copy, unit, event) {
    gesture = {
      kind: "move",
      copy,
      unit,
      pointer: event.pointerId,
      startX: event.clientX,
      startY: event.clientY,
      origin: unit.anchor.offset() ?? unit.anchor.autoPlace ?? copy.placedAt ?? { x: 0, y: 0 },
      active: false,
    };
  }

  function startResize(copy, unit, event) {
    const scale = copy.scale();
    const explicit = copy.explicitSize();
    gesture = {
      kind: "resize",
      copy,
      unit,
      pointer: event.pointerId,
      startX: event.clientX,
      startY: event.clientY,
      bySize: page.traits(copy).resizable,
      width: explicit?.width ?? copy.element.offsetWidth,
      height: explicit?.height ?? copy.element.offsetHeight,
      scale,
      active: true,
    };
    page.gestureActive = true;
    event.preventDefault();
    event.stopPropagation();
  }

  function moveTo(event) {
    const dx = event.clientX - gesture.startX;
    const dy = event.clientY - gesture.startY;
    if (!gesture.active) {
      if (Math.hypot(dx, dy) < threshold) return;
      gesture.active = true;
      page.gestureActive = true;
      window.getSelection()?.removeAllRanges();
      gesture.copy.setFlag("dragging", true);
      send({ type: "dragging", active: true });
    }
    const offset = { x: gesture.origin.x + dx, y: gesture.origin.y + dy };
    for (const member of gesture.unit.members) member.dragOffset = offset;
    page.layoutNextFrame();
  }

  function resizeTo(event) {
    const dx = event.clientX - gesture.startX;
    const dy = event.clientY - gesture.startY;
    const { copy, scale } = gesture;
    // The host draws the whole page while a widget may grow past what it drew.
    if (!gesture.announced) {
      gesture.announced = true;
      send({ type: "dragging", active: true, gesture: "resize" });
    }
    if (gesture.bySize) {
      copy.localSize = {
        width: Math.round(clamp(gesture.width + dx / scale.x, minimumSize, maximumSize)),
        height: Math.round(clamp(gesture.height + dy / scale.y, minimumSize, maximumSize)),
      };
      copy.render();
    } else {
      const width = gesture.width * scale.x;
      const height = gesture.height * scale.y;
      if (event.altKey) {
        copy.localScale = { x: clamp((scale.x * (width + dx)) / width, minimumScale, maximumScale), y: clamp((scale.y * (height + dy)) / height, minimumScale, maximumScale) };
      } else {
        const ratio = ((width + dx) / width + (height + dy) / height) / 2;
        const x = clamp(scale.x * ratio, minimumScale, maximumScale);
        copy.localScale = { x, y: x * (scale.y / scale.x) };
      }
      copy.style();
    }
    page.layoutNextFrame();
  }

  function finish(cancelled) {
    const current = gesture;
    gesture = null;
    page.gestureActive = false;
    if (!current || !current.active) return;
    const { copy, unit } = current;
    if (current.kind === "move") {
      copy.setFlag("dragging", false);
      const offset = copy.dragOffset;
      for (const member of unit.members) member.dragOffset = null;
      if (!cancelled && offset) {
        const final = { x: Math.round(offset.x), y: Math.round(offset.y) };
        const edge = runtime.flingEnabled ? dockSide(unit) : null;
        if (edge) page.dock(unit, edge, unit.box ? unit.box.y + unit.box.height / 2 : 0);
        else page.moveUnit(unit, final);
      }
      send({ type: "dragging", active: false });
      if (!cancelled) suppressNextClick();
    } else if (!cancelled) {
      if (current.announced) send({ type: "dragging", active: false, gesture: "resize" });
      if (current.bySize && copy.localSize) send({ type: "resized", id: copy.id, size: copy.localSize });
      else if (copy.localScale) {
        const message = { type: "resized", id: copy.id, scale: round(copy.localScale.x) };
        if (Math.abs(copy.localScale.y - copy.localScale.x) > 0.01) message.scaleY = round(copy.localScale.y);
        send(message);
      }
      suppressNextClick();
    } else {
      if (current.announced) send({ type: "dragging", active: false, gesture: "resize" });
      copy.localSize = null;
      copy.localScale = null;
      copy.render();
    }
    page.layout();
  }

  // A widget dropped with more than half of it past the left or right edge docks there.
  function dockSide(unit) {
    const box = unit.box;
    if (!box) return null;
    const centre = box.x + box.width / 2;
    if (centre < 0) return "left";
    if (centre > page.area().width) return "right";
    return null;
  }

  page.layer.addEventListener(
    "pointerdown",
    (event) => {
      if (!runtime.dragEnabled || event.button !== 0 || gesture) return;
      const element = event.target instanceof Element ? event.target.closest(".zw-copy") : null;
      const copy = element ? page.copies.get(element.id) : null;
      if (!copy) return;
      const unit = page.unitOf(copy);
      if (!unit) return;
      if (event.target.closest(".zw-handle")) startResize(copy, unit, event);
      else if (!event.target.closest(noDrag)) startMove(copy, unit, event);
      else return;
      try {
        element.setPointerCapture(event.pointerId);
      } catch {
        // The pointer may already be gone; the gesture then ends with the next pointerup.
      }
    },
    true,
  );
  window.addEventListener("pointermove", (event) => {
    if (!gesture || event.pointerId !== gesture.pointer) return;
    if (gesture.kind === "move") moveTo(event);
    else resizeTo(event);
  });
  window.addEventListener("pointerup", (event) => {
    if (gesture && event.pointerId === gesture.pointer) finish(false);
  });
  window.addEventListener("pointercancel", (event) => {
    if (gesture && event.pointerId === gesture.pointer) finish(true);
  });
  window.addEventListener("keydown", (event) => {
    if (gesture && event.key === "Escape") finish(true);
  });
  window.addEventListener("blur", () => {
    if (gesture) finish(true);
  });
}

function round(value) {
  return Math.round(value * 1000) / 1000;
}

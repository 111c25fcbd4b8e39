// Cuts off render loops: a component that renders again and again without the page ever getting back to
// its event loop throws, so the copy's error boundary stops it and the other widgets go on. And names the
// widget whose code runs, so that native code knows which one to pause when code that never returns hangs
// the page.
import { options } from "preact";
import { send } from "./bridge.js";
import { CopyContext } from "./context.js";

export const renderLimit = 1000;

export class RenderLoopError extends Error {
  constructor() {
    super(`A component rendered more than ${renderLimit} times in a row without pausing (a render loop), so Zembrio stopped it. Look for state that is set on every render or in an effect without dependencies.`);
    this.name = "RenderLoopError";
  }
}

let turn = 0;
let turnScheduled = false;

function endTurnSoon() {
  if (turnScheduled) return;
  turnScheduled = true;
  // A macrotask: a loop of microtasks or synchronous renders never reaches it.
  setTimeout(() => {
    turnScheduled = false;
    turn += 1;
  }, 0);
}

let running = null;

// Tells native code that the widget's code is about to run. Posted only when the running widget changes,
// as this comes before every render.
export function aboutToRun(widget) {
  if (!widget || widget.id === running) return;
  running = widget.id;
  send({ type: "running", widget: widget.id });
}

export function installRenderGuard() {
  // "__r" is preact's hook before each component render; "__c" is the vnode's component instance.
  const previous = options.__r;
  options.__r = (vnode) => {
    if (previous) previous(vnode);
    const component = vnode.__c;
    if (!component) return;
    // "__n" is the context the component renders in; the copy's provider is in it under the context's id.
    const view = component.__n?.[CopyContext.__c]?.props?.value;
    if (view) aboutToRun(view.copy.widget);
    if (component.__zembrioTurn !== turn) {
      component.__zembrioTurn = turn;
      component.__zembrioRenders = 0;
    }
    component.__zembrioRenders += 1;
    endTurnSoon();
    if (component.__zembrioRenders > renderLimit) {
      component.__zembrioRenders = 0;
      throw new RenderLoopError();
    }
  };
}

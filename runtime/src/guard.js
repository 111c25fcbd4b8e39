// Cuts off render loops: a component that renders again and again without the page ever getting back to
// its event loop throws, so the copy's error boundary stops it and the other widgets go on.
import { options } from "preact";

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

export function installRenderGuard() {
  // "__r" is preact's hook before each component render; "__c" is the vnode's component instance.
  const previous = options.__r;
  options.__r = (vnode) => {
    if (previous) previous(vnode);
    const component = vnode.__c;
    if (!component) return;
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

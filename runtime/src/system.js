// The latest payload of every data source that a widget on the page reads, and who listens to it. Native
// code pushes the changed sources of each moment as one batch, and a source again only once it changes, so
// the latest payload is kept while no widget listens: one that listens again finds it; every listener of a batch updates in the
// same render pass, and a batch that comes just before the ticker's next second waits for it, so that the
// page changes once for both.
import { holdForTick } from "./ticker.js";

const payloads = new Map();
const listeners = new Map();
const held = new Map();

// One batch: an object of source name → payload.
export function receiveAll(batch) {
  if (!batch || typeof batch !== "object" || Array.isArray(batch)) return;
  take(Object.keys(batch).map((source) => [source, batch[source]]));
}

// One source: a batch of one.
export function receive(source, data) {
  if (typeof source === "string") take([[source, data]]);
}

function take(batch) {
  const entries = [];
  for (const [source, data] of batch) {
    if (listeners.get(source)?.size > 0) entries.push([source, data]);
    else payloads.set(source, data);
  }
  if (entries.length === 0) return;
  if (held.size > 0 || holdForTick(applyHeld)) {
    for (const [source, data] of entries) held.set(source, data);
    return;
  }
  apply(entries);
}

function applyHeld() {
  const entries = [...held];
  held.clear();
  apply(entries);
}

// Listeners set preact state, which renders once for all of them after this returns.
function apply(entries) {
  for (const [source, data] of entries) {
    payloads.set(source, data);
    for (const listener of [...(listeners.get(source) ?? [])]) listener(data);
  }
}

export function latest(source) {
  return payloads.get(source);
}

export function listen(source, listener) {
  const set = listeners.get(source) ?? new Set();
  set.add(listener);
  listeners.set(source, set);
  return () => set.delete(listener);
}

// The latest payload of every data source that a widget on the page reads, and who listens to it.

const payloads = new Map();
const listeners = new Map();

export function receive(source, data) {
  const set = listeners.get(source);
  if (!set || set.size === 0) {
    payloads.delete(source);
    return;
  }
  payloads.set(source, data);
  for (const listener of [...set]) listener(data);
}

export function latest(source) {
  return payloads.get(source);
}

export function listen(source, listener) {
  const set = listeners.get(source) ?? new Set();
  set.add(listener);
  listeners.set(source, set);
  return () => {
    set.delete(listener);
    if (set.size === 0) payloads.delete(source);
  };
}

// Data sources, their default and minimum intervals in milliseconds, and the page-wide merge of the
// widgets' requests into the one map that "system.subscriptions" carries.

// Source name → [default interval or null when the source is sampled only on events, minimum interval].
export const sources = {
  system: [5000, 1000],
  cpu: [1000, 500],
  memory: [2000, 1000],
  disk: [5000, 1000],
  battery: [60000, 10000],
  network: [1000, 500],
  audio: [null, 1000],
  displays: [null, 1000],
  apps: [null, 1000],
  processes: [3000, 1000],
  nowPlaying: [null, 1000],
  calendar: [300000, 60000],
  reminders: [300000, 60000],
  photos: [3600000, 60000],
  screenCapture: [null, 1000],
  files: [null, 1000],
  bluetooth: [60000, 15000],
  activity: [2000, 1000],
  textCapture: [null, 1000],
};

// Merges requests ({source, interval}; interval in milliseconds, or null for the source's default) into
// one interval per source. A request for the default counts as the default interval, so no widget is
// slowed below what it asked for; a source whose every request wants the default is sent as null.
export function mergeSubscriptions(requests) {
  const wanted = new Map();
  for (const { source, interval } of requests) {
    if (typeof source !== "string" || source === "") continue;
    const explicit = typeof interval === "number" && Number.isFinite(interval) && interval > 0;
    const entry = wanted.get(source) ?? { explicit: [], defaults: false };
    if (explicit) entry.explicit.push(interval);
    else entry.defaults = true;
    wanted.set(source, entry);
  }
  const merged = {};
  for (const [source, { explicit, defaults }] of [...wanted].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) {
    if (explicit.length === 0) {
      merged[source] = null;
      continue;
    }
    const fallback = sources[source]?.[0] ?? null;
    const candidates = defaults && fallback !== null ? [...explicit, fallback] : explicit;
    merged[source] = Math.min(...candidates);
  }
  return merged;
}

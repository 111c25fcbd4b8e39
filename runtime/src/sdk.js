// The "zembrio" module that widgets import: data hooks, governed network and shell access, settings,
// size, storage and address helpers. Each module gets its own copy, bound to its widget and its address.
import { useCallback, useContext, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { request, send } from "./bridge.js";
import { CopyContext, runtime } from "./context.js";
import { Alignment, Poller } from "./pollers.js";
import { appIconURL, fileIconURL, symbolURL, userImageURL } from "./routes.js";
import { latest, listen } from "./system.js";
import { second } from "./ticker.js";

function useView() {
  const view = useContext(CopyContext);
  if (!view) throw new Error("Zembrio hooks work only inside a widget's render.");
  return view;
}

function previewExport(widget) {
  const value = widget?.exports?.preview;
  return value && typeof value === "object" ? value : null;
}

// Sample data of `export const preview`, used in preview mode where commands, fetches and personal
// sources give nothing.
function sampleFetch(widget, url) {
  const samples = previewExport(widget)?.fetch;
  if (!samples || typeof samples !== "object") return undefined;
  const address = String(url);
  if (Object.prototype.hasOwnProperty.call(samples, address)) return samples[address];
  let best;
  for (const key of Object.keys(samples)) {
    if (key !== "*" && address.startsWith(key) && (best === undefined || key.length > best.length)) best = key;
  }
  if (best !== undefined) return samples[best];
  return samples["*"];
}

function sampleCommand(widget, command) {
  const sample = previewExport(widget)?.command;
  if (typeof sample === "string") return sample;
  if (sample && typeof sample === "object" && typeof sample[command] === "string") return sample[command];
  return undefined;
}

function sampleSystem(widget, source) {
  if (!runtime.preview) return undefined;
  const samples = previewExport(widget)?.system;
  return samples && typeof samples === "object" ? samples[source] : undefined;
}

// One governed fetch. owner is the copy id (or widget id) that the host looks declared hosts up by.
export async function governedFetch(widget, owner, url, options = {}) {
  runtime.page?.declareHosts(widget, owner);
  const message = { type: "fetch", url: String(url), owner };
  if (options.method) message.method = String(options.method);
  const headers = {};
  for (const [key, value] of Object.entries(options.headers ?? {})) if (typeof value === "string") headers[key] = value;
  if (options.body !== undefined && options.body !== null) {
    if (typeof options.body === "string") message.body = options.body;
    else {
      message.body = JSON.stringify(options.body);
      if (!Object.keys(headers).some((key) => key.toLowerCase() === "content-type")) headers["Content-Type"] = "application/json";
    }
  }
  message.headers = headers;
  let reply;
  try {
    reply = await request(message);
  } catch (error) {
    const sample = runtime.preview ? sampleFetch(widget, url) : undefined;
    if (sample === undefined) throw error;
    const text = typeof sample === "string" ? sample : JSON.stringify(sample);
    reply = { status: 200, text, url: String(url), contentType: typeof sample === "string" ? "text/plain" : "application/json" };
  }
  const response = {
    status: typeof reply?.status === "number" ? reply.status : 0,
    text: typeof reply?.text === "string" ? reply.text : "",
    url: typeof reply?.url === "string" ? reply.url : String(url),
    contentType: typeof reply?.contentType === "string" ? reply.contentType : "",
  };
  response.ok = response.status >= 200 && response.status < 300;
  response.data = response.text;
  if (options.as === "json") {
    try {
      response.data = JSON.parse(response.text);
    } catch (error) {
      // An error page is rarely JSON: the failed status is the news, not the body's format.
      if (!response.ok) response.data = null;
      else throw new Error(`${response.url} didn't answer with JSON: ${error.message}`);
    }
  }
  return response;
}

// One shell command; resolves with {output, error}. Commands run in the widgets folder.
export async function runCommand(widget, command) {
  const reply = await request({ type: "run", command: String(command) });
  let output = typeof reply?.output === "string" ? reply.output : "";
  const error = typeof reply?.error === "string" ? reply.error : null;
  if (runtime.preview) {
    const sample = sampleCommand(widget, String(command));
    if (sample !== undefined) output = sample;
  }
  return { output, error };
}

export function openURL(url) {
  send({ type: "openURL", url: String(url) });
}

export const system = {
  async get(source) {
    const reply = await request({ type: "system.get", source: String(source) });
    return reply?.data ?? null;
  },
  // copy: the id of the copy whose widget asks, when known, so that a question the app puts to the user for
  // the action can name the widget.
  async action(source, action, args = {}, copy = null) {
    const message = { type: "system.action", source: String(source), action: String(action), args: args ?? {} };
    if (typeof copy === "string") message.copy = copy;
    const reply = await request(message);
    return reply?.result ?? null;
  },
};

function filesOver(actions) {
  return {
    list: (path, options = {}) => actions.action("files", "list", { ...options, path }),
    open: (path) => actions.action("files", "open", { path }),
    reveal: (path) => actions.action("files", "reveal", { path }),
  };
}

export const files = filesOver(system);
export const openPath = files.open;
export const revealPath = files.reveal;

// Whether two answers of a command, fetch or folder listing are the same: equal JSON-like values, compared
// down to a bounded number of parts (an answer too big to compare counts as new).
function sameAnswer(a, b) {
  let budget = 5000;
  const same = (x, y) => {
    if (Object.is(x, y)) return true;
    if (--budget < 0 || typeof x !== "object" || typeof y !== "object" || x === null || y === null) return false;
    if (Array.isArray(x) !== Array.isArray(y)) return false;
    const keys = Object.keys(x);
    if (keys.length !== Object.keys(y).length) return false;
    return keys.every((key) => Object.prototype.hasOwnProperty.call(y, key) && same(x[key], y[key]));
  };
  return same(a, b);
}

// Re-runs work on an interval (milliseconds), on refresh(ids) and on demand; the answer is the latest
// {data, error, loading} and a refresh function.
function useRepeating(load, key, interval) {
  const view = useView();
  const [state, setState] = useState({ data: null, error: null, loading: load !== null });
  const latestLoad = useRef(load);
  latestLoad.current = load;
  const run = useRef(() => {});
  useEffect(() => {
    if (load === null) {
      setState({ data: null, error: null, loading: false });
      return undefined;
    }
    let live = true;
    let serial = 0;
    // A run the widget asks for shows as loading; the interval's own runs do not, and an answer equal to
    // the last one keeps the state, so a poll that finds nothing new renders nothing.
    run.current = (shown = true) => {
      const mine = ++serial;
      if (shown) setState((previous) => (previous.loading ? previous : { ...previous, loading: true }));
      Promise.resolve()
        .then(() => latestLoad.current())
        .then(
          (data) => live && mine === serial && setState((previous) => (!previous.loading && previous.error === null && sameAnswer(previous.data, data) ? previous : { data, error: null, loading: false })),
          (error) => {
            const text = error?.message ?? String(error);
            if (live && mine === serial) setState((previous) => (!previous.loading && previous.error === text ? previous : { data: previous.data, error: text, loading: false }));
          },
        );
    };
    run.current();
    const poller = interval > 0 ? new Poller(interval, () => run.current(false)) : null;
    const stopRefresh = view.copy.onRefresh(() => run.current());
    return () => {
      live = false;
      poller?.stop();
      stopRefresh();
    };
  }, [key, interval]);
  const refresh = useCallback(() => run.current(), []);
  return { ...state, refresh };
}

// The time for a clock that shows it in steps of the interval: Date.now() rounded down to the step.
function clockTime(time, interval) {
  return Math.floor(time / interval) * interval;
}

// A copy of the SDK for one module of one widget.
export function sdkFor(widget, moduleURL) {
  // The widget's own actions name one of its copies on the page.
  const widgetSystem = {
    get: system.get,
    action: (source, action, args = {}) => system.action(source, action, args, runtime.page?.copyOf?.(widget) ?? null),
  };
  const widgetFiles = filesOver(widgetSystem);

  function useSystem(source, options) {
    const view = useView();
    const interval = typeof options === "number" ? options : typeof options?.interval === "number" ? options.interval : null;
    const [data, setData] = useState(() => latest(source) ?? sampleSystem(widget, source) ?? null);
    useLayoutEffect(() => {
      const token = {};
      runtime.page?.requestSource(view.copy, token, source, interval);
      const stop = listen(source, setData);
      const current = latest(source);
      if (current !== undefined) setData(current);
      return () => {
        stop();
        runtime.page?.releaseSource(view.copy, token);
      };
    }, [source, interval]);
    return data;
  }

  function useFetch(url, options = {}) {
    const view = useView();
    const key = JSON.stringify([url ?? null, options.as ?? null, options.method ?? null, options.headers ?? null, options.body ?? null]);
    const load = url === null || url === undefined || url === "" ? null : () => governedFetch(widget, view.id, url, options);
    const result = useRepeating(load, key, options.interval ?? 0);
    const response = result.data;
    const failed = response && !response.ok ? `HTTP ${response.status}` : null;
    return { data: response ? response.data : null, status: response ? response.status : null, error: result.error ?? failed, loading: result.loading, refresh: result.refresh };
  }

  function useCommand(command, options = {}) {
    const key = JSON.stringify(command ?? null);
    const load = command ? () => runCommand(widget, command) : null;
    const result = useRepeating(load, key, typeof options === "number" ? options : options.interval ?? 0);
    return { output: result.data?.output ?? "", error: result.error ?? result.data?.error ?? null, loading: result.loading, refresh: result.refresh };
  }

  function useFolder(path, options = {}) {
    const { interval, ...listOptions } = options;
    const key = JSON.stringify([path ?? null, listOptions]);
    return useRepeating(path ? () => widgetFiles.list(path, listOptions) : null, key, interval ?? 0);
  }

  // The current time, rounded down to the interval and renewed at its every start: whole seconds on the
  // page's ticker, with the data of that second. Hidden pages stop it; low power leaves it alone.
  function useNow(interval = second) {
    useView();
    const step = Number.isFinite(interval) && interval > 0 ? interval : second;
    const [now, setNow] = useState(() => clockTime(Date.now(), step));
    useEffect(() => {
      setNow(clockTime(Date.now(), step));
      const poller = new Poller(step, (at) => setNow(clockTime(at, step)), Alignment.Clock);
      return () => poller.stop();
    }, [step]);
    return now;
  }

  function useSettings() {
    return useView().settings;
  }

  function useSize() {
    return useView().size;
  }

  function useTheme() {
    const view = useView();
    return { theme: view.theme, colors: view.colors };
  }

  // State kept per copy in the page's storage, under the widget id and the copy's scope.
  function useStorage(key, initial) {
    const view = useView();
    const storageKey = `zembrio:${view.widgetID}:${view.scope ?? "1"}:${key}`;
    const [value, setValue] = useState(() => {
      try {
        const text = window.localStorage.getItem(storageKey);
        return text === null ? initial : JSON.parse(text);
      } catch {
        return initial;
      }
    });
    const update = useCallback(
      (next) =>
        setValue((previous) => {
          const resolved = typeof next === "function" ? next(previous) : next;
          try {
            window.localStorage.setItem(storageKey, JSON.stringify(resolved));
          } catch {
            // Storage may be full or unavailable; the value still lives for this page.
          }
          return resolved;
        }),
      [storageKey],
    );
    return [value, update];
  }

  // The address of a file beside this module.
  function asset(path) {
    return new URL(String(path), moduleURL).href;
  }

  // The file-system path of a file beside this module, once the page knows the roots; null before and
  // in previews.
  function widgetPath(name = ".") {
    const rootPath = runtime.roots?.[widget.root];
    if (typeof rootPath !== "string") return null;
    const relative = decodeURIComponent(new URL(String(name), moduleURL).pathname).slice(decodeURIComponent(widget.rootURL.pathname).length);
    return `${rootPath.replace(/\/$/, "")}/${relative}`;
  }

  return {
    __esModule: true,
    useSystem,
    useFetch,
    useCommand,
    useFolder,
    useNow,
    useSettings,
    useSize,
    useTheme,
    useStorage,
    run: (command) => runCommand(widget, command),
    fetchURL: (url, options) => governedFetch(widget, widget.id, url, options),
    openURL,
    openPath: widgetFiles.open,
    revealPath: widgetFiles.reveal,
    files: widgetFiles,
    system: widgetSystem,
    asset,
    widgetPath,
    symbolURL,
    appIconURL,
    fileIconURL,
    userImageURL,
  };
}

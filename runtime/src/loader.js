// Loads a widget's modules: fetches each file from the app's routes, turns JSX and import syntax into a
// function body with sucrase, and evaluates it with a require of its own. Each widget gets its own module
// graph, shared by its copies and replaced whole when the widget is reloaded.
import { transform } from "sucrase";

const scriptExtensions = ["jsx", "js", "mjs"];
const assetExtensions = ["svg", "png", "jpg", "jpeg", "gif", "webp", "avif", "heic", "ico", "bmp", "mp3", "wav", "mp4", "woff", "woff2", "ttf", "otf"];

// A failure the widget's author can act on; its message is what the widget list and the fixer show.
export class WidgetError extends Error {}

const sourceCache = new Map();
let generation = 0;

function extensionOf(url) {
  const name = decodeURIComponent(new URL(url).pathname.split("/").pop() ?? "");
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

function withoutQuery(url) {
  const copy = new URL(url);
  copy.search = "";
  copy.hash = "";
  return copy.href;
}

async function fetchSource(url, bust) {
  const key = withoutQuery(url);
  if (!bust && sourceCache.has(key)) return sourceCache.get(key);
  const address = new URL(key);
  if (bust) address.searchParams.set("v", String(bust));
  const pending = fetch(address.href, { cache: "no-store" }).then(async (response) => {
    if (response.status === 404) return null;
    if (!response.ok) throw new WidgetError(`Couldn't load ${displayName(key)} (HTTP ${response.status}).`);
    return response.text();
  });
  sourceCache.set(key, pending);
  pending.catch(() => sourceCache.delete(key));
  return pending;
}

export function forgetSources(urls) {
  for (const url of urls) sourceCache.delete(withoutQuery(url));
}

// The path of a module as its author knows it: relative to its root folder.
export function displayName(url) {
  const path = new URL(url).pathname.split("/").slice(2).map(decodeURIComponent).join("/");
  return path || url;
}

// Line offset that new Function adds in front of the body in this engine, for error locations: read from the
// stack where the engine names the code (Chromium), else from the error's own line (WebKit).
const functionLineOffsets = (() => {
  const offsets = { stack: 0, line: null };
  try {
    new Function("throw new Error('probe')\n//# sourceURL=zembrio-line-probe")();
  } catch (error) {
    const match = /zembrio-line-probe:(\d+)/.exec(String(error.stack));
    if (match) offsets.stack = Number(match[1]) - 1;
    if (typeof error.line === "number" && !error.sourceURL) offsets.line = error.line - 1;
  }
  return offsets;
})();
const functionLineOffset = functionLineOffsets.stack;

// "Clock.jsx:12" for the first stack frame inside a widget module, or "".
export function locationOf(error, urls) {
  const stack = String(error?.stack ?? "");
  for (const url of urls) {
    const key = withoutQuery(url);
    const index = stack.indexOf(key);
    if (index < 0) continue;
    const match = /^(?:\?[^:\s)]*)?:(\d+)(?::(\d+))?/.exec(stack.slice(index + key.length));
    if (match) return `${displayName(key)}:${Math.max(1, Number(match[1]) - functionLineOffset)}`;
  }
  // WebKit names no address for code made with new Function, but an error thrown there carries its line and
  // no source address; with one module in play that line is the module's.
  if (functionLineOffsets.line !== null && urls.length === 1 && typeof error?.line === "number" && !error.sourceURL)
    return `${displayName(withoutQuery(urls[0]))}:${Math.max(1, error.line - functionLineOffsets.line)}`;
  return "";
}

export function describe(error) {
  if (error instanceof WidgetError) return error.message;
  if (error instanceof Error) return error.name && error.name !== "Error" ? `${error.name}: ${error.message}` : error.message;
  return String(error);
}

function compile(source, url) {
  try {
    const { code } = transform(source, {
      transforms: ["jsx", "imports"],
      jsxPragma: "__zembrio_h",
      jsxFragmentPragma: "__zembrio_Fragment",
      production: true,
      filePath: displayName(url),
    });
    return code.replace(/\bimport\.meta\b/g, "__zembrio_import_meta");
  } catch (error) {
    throw new WidgetError(`Syntax error in ${displayName(url)}: ${error.message}`);
  }
}

function specifiersIn(code) {
  const found = new Set();
  for (const match of code.matchAll(/\brequire\(\s*(['"])((?:\\.|(?!\1).)*)\1\s*\)/g)) found.add(match[2]);
  return [...found];
}

function isRelative(specifier) {
  return specifier.startsWith("./") || specifier.startsWith("../") || specifier.startsWith("/");
}

export class ModuleGraph {
  // rootURL: the folder of the widget's root; builtins(name, moduleURL) answers a runtime module or
  // undefined; h and Fragment are what compiled JSX calls; beforeRun, when given, is called before each
  // module's code runs.
  constructor({ rootURL, builtins, h, Fragment, beforeRun }) {
    this.rootURL = rootURL;
    this.beforeRun = beforeRun;
    this.builtins = builtins;
    this.h = h;
    this.Fragment = Fragment;
    this.records = new Map();
    this.bust = 0;
    this.styles = [];
  }

  // Every address this graph loaded; a reload forgets them.
  urls() {
    return [...this.records.keys()];
  }

  async load(entryURL, { fresh = false } = {}) {
    if (fresh) this.bust = ++generation;
    const record = await this.prepare(new URL(entryURL).href, null);
    await Promise.allSettled([...this.records.values()].map((each) => each.ready));
    return this.evaluate(record);
  }

  async resolve(specifier, fromURL) {
    const base = specifier.startsWith("/") ? this.rootURL : fromURL;
    const target = new URL(specifier.startsWith("/") ? specifier.slice(1) : specifier, base);
    if (!target.href.startsWith(this.rootURL.href)) {
      throw new WidgetError(`${displayName(fromURL)} imports "${specifier}", which lies outside the widgets folder.`);
    }
    const candidates = extensionOf(target.href)
      ? [target.href]
      : [...scriptExtensions.map((ext) => `${target.href}.${ext}`), ...scriptExtensions.map((ext) => `${target.href}/index.${ext}`)];
    for (const candidate of candidates) {
      if (this.records.has(candidate)) return candidate;
      if (assetExtensions.includes(extensionOf(candidate))) return candidate;
      const source = await fetchSource(candidate, this.bust);
      if (source !== null) return candidate;
    }
    return null;
  }

  async prepare(url, importer) {
    if (this.records.has(url)) return this.records.get(url);
    const record = { url, kind: "script", code: null, value: undefined, module: null, resolved: new Map(), missing: new Map(), ready: null };
    this.records.set(url, record);
    record.ready = (async () => {
      const extension = extensionOf(url);
      if (assetExtensions.includes(extension)) {
        record.kind = "asset";
        return;
      }
      const source = await fetchSource(url, this.bust);
      if (source === null) {
        throw new WidgetError(importer ? `${displayName(importer)} imports ${displayName(url)}, which doesn't exist.` : `${displayName(url)} doesn't exist.`);
      }
      if (extension === "css") {
        record.kind = "css";
        record.value = source;
        return;
      }
      if (extension === "json") {
        record.kind = "json";
        try {
          record.value = JSON.parse(source);
        } catch (error) {
          throw new WidgetError(`${displayName(url)} isn't valid JSON: ${error.message}`);
        }
        return;
      }
      record.code = compile(source, url);
      await Promise.all(
        specifiersIn(record.code).map(async (specifier) => {
          if (this.builtins(specifier, url) !== undefined) return;
          if (!isRelative(specifier)) {
            record.missing.set(specifier, `${displayName(url)} imports "${specifier}", which Zembrio doesn't provide. Widgets can import "zembrio", "zembrio/kit", "uebersicht", "react", "preact" and files in the widgets folder.`);
            return;
          }
          try {
            const target = await this.resolve(specifier, url);
            if (target === null) {
              record.missing.set(specifier, `${displayName(url)} imports "${specifier}", which doesn't exist.`);
              return;
            }
            record.resolved.set(specifier, target);
            // A module already on its way (an import cycle, or a file two modules share) is not waited
            // for here; its own failure shows when it is required.
            if (!this.records.has(target)) await this.prepare(target, url);
          } catch (error) {
            record.missing.set(specifier, describe(error));
          }
        }),
      );
    })();
    record.ready.catch((error) => {
      record.error = error;
    });
    await record.ready;
    return record;
  }

  require(record, specifier) {
    const builtin = this.builtins(specifier, record.url);
    if (builtin !== undefined) return builtin;
    const target = record.resolved.get(specifier);
    if (!target) throw new WidgetError(record.missing.get(specifier) ?? `${displayName(record.url)} imports "${specifier}", which couldn't be loaded.`);
    return this.evaluate(this.records.get(target));
  }

  evaluate(record) {
    if (record.error) throw record.error;
    if (record.module) return record.module.exports;
    record.module = { exports: {} };
    switch (record.kind) {
      case "asset":
        record.module.exports = { __esModule: true, default: record.url };
        return record.module.exports;
      case "json":
        record.module.exports = { __esModule: true, default: record.value };
        return record.module.exports;
      case "css": {
        const style = document.createElement("style");
        style.dataset.zembrioModule = record.url;
        style.textContent = record.value;
        document.head.appendChild(style);
        this.styles.push(style);
        record.module.exports = { __esModule: true, default: record.value };
        return record.module.exports;
      }
    }
    const meta = { url: record.url };
    let body;
    try {
      body = new Function("exports", "require", "module", "__zembrio_h", "__zembrio_Fragment", "__zembrio_import_meta", `${record.code}\n//# sourceURL=${record.url}`);
    } catch (error) {
      throw new WidgetError(`Syntax error in ${displayName(record.url)}: ${error.message}`);
    }
    this.beforeRun?.();
    body.call(undefined, record.module.exports, (specifier) => this.require(record, specifier), record.module, this.h, this.Fragment, meta);
    return record.module.exports;
  }

  // Removes the styles that the graph's CSS imports added.
  dispose() {
    for (const style of this.styles) style.remove();
    this.styles = [];
  }
}

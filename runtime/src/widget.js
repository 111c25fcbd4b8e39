// One widget module as the page loads it: its module graph, what it exports, and what kind of widget that
// makes it. Copies of a widget share one record.
import { Fragment, h } from "preact";
import * as preact from "preact";
import * as compat from "preact/compat";
import * as hooks from "preact/hooks";
import * as jsxRuntime from "preact/jsx-runtime";
import * as emotion from "@emotion/css";
import styled from "@emotion/styled";
import { plain } from "./bridge.js";
import { aboutToRun } from "./guard.js";
import * as kit from "./kit.js";
import { describe, displayName, forgetSources, locationOf, ModuleGraph, WidgetError } from "./loader.js";
import { rootURL, widgetURL } from "./routes.js";
import { sdkFor } from "./sdk.js";
import { isUebersicht, uebersichtFor } from "./uebersicht.js";

export const notAWidgetText = "This doesn't look like a widget. It needs a render function (export const render = …).";
const legacyText = "This widget uses the older CoffeeScript/JS format, which Zembrio doesn't run yet.";
export const stoppedText = (name) => `${name} stopped responding and was paused.`;

function esm(names, fallback) {
  return { ...names, __esModule: true, default: fallback ?? names.default ?? names };
}

const shared = {
  react: esm(compat, compat),
  "react-dom": esm(compat, compat),
  "react-dom/client": esm(compat, compat),
  "react/jsx-runtime": esm(jsxRuntime),
  "react/jsx-dev-runtime": esm(jsxRuntime),
  preact: esm(preact),
  "preact/hooks": esm(hooks),
  "preact/compat": esm(compat, compat),
  "preact/jsx-runtime": esm(jsxRuntime),
  "@emotion/css": esm(emotion),
  "@emotion/styled": { __esModule: true, default: styled },
};

export class WidgetRecord {
  constructor(root, path, widgetID) {
    this.root = root;
    this.path = path;
    this.id = widgetID;
    this.rootURL = rootURL(root);
    this.url = widgetURL(root, path).href;
    this.generation = 0;
    this.state = "loading";
    this.kind = null;
    this.exports = null;
    this.message = "";
    this.meta = undefined;
    this.schema = [];
    this.graph = null;
    this.hostsDeclared = false;
    this.loaded = Promise.resolve();
  }

  builtin(specifier, moduleURL) {
    if (specifier === "zembrio") return sdkFor(this, moduleURL);
    if (specifier === "zembrio/kit") return { ...sdkFor(this, moduleURL), ...kit, __esModule: true };
    if (specifier === "uebersicht") return uebersichtFor(this);
    return shared[specifier];
  }

  // Loads (or, with fresh, reloads past every cache) the module; resolves when the record is settled.
  load({ fresh = false } = {}) {
    const generation = ++this.generation;
    const previous = this.graph;
    if (fresh && previous) forgetSources(previous.urls());
    const graph = new ModuleGraph({ rootURL: this.rootURL, builtins: (specifier, moduleURL) => this.builtin(specifier, moduleURL), h, Fragment, beforeRun: () => aboutToRun(this) });
    this.state = "loading";
    this.loaded = (async () => {
      let exports = null;
      let failure = null;
      if (/\.(coffee|js)$/i.test(this.path)) failure = new WidgetError(legacyText);
      else {
        try {
          exports = await graph.load(this.url, { fresh });
        } catch (error) {
          failure = error;
        }
      }
      if (generation !== this.generation) {
        graph.dispose();
        return;
      }
      previous?.dispose();
      this.graph = graph;
      if (failure) {
        this.fail(failure, graph);
        return;
      }
      this.classify(exports);
    })();
    return this.loaded;
  }

  // A widget that hung the page is not run until its file changes: its copies say so instead.
  stop(name) {
    this.state = "error";
    this.stoppedName = name;
    this.message = stoppedText(name);
  }

  fail(error, graph) {
    this.state = "error";
    this.exports = null;
    if (error instanceof WidgetError) this.message = error.message;
    else {
      const location = locationOf(error, graph.urls());
      this.message = `${displayName(this.url)} threw while loading: ${describe(error)}${location ? ` (${location})` : ""}`;
    }
  }

  classify(exports) {
    this.exports = exports ?? {};
    this.meta = this.exports.meta && typeof this.exports.meta === "object" ? plain(this.exports.meta) : undefined;
    const schema = plain(this.exports.settings);
    this.schema = Array.isArray(schema) ? schema : [];
    const { render, command } = this.exports;
    const component = this.exports.default;
    if (render !== undefined && typeof render !== "function") {
      this.state = "error";
      this.message = `${displayName(this.url)} exports render, but it isn't a function.`;
      return;
    }
    if (isUebersicht(this.exports) && (command !== undefined || typeof render === "function")) this.kind = "uebersicht";
    else if (typeof render === "function") this.kind = "render";
    else if (typeof component === "function") this.kind = "component";
    else {
      this.state = "notWidget";
      this.message = notAWidgetText;
      return;
    }
    this.state = "ok";
    this.message = "";
  }

  // The name shown in an error card.
  displayName() {
    return (typeof this.meta?.name === "string" && this.meta.name.trim()) || this.stoppedName || displayName(this.url);
  }
}

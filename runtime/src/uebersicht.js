// Widgets in Übersicht's JSX format: the "uebersicht" module they import, and the view that runs their
// command every refreshFrequency milliseconds and hands the state that updateState makes to render.
import { css } from "@emotion/css";
import styled from "@emotion/styled";
import * as React from "preact/compat";
import { h } from "preact";
import { useContext, useEffect, useReducer, useRef } from "preact/hooks";
import { CopyContext } from "./context.js";
import { aboutToRun } from "./guard.js";
import { Poller } from "./pollers.js";
import { runCommand } from "./sdk.js";

export const commandRan = "UB/COMMAND_RAN";

// The module's exports, bound to one widget: run resolves with the command's output and rejects with
// its error text.
export function uebersichtFor(widget) {
  async function run(command) {
    const { output, error } = await runCommand(widget, command);
    if (error) throw new Error(error);
    return output;
  }
  return { __esModule: true, run, css, styled, React, default: { run, css, styled, React } };
}

// An Übersicht-format module: one that exports a command or the state functions of that format.
export function isUebersicht(exports) {
  return ["command", "refreshFrequency", "updateState", "initialState", "className", "init"].some((name) => exports[name] !== undefined);
}

// className is CSS text, an object of CSS properties, or class names made with css``.
export function classNameFor(value) {
  if (typeof value === "string") {
    const trimmed = value.trim();
    if (trimmed === "") return "";
    if (/^[\w-]+(\s+[\w-]+)*$/.test(trimmed)) return trimmed;
    return css(trimmed);
  }
  if (value && typeof value === "object") return css(value);
  return "";
}

// Without updateState, every event carries the output and error to show, whatever its type: widgets that
// dispatch their own events (from init or a command function) often give none.
function defaultUpdate(event, state) {
  if (!event || typeof event !== "object") return state;
  // The same output again changes nothing, so the widget does not render again.
  if (state && typeof state === "object" && state.output === event.output && state.error === event.error) return state;
  return { ...state, output: event.output, error: event.error };
}

function OutputView({ output, error }) {
  return h("pre", { class: "zw-output" }, error ? `Error: ${error}` : String(output ?? ""));
}

export function UebersichtView({ widget }) {
  const view = useContext(CopyContext);
  const exports = widget.exports;
  const initial = () => view.copy.savedState ?? (exports.initialState !== undefined ? exports.initialState : { output: "" });
  const reducer = (state, event) => {
    const update = typeof exports.updateState === "function" ? exports.updateState : defaultUpdate;
    return update(event, state);
  };
  const [state, dispatchState] = useReducer(reducer, undefined, initial);
  // updateState runs inside dispatch, and command functions and init on their own: all widget code. Without
  // updateState, dispatch runs only the page's own code.
  const dispatch = (event) => {
    if (typeof exports.updateState === "function") aboutToRun(widget);
    dispatchState(event);
  };
  view.copy.savedState = state;
  const running = useRef(false);

  useEffect(() => {
    if (typeof exports.init === "function") {
      aboutToRun(widget);
      exports.init(dispatch);
    }
  }, []);

  useEffect(() => {
    const command = exports.command;
    if (command === undefined || command === null || command === "") return undefined;
    let live = true;
    const tick = () => {
      if (typeof command === "function") {
        aboutToRun(widget);
        command(dispatch);
        return;
      }
      if (running.current) return;
      running.current = true;
      runCommand(widget, String(command))
        .then(
          ({ output, error }) => live && dispatch({ type: commandRan, output, error }),
          (failure) => live && dispatch({ type: commandRan, output: "", error: failure?.message ?? String(failure) }),
        )
        .finally(() => {
          running.current = false;
        });
    };
    tick();
    const frequency = exports.refreshFrequency === false ? 0 : typeof exports.refreshFrequency === "number" ? exports.refreshFrequency : 1000;
    const poller = frequency > 0 ? new Poller(frequency, tick) : null;
    const stopRefresh = view.copy.onRefresh(tick);
    return () => {
      live = false;
      poller?.stop();
      stopRefresh();
    };
  }, []);

  if (typeof exports.render === "function") return exports.render(state, dispatch) ?? null;
  return h(OutputView, state ?? {});
}

// Benchmark of the widget runtime page in headless Chromium: time to first render of ten widgets on one
// page, and a re-render of all ten on a data push, each as a ratio to the same widgets written as plain
// preact components compiled ahead of time. Usage: node bench/runtime/RuntimeBench.mjs BUILD/runtime
import { build } from "esbuild";
import { copyFile, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser, startServer } from "../../tests/runtime/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const runtimeDir = path.resolve(process.argv[2] ?? path.join(here, "..", "..", "build", "runtime"));
const loads = 9;
const pushes = 40;
const widgetCount = 10;

// In-page instruments: when all ten cards are there, and when all ten show a given tick.
const instruments = `
  window.__benchFirstRender = new Promise((resolve) => {
    const check = () => document.querySelectorAll(".bench-card").length === ${widgetCount} && resolve(performance.now());
    new MutationObserver(check).observe(document, { subtree: true, childList: true });
  });
  window.__benchPush = (tick) => new Promise((resolve) => {
    const cores = Array.from({ length: 16 }, (_, core) => (tick * 7 + core * 3) % 100);
    const done = () => document.querySelectorAll('.bench-card[data-tick="' + tick + '"]').length === ${widgetCount};
    const start = performance.now();
    const observer = new MutationObserver(() => {
      if (!done()) return;
      observer.disconnect();
      resolve(performance.now() - start);
    });
    observer.observe(document, { subtree: true, attributes: true, childList: true, characterData: true });
    window.__benchSend({ cores, tick });
  });
`;

function runtimeScript(widgets) {
  return `
    ${instruments}
    window.__benchSend = (payload) => window.zembrio.system.receive("cpu", payload);
    window.__zembrioPost = (text) => {
      const message = JSON.parse(text);
      if (message.type === "ready") queueMicrotask(() => window.zembrio.setWidgets(${JSON.stringify(widgets)}));
      return Promise.resolve(undefined);
    };
  `;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function measure(browser, url, script) {
  const firsts = [];
  const renders = [];
  for (let load = 0; load < loads; load += 1) {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1200, height: 800 });
    await page.addInitScript(script);
    await page.goto(url);
    firsts.push(await page.evaluate(() => window.__benchFirstRender));
    for (let tick = 1; tick <= pushes; tick += 1) {
      const time = await page.evaluate((value) => window.__benchPush(value), tick);
      if (tick > 5) renders.push(time);
    }
    await page.close();
  }
  return { first: median(firsts), push: median(renders) };
}

const folder = await mkdtemp(path.join(tmpdir(), "zembrio-bench-"));
try {
  const widgetSource = await readFile(path.join(here, "BenchWidget.jsx"), "utf8");
  const widgets = [];
  for (let index = 0; index < widgetCount; index += 1) {
    const name = `Bench${index}.jsx`;
    await writeFile(
      path.join(folder, name),
      `import { Card, useSystem } from "zembrio/kit";\n${widgetSource.replace("export function", "function")}\n` +
        `export const meta = { name: "Bench ${index}" };\n` +
        `export const render = () => <BenchWidget index={${index}} Card={Card} useCpu={() => useSystem("cpu")} />;\n`,
    );
    widgets.push({ id: `Bench${index}`, path: name, root: "widgets", settings: {}, theme: "frosted", colors: {}, scale: 1, offset: { x: (index % 3) * 370 + 24, y: Math.floor(index / 3) * 190 + 24 } });
  }
  await build({
    entryPoints: [path.join(here, "reference.jsx")],
    outfile: path.join(folder, "reference.js"),
    bundle: true,
    format: "iife",
    minify: true,
    jsx: "automatic",
    jsxImportSource: "preact",
    logLevel: "warning",
  });
  // The reference page shares the runtime's stylesheet, so both draw the same cards.
  await copyFile(path.join(runtimeDir, "runtime.css"), path.join(folder, "runtime.css"));
  await writeFile(
    path.join(folder, "reference.html"),
    '<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="runtime.css"></head><body><div id="zembrio-layer"></div><script src="reference.js"></script></body></html>',
  );
  const server = await startServer({ widgets: folder, bench: folder }, { runtime: runtimeDir });
  const browser = await launchBrowser();
  try {
    const runtime = await measure(browser, `${server.base}/runtime/index.html`, runtimeScript(widgets));
    const reference = await measure(browser, `${server.base}/bench/reference.html`, instruments);
    const line = (label, ours, theirs) => console.log(`${label}: runtime ${ours.toFixed(1)} ms, precompiled preact ${theirs.toFixed(1)} ms, ratio ${(ours / theirs).toFixed(2)}`);
    line(`first render of ${widgetCount} widgets (median of ${loads} loads)`, runtime.first, reference.first);
    line(`re-render of ${widgetCount} widgets on a data push (median of ${loads * (pushes - 5)} pushes)`, runtime.push, reference.push);
  } finally {
    await browser.close();
    await server.close();
  }
} finally {
  await rm(folder, { recursive: true, force: true });
}

// Benchmark of the widget page's seconds in headless Chromium: the ten idle widgets of bench/idle, fed the
// way the data hub feeds a page, over a run of real seconds. Per second it prints the page's main-thread
// time, its layout and style passes, its update moments (frames in which the widgets' DOM changed) and the
// messages it posts, beside a bare page that receives the same pushes and does nothing with them.
// Usage: node bench/runtime/TickBench.mjs BUILD/runtime [--seconds N] [--widgets FOLDER] [--pushes aligned|unaligned]
// "aligned" (the default) is one receiveAll 0.1 s before each second; "unaligned" is one receive call per
// source, each at its own moment of the second, as a hub with a timer per source pushes.
import { mkdtemp, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { launchBrowser, startServer } from "../../tests/runtime/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const { values, positionals } = parseArgs({
  allowPositionals: true,
  options: { seconds: { type: "string", default: "20" }, widgets: { type: "string" }, pushes: { type: "string", default: "aligned" } },
});
const runtimeDir = path.resolve(positionals[0] ?? path.join(here, "..", "..", "build", "runtime"));
const widgetsDir = path.resolve(values.widgets ?? path.join(here, "..", "idle", "widgets"));
const seconds = Number(values.seconds);
const warmup = 3000;

// The hub's pushes: cpu every second, memory every two, with values that change each time. In-page code
// also counts the update moments and, through the posting function, the messages.
function driver(pushes, widgets) {
  return `
    (() => {
      const counts = { moments: 0, posts: {} };
      window.__tickCounts = counts;
      window.__tickReset = () => { counts.moments = 0; counts.posts = {}; };
      const cpu = (t) => {
        const cores = Array.from({ length: 16 }, (_, core) => ({ usage: (t * 7 + core * 13) % 100 }));
        return { usage: (t * 3) % 100, user: (t * 2) % 60, system: t % 40, idle: 100 - ((t * 3) % 100), cores, coreCount: 16, performanceCores: null, efficiencyCores: null, loadAverage: [t % 5, (t % 7) / 2, (t % 11) / 3], model: null };
      };
      const memory = (t) => ({ total: 17179869184, used: 4294967296 + t * 1048576, free: 8589934592, usage: 25 + (t % 50), swapTotal: 2147483648, swapUsed: t * 65536 });
      const deliver = (payloads) => {
        const system = window.zembrio?.system;
        if (!system) return;
        if (typeof system.receiveAll === "function") system.receiveAll(payloads);
        else for (const [source, data] of Object.entries(payloads)) system.receive(source, data);
      };
      // Runs body at the given fraction of every second (wall clock), with the second's number.
      const every = (fraction, body) => {
        const arm = () => {
          const now = Date.now();
          let at = Math.floor(now / 1000) * 1000 + fraction * 1000;
          if (at <= now + 5) at += 1000;
          setTimeout(() => {
            body(Math.round(at / 1000));
            arm();
          }, at - now);
        };
        arm();
      };
      if (${JSON.stringify(pushes)} === "aligned") {
        every(0.9, (second) => deliver(second % 2 === 1 ? { cpu: cpu(second), memory: memory(second) } : { cpu: cpu(second) }));
      } else {
        every(0.37, (second) => deliver({ cpu: cpu(second) }));
        every(0.71, (second) => second % 2 === 0 && deliver({ memory: memory(second) }));
      }
      let marked = false;
      const observer = new MutationObserver(() => {
        if (marked) return;
        marked = true;
        requestAnimationFrame(() => {
          marked = false;
          counts.moments += 1;
        });
      });
      document.addEventListener("DOMContentLoaded", () => observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true }));
      window.__zembrioPost = (text) => {
        const message = JSON.parse(text);
        counts.posts[message.type] = (counts.posts[message.type] ?? 0) + 1;
        if (message.type === "ready") queueMicrotask(() => window.zembrio.setWidgets(${JSON.stringify(widgets)}));
        return Promise.resolve(undefined);
      };
    })();
  `;
}

async function measure(browser, url, script) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1920, height: 1080 });
  await page.addInitScript(script);
  const session = await page.context().newCDPSession(page);
  await session.send("Performance.enable", { timeDomain: "threadTicks" });
  await page.goto(url);
  await page.waitForTimeout(warmup);
  const metrics = async () => Object.fromEntries((await session.send("Performance.getMetrics")).metrics.map((metric) => [metric.name, metric.value]));
  await page.evaluate(() => window.__tickReset());
  const before = await metrics();
  const start = Date.now();
  await page.waitForTimeout(seconds * 1000);
  const after = await metrics();
  const counts = await page.evaluate(() => window.__tickCounts);
  const span = (Date.now() - start) / 1000;
  await page.close();
  const per = (name, scale = 1) => ((after[name] - before[name]) * scale) / span;
  const posts = Object.values(counts.posts).reduce((sum, count) => sum + count, 0) / span;
  return {
    task: per("TaskDuration", 1000),
    script: per("ScriptDuration", 1000),
    layouts: per("LayoutCount"),
    styles: per("RecalcStyleCount"),
    moments: counts.moments / span,
    posts,
    postTypes: Object.entries(counts.posts)
      .map(([type, count]) => `${type} ${(count / span).toFixed(2)}`)
      .join(", "),
  };
}

const names = (await readdir(widgetsDir)).filter((name) => name.endsWith(".jsx")).sort();
const widgets = names.map((name, index) => ({
  id: name.replace(/\.jsx$/, ""),
  path: name,
  root: "widgets",
  settings: {},
  theme: "frosted",
  colors: {},
  scale: 1,
  offset: { x: (index % 4) * 370 + 24, y: Math.floor(index / 4) * 190 + 24 },
}));
const bareDir = await mkdtemp(path.join(tmpdir(), "zembrio-tick-"));
await writeFile(path.join(bareDir, "bare.html"), '<!doctype html><html><head><meta charset="utf-8"></head><body><div id="zembrio-layer"></div></body></html>');
const server = await startServer({ widgets: widgetsDir, bare: bareDir }, { runtime: runtimeDir });
const browser = await launchBrowser();
try {
  const runtime = await measure(browser, `${server.base}/runtime/index.html`, driver(values.pushes, widgets));
  const bare = await measure(browser, `${server.base}/bare/bare.html`, driver(values.pushes, []));
  const line = (label, figures) =>
    console.log(
      `${label}: ${figures.task.toFixed(2)} ms main thread (${figures.script.toFixed(2)} ms script), ${figures.layouts.toFixed(2)} layouts, ${figures.styles.toFixed(2)} style passes, ` +
        `${figures.moments.toFixed(2)} update moments, ${figures.posts.toFixed(2)} posts${figures.postTypes ? ` (${figures.postTypes})` : ""}`,
    );
  console.log(`${names.length} idle widgets, ${values.pushes} pushes, per second over ${seconds} s:`);
  line("  runtime page", runtime);
  line("  bare page   ", bare);
} finally {
  await browser.close();
  await server.close();
  await rm(bareDir, { recursive: true, force: true });
}

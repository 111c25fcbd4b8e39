// Test harness for the widget runtime page: a small HTTP server on 127.0.0.1 that stands in for the
// zembrio scheme (same paths), headless Chromium driven by playwright-core, a recording stand-in for the
// page host's posting function, and page calls made the way native code makes them.
import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const fixtures = path.join(here, "fixtures");
export const runtimeDir = process.env.ZEMBRIO_RUNTIME_DIR ?? path.join(here, "..", "..", "build", "runtime");
const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";

const types = {
  html: "text/html; charset=utf-8",
  js: "text/javascript; charset=utf-8",
  mjs: "text/javascript; charset=utf-8",
  jsx: "text/javascript; charset=utf-8",
  css: "text/css; charset=utf-8",
  json: "application/json; charset=utf-8",
  svg: "image/svg+xml",
  png: "image/png",
};

// Serves /runtime/<name> flat from the bundle (the build's, or the folder `runtime` names), and /widgets/,
// /community/ and /preview/ from folders.
export async function startServer(roots = {}, { runtime = runtimeDir } = {}) {
  const folders = { widgets: path.join(fixtures, "widgets"), community: path.join(fixtures, "community"), preview: path.join(fixtures, "widgets"), ...roots };
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    const parts = url.pathname.split("/").filter(Boolean).map(decodeURIComponent);
    let file = null;
    if (parts[0] === "runtime" && parts.length === 2) file = path.join(runtime, parts[1]);
    else if (folders[parts[0]] && parts.length > 1 && !parts.includes("..")) file = path.join(folders[parts[0]], ...parts.slice(1));
    try {
      if (!file) throw new Error("no route");
      const body = await readFile(file);
      const extension = path.extname(file).slice(1).toLowerCase();
      response.writeHead(200, { "Content-Type": types[extension] ?? "application/octet-stream", "Cache-Control": "no-store" });
      response.end(body);
    } catch {
      response.writeHead(404, { "Content-Type": "text/plain; charset=utf-8", "Cache-Control": "no-store" });
      response.end("Not found");
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { base: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

export async function launchBrowser() {
  const args = ["--headless", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const userDataDir = await mkdtemp(path.join(tmpdir(), "zembrio-chromium-"));
  const context = await chromium.launchPersistentContext(userDataDir, { executablePath: chromiumPath, headless: true, args, viewport: { width: 1200, height: 800 } });
  return {
    context,
    async close() {
      await context.close();
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}

// One runtime page with its recorded messages. replies(message) answers requests such as "run".
export class RuntimePage {
  // clock: the page's timers run on a virtual clock that the test advances (page.clock.runFor); true starts
  // it at 0 and lets it run, a number stands it still at that time (milliseconds since 1970) from the start.
  // Every message the page posts is also kept in the page, with the page's time, in window.__posted. init:
  // a function run in the page before the runtime, after the clock is installed.
  static async open(browser, server, { query = "", replies = () => undefined, width = 1200, height = 800, clock = false, init = null } = {}) {
    const runtimePage = new RuntimePage();
    runtimePage.replies = replies;
    const page = await browser.context.newPage();
    await page.setViewportSize({ width, height });
    runtimePage.page = page;
    page.on("pageerror", (error) => runtimePage.pageErrors.push(String(error)));
    if (clock === true) await page.clock.install({ time: 0 });
    else if (typeof clock === "number") {
      await page.clock.install({ time: clock - 60000 });
      await page.clock.pauseAt(clock);
    }
    await page.exposeBinding("__zembrioPost", (source, text) => {
      const message = JSON.parse(text);
      if (source.frame !== page.mainFrame()) return Promise.reject("Not available here");
      runtimePage.record(message);
      return runtimePage.replies(message);
    });
    await page.addInitScript(() => {
      const post = window.__zembrioPost;
      window.__posted = [];
      window.__zembrioPost = (text) => {
        window.__posted.push({ time: Date.now(), message: JSON.parse(text) });
        return post(text);
      };
    });
    if (init) await page.addInitScript(init);
    await page.goto(`${server.base}/runtime/index.html${query}`);
    await runtimePage.waitFor((message) => message.type === "ready");
    return runtimePage;
  }

  constructor() {
    this.messages = [];
    this.waiters = [];
    this.pageErrors = [];
  }

  record(message) {
    this.messages.push(message);
    for (const waiter of [...this.waiters]) waiter.check();
  }

  // Resolves with the first message from index `from` on that matches; fails after a generous guard time
  // with what was posted, so a missing message shows up as a readable failure instead of a hang.
  waitFor(predicate, { from = 0, guard = 15000 } = {}) {
    return new Promise((resolve, reject) => {
      const waiter = {
        check: () => {
          const index = this.messages.findIndex((message, at) => at >= from && predicate(message));
          if (index < 0) return;
          this.waiters.splice(this.waiters.indexOf(waiter), 1);
          clearTimeout(waiter.timer);
          resolve({ message: this.messages[index], index });
        },
      };
      waiter.timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        reject(new Error(`No matching message; posted: ${JSON.stringify(this.messages.slice(from)).slice(0, 3000)}`));
      }, guard);
      this.waiters.push(waiter);
      waiter.check();
    });
  }

  ofType(type, from = 0) {
    return this.messages.slice(from).filter((message) => message.type === type);
  }

  // Calls window.zembrio the way the Linux page host does: the script is the body of an async function
  // whose arguments arrive as JSON text and are parsed first.
  async call(name, args = {}, { returns = false } = {}) {
    const names = Object.keys(args);
    const call = `window.zembrio.${name}(${names.map((key) => `JSON.parse(${key})`).join(", ")})`;
    const script = returns ? `return await ${call}` : call;
    const values = names.map((key) => JSON.stringify(args[key]));
    return this.page.evaluate(
      ([body, argumentNames, argumentValues]) => {
        const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
        return new AsyncFunction(...argumentNames, body)(...argumentValues);
      },
      [script, names, values],
    );
  }

  close() {
    return this.page.close();
  }
}

export function entry(id, path, extra = {}) {
  return { id, path, root: "widgets", settings: {}, theme: "frosted", colors: {}, scale: 1, ...extra };
}

// One browser and one server for a whole test file: made before its tests, closed after them.
export function sharedBrowserAndServer(roots) {
  const shared = { browser: null, server: null };
  before(async () => {
    shared.browser = await launchBrowser();
    shared.server = await startServer(roots);
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.close();
  });
  return shared;
}

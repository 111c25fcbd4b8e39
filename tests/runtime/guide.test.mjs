// The widget guide and the welcome widget on runtime pages in headless Chromium: every complete widget
// the guide shows (its ```jsx blocks) renders on a desktop page and in a preview without errors, the kit
// examples pass the widget lint, and the guide keeps the headings that its readers cut it at.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { entry, launchBrowser, RuntimePage, startServer } from "./harness.mjs";

const repo = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const guide = await readFile(path.join(repo, "resources", "llms.txt"), "utf8");
const welcome = await readFile(path.join(repo, "resources", "Welcome.jsx"));

// The guide's complete widgets: every ```jsx block, saved under the .jsx path its heading names.
function examplesIn(text) {
  const found = [];
  const lines = text.split("\n");
  let heading = "";
  for (let index = 0; index < lines.length; index += 1) {
    const line = lines[index];
    if (line.startsWith("```")) {
      const end = lines.indexOf("```", index + 1);
      assert.ok(end > index, `unclosed code block at line ${index + 1}`);
      if (line === "```jsx") {
        const named = heading.match(/[\w.-]+(?:\/[\w.-]+)*\.jsx/)?.[0];
        found.push({ heading, path: named ?? `example-${found.length + 1}.jsx`, code: `${lines.slice(index + 1, end).join("\n")}\n` });
      }
      index = end;
    } else if (/^#{1,6} /.test(line)) heading = line;
  }
  return found;
}

const examples = examplesIn(guide);
const usesKit = (code) => code.includes("zembrio/kit") && /\bCard\b/.test(code);

function idOf(widgetPath) {
  return widgetPath.replace(/[/.\s]/g, "-");
}

// Payloads shaped as the data sources send them, pushed when a page subscribes.
const hour = 3600000;
const samples = {
  cpu: { usage: 37.5, user: 25, system: 12.5, idle: 62.5, cores: [{ usage: 90 }, { usage: 60 }, { usage: 0 }, { usage: 0 }], coreCount: 4, performanceCores: null, efficiencyCores: null, loadAverage: [], model: null },
  memory: { total: 8589934592, used: null, free: null, usage: null },
  network: { online: null, interface: null, type: null, expensive: null, constrained: null, download: 0, upload: 0, totalDownloaded: 0, totalUploaded: 0, interfaces: [], wifi: null },
  nowPlaying: { app: null, source: "system", player: "other", state: "playing", title: "Track", artist: null, album: null, duration: null, position: null, positionUpdatedAt: Date.now(), artworkUrl: "/nowplaying/artwork/7", automation: "granted" },
  calendar: {
    access: "granted",
    events: [
      { id: "a", title: "", start: Date.now() - hour, end: Date.now() + hour, allDay: true, calendar: "", color: "#ff9500", location: null, meetingUrl: null },
      { id: "b", title: "Standup", start: Date.now() + 2 * hour, end: Date.now() + 3 * hour, allDay: false, calendar: "Work", color: null, location: "Room 4", meetingUrl: "https://meet.example.com/x" },
    ],
  },
  files: {},
};
const listing = {
  path: "/home/user/Downloads",
  entries: [
    { name: "report.pdf", path: "/home/user/Downloads/report.pdf", isFolder: false, size: 52000, modified: Date.now() - 5 * 60000, kind: "PDF document", ext: "pdf" },
    { name: "photos", path: "/home/user/Downloads/photos", isFolder: true, size: 0, modified: -62135769600000, kind: "Folder", ext: "" },
  ],
  total: 2,
};

function desktopReplies(message) {
  switch (message.type) {
    case "run":
      return { output: "up 3 days, 2 hours\n", error: null };
    case "fetch":
      return Promise.reject("Couldn't connect to the server.");
    case "system.get":
      return { data: samples[message.source] ?? {} };
    case "system.action":
      return { result: message.source === "files" && message.action === "list" ? listing : true };
    default:
      return undefined;
  }
}

const offline = "Previews don't load from the network; add sample data with `export const preview`.";
function previewReplies(message) {
  if (message.type === "run") return { output: "", error: null };
  if (message.type === "fetch") return Promise.reject(offline);
  if (message.type === "system.action") return { result: message.action === "list" ? listing : true };
  return desktopReplies(message);
}

// Lets the page finish what it started: frames go by until a frame passes with no new message.
async function settle(page) {
  for (let round = 0; round < 20; round += 1) {
    const count = page.messages.length;
    await page.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    if (page.messages.length === count) return;
  }
}

function assertClean(page, id, name) {
  const statuses = page.ofType("status").filter((message) => message.id === id);
  assert.ok(statuses.length > 0, `${name}: no status`);
  for (const status of statuses) assert.equal(status.status, "ok", `${name}: ${status.message}`);
  assert.deepEqual(page.pageErrors, [], name);
  assert.deepEqual(page.ofType("log").map((message) => message.message), [], name);
}

// The widget lint's rules, as the preview report applies them to a widget's code.
const lintRules = [
  { name: "no kit Card", fires: (code) => !usesKit(code) && !code.includes("data-glass") },
  { name: "own blur", fires: (code) => code.includes("backdrop-filter") || code.includes("backdropFilter") },
  { name: "position fixed", fires: (code) => /position:\s*['"]?fixed/.test(code) || /position\s*:\s*['"]fixed/.test(code) },
  { name: "fixed hex colours", fires: (code) => (code.match(/#[0-9a-fA-F]{3,8}\b/g) ?? []).length >= 4 && !/var\(--(label|secondary|tertiary|fill|separator|accent|c-)/.test(code) },
  { name: "own font family", fires: (code) => (/font-family\s*:\s*['"]?[A-Za-z]/.test(code) || /fontFamily\s*:\s*['"]/.test(code)) && !code.includes("var(--font") },
  {
    name: "white text on a fill",
    fires: (code) => (/background(-color)?\s*:\s*(\$\{\s*COLORS|var\(--(accent|c-))/.test(code) || /background\s*:\s*['"]?(var\(--(accent|c-)|\$\{)/.test(code)) && /[^-a-z]color\s*:\s*['"]?(white|#fff\b|#ffffff)/.test(code),
  },
  { name: "hex colour default", fires: (code) => usesKit(code) && /type\s*:\s*["']color["'][^}]*default\s*:\s*["']#/.test(code) },
  { name: "resizable without useSize", fires: (code) => code.includes("export const resizable") && !code.includes("useSize") },
  { name: "fixed widths", fires: (code) => usesKit(code) && (/width\s*:\s*['"]?\d{3,}px/.test(code) || /(?<![\w-])width\s*:\s*\d{3,}\s*[,}]/.test(code)) },
];

// The guide a local model gets: the head before the types, and the one example between two markers.
function compactGuide(text) {
  const types = text.indexOf("\n# TypeScript types");
  if (types < 0) return text;
  const head = text.slice(0, types);
  const start = text.indexOf("\n## system-pulse.widget/index.jsx");
  if (start < 0) return head;
  const end = text.indexOf("\n## market-ticker", start + "\n## system-pulse.widget/index.jsx".length);
  if (end < 0) return head;
  return `${head}\n\n# Example widget${text.slice(start, end)}`;
}

let browser;
let server;
let folder;

before(async () => {
  folder = await mkdtemp(path.join(tmpdir(), "zembrio-guide-"));
  for (const example of examples) {
    await mkdir(path.join(folder, path.dirname(example.path)), { recursive: true });
    await writeFile(path.join(folder, example.path), example.code);
  }
  await writeFile(path.join(folder, "Welcome.jsx"), welcome);
  browser = await launchBrowser();
  server = await startServer({ widgets: folder, community: folder, preview: folder });
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

async function desktopPage(replies) {
  const page = await RuntimePage.open(browser, server, { replies });
  await page.call("setDragEnabled", { enabled: false });
  await page.call("setRoots", { roots: { widgets: folder, community: folder } });
  return page;
}

describe("the widget guide", () => {
  test("holds the sections and markers its readers cut at, and complete examples", () => {
    assert.ok(guide.includes("\n## Follow the themes and resizing\n"));
    assert.ok(guide.includes("Minimal Calendar"));
    const markers = ["\n# TypeScript types", "\n## system-pulse.widget/index.jsx", "\n## market-ticker"].map((marker) => guide.indexOf(marker));
    assert.ok(markers.every((at, index) => at > 0 && (index === 0 || at > markers[index - 1])), JSON.stringify(markers));
    const compact = compactGuide(guide);
    assert.ok(compact.includes("\n## Follow the themes and resizing\n") && compact.includes("\n### Minimal Calendar"));
    assert.ok(compact.includes("\n# Example widget\n## system-pulse.widget/index.jsx\n"));
    assert.ok(!compact.includes("market-ticker") && !compact.includes("declare module"));
    // The compact guide's one example is a complete widget of its own.
    assert.equal(examplesIn(compact).filter((example) => example.path === "system-pulse.widget/index.jsx").length, 1);
    const paths = examples.map((example) => example.path);
    assert.ok(paths.includes("minimal-calendar.widget/index.jsx") && paths.includes("market-ticker.widget/index.jsx"));
    assert.equal(new Set(paths).size, paths.length, `two examples share a file name: ${paths}`);
  });

  test("its kit examples break none of the widget lint's rules", () => {
    for (const example of examples.filter((each) => usesKit(each.code))) {
      const fired = lintRules.filter((rule) => rule.fires(example.code)).map((rule) => rule.name);
      assert.deepEqual(fired, [], example.path);
    }
  });

  for (const example of examples) {
    test(`${example.path} renders on a desktop page with and without data`, async () => {
      const page = await desktopPage(desktopReplies);
      const id = idOf(example.path);
      await page.call("setWidgets", { widgets: [entry(id, example.path)] });
      await page.waitFor((message) => message.type === "status" && message.id === id);
      await settle(page);
      // Push a payload for every source the widget subscribed to, as the data hub does.
      const subscribed = page.ofType("system.subscriptions").at(-1)?.sources ?? {};
      for (const source of Object.keys(subscribed)) {
        assert.ok(samples[source], `${example.path} reads "${source}", which has no sample payload here`);
        await page.call("system.receive", { source, data: samples[source] });
      }
      await settle(page);
      assertClean(page, id, example.path);
      // A kit Card or a data-glass element follows the themes; a Card also resizes by size.
      const status = page.ofType("status").filter((message) => message.id === id).at(-1);
      const card = usesKit(example.code);
      assert.equal(status.themed, card || example.code.includes("data-glass"), example.path);
      assert.equal(status.resizable, card || example.code.includes("export const resizable"), example.path);
      if (example.code.includes("export const meta")) assert.equal(typeof status.meta?.name, "string", example.path);
      const box = await page.page.evaluate((copyID) => document.getElementById(copyID).getBoundingClientRect().toJSON(), id);
      assert.ok(box.width > 0 && box.height > 0, `${example.path}: ${JSON.stringify(box)}`);
      await page.close();
    });

    test(`${example.path} previews without errors`, async () => {
      const page = await RuntimePage.open(browser, server, { query: "?preview=1", replies: previewReplies, width: 900, height: 700 });
      const id = `preview-${idOf(example.path)}`;
      await page.call("preview", { widget: { id, path: example.path, root: "preview", settings: {}, theme: "frosted" }, settle: 50 });
      const { message: report } = await page.waitFor((message) => message.type === "preview");
      assert.deepEqual(report.errors, [], example.path);
      assert.ok(report.bounds, `${example.path} drew nothing`);
      assert.ok(report.bounds.x >= 2 && report.bounds.y >= 2 && report.bounds.x + report.bounds.width <= 898 && report.bounds.y + report.bounds.height <= 698, JSON.stringify(report.bounds));
      assert.ok(report.settings.every((field) => typeof field.key === "string" && typeof field.type === "string"));
      assert.deepEqual(page.pageErrors, [], example.path);
      await page.close();
    });
  }
});

describe("the welcome widget", () => {
  test("is the 777-byte file, greets the user with the date where its className puts it", async () => {
    assert.equal(welcome.length, 777);
    assert.notEqual(welcome.at(-1), 0x0a);
    const page = await desktopPage((message) => (message.type === "run" ? { output: "Monday, January 5\nalice\n", error: null } : undefined));
    await page.call("setWidgets", { widgets: [entry("Welcome-jsx", "Welcome.jsx")] });
    const { message: run } = await page.waitFor((message) => message.type === "run");
    assert.equal(run.command, "date '+%A, %B %-d' && whoami");
    await page.page.waitForFunction(() => document.getElementById("Welcome-jsx")?.textContent === "Hi, aliceMonday, January 5");
    await page.waitFor((message) => message.type === "status" && message.id === "Welcome-jsx" && message.themed === false);
    await settle(page);
    assertClean(page, "Welcome-jsx", "Welcome.jsx");
    const shown = await page.page.evaluate(() => {
      const root = document.getElementById("Welcome-jsx");
      const [hello, date] = root.querySelectorAll(".zw-content > div > div");
      const style = getComputedStyle(root);
      return { box: root.getBoundingClientRect().toJSON(), hello: getComputedStyle(hello).fontSize, weight: getComputedStyle(hello).fontWeight, opacity: getComputedStyle(date).opacity, padding: style.padding, radius: style.borderRadius };
    });
    assert.deepEqual({ x: shown.box.x, y: shown.box.y }, { x: 40, y: 40 });
    assert.deepEqual([shown.hello, shown.weight, shown.opacity, shown.padding, shown.radius], ["22px", "600", "0.8", "16px 20px", "14px"]);
    await page.close();
  });

  test("shows the command's error text in place of the greeting", async () => {
    const page = await desktopPage((message) => (message.type === "run" ? { output: "", error: "whoami: command not found" } : undefined));
    await page.call("setWidgets", { widgets: [entry("Welcome-jsx", "Welcome.jsx")] });
    await page.page.waitForFunction(() => document.getElementById("Welcome-jsx")?.textContent === "Error: whoami: command not found");
    await settle(page);
    assertClean(page, "Welcome-jsx", "Welcome.jsx");
    await page.close();
  });
});

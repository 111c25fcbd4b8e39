// Widgets on a runtime page in headless Chromium: what the page posts for JSX widgets, older-format
// widgets, data sources, failing widgets and reloads.
import assert from "node:assert/strict";
import { cp, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { RuntimePage, entry, fixtures, sharedBrowserAndServer, startServer } from "./harness.mjs";

const shared = sharedBrowserAndServer();

async function open(options) {
  const page = await RuntimePage.open(shared.browser, shared.server, options);
  await page.call("setDragEnabled", { enabled: false });
  await page.call("setRoots", { roots: { widgets: "/home/user/widgets", community: "/home/user/community" } });
  return page;
}

describe("a JSX widget with meta and settings", () => {
  test("posts ready first, then ok with its meta and schema, then its rectangle", async () => {
    const page = await open();
    await page.call("setWidgets", { widgets: [entry("Clock", "Clock.jsx", { offset: { x: 100, y: 50 }, scale: 2 })] });
    const { message: status, index: statusIndex } = await page.waitFor((m) => m.type === "status" && m.id === "Clock");
    assert.equal(page.messages[0].type, "ready");
    assert.equal(page.ofType("ready").length, 1);
    assert.equal(status.status, "ok");
    assert.equal(status.meta.name, "Test Clock");
    assert.deepEqual(status.meta.network, ["api.example.com"]);
    assert.deepEqual(status.settings.map((field) => field.key), ["label", "count", "token"]);
    assert.equal(status.themed, true);
    assert.equal(status.resizable, true);
    const { message: rects } = await page.waitFor((m) => m.type === "rects" && m.rects.length === 1, { from: statusIndex });
    const measured = await page.page.evaluate(() => {
      const element = document.getElementById("Clock");
      const rect = element.getBoundingClientRect();
      return { x: rect.x, y: rect.y, width: rect.width, layoutWidth: element.offsetWidth };
    });
    // The copy's root element carries the offset one to one and the scale from its top-left corner.
    assert.equal(measured.x, 100);
    assert.equal(measured.y, 50);
    assert.equal(measured.width, 2 * measured.layoutWidth);
    assert.deepEqual(rects.rects[0], { x: 100, y: 50, width: measured.width, height: rects.rects[0].height });
    await page.close();
  });

  test("fills settings the copy never stored from the schema's defaults", async () => {
    const cases = [
      { settings: {}, label: "Hello", count: "3", token: "no token" },
      { settings: { label: "Mine", count: 7 }, label: "Mine", count: "7", token: "no token" },
      { settings: { token: "@keychain" }, label: "Hello", count: "3", token: "no token" },
      { settings: { token: "" }, label: "Hello", count: "3", token: "no token" },
      { settings: { token: "s3cret", label: "" }, label: "", count: "3", token: "s3cret" },
    ];
    const page = await open();
    for (const item of cases) {
      const from = page.messages.length;
      await page.call("setWidgets", { widgets: [entry("Clock", "Clock.jsx", { settings: item.settings })] });
      await page.waitFor((m) => m.type === "status" && m.id === "Clock", { from: 0 });
      const shown = await page.page.waitForFunction(
        (expected) => {
          const root = document.getElementById("Clock");
          const values = root && { label: root.querySelector(".label")?.textContent, count: root.querySelector(".count")?.textContent, token: root.querySelector(".token")?.textContent };
          return values && values.label === expected.label && values.count === expected.count && values.token === expected.token ? values : null;
        },
        item,
      );
      assert.ok(await shown.jsonValue(), JSON.stringify(item));
      // A settings change updates the mounted copy in place: no second status, no remount.
      assert.equal(page.ofType("status", from).filter((m) => m.status !== "ok").length, 0);
    }
    assert.equal(page.ofType("status").length, 1);
    await page.close();
  });
});

describe("page loads", () => {
  test("a reloaded page starts empty, says ready once more and reports its widgets again", async () => {
    const page = await open();
    await page.call("setWidgets", { widgets: [entry("Clock", "Clock.jsx")] });
    await page.waitFor((m) => m.type === "status");
    const from = page.messages.length;
    await page.page.reload();
    const { index } = await page.waitFor((m) => m.type === "ready", { from });
    assert.equal(await page.page.evaluate(() => document.querySelectorAll(".zw-copy").length), 0);
    assert.equal(page.ofType("ready", from).length, 1);
    await page.call("setWidgets", { widgets: [entry("Clock", "Clock.jsx")] });
    const { message } = await page.waitFor((m) => m.type === "status", { from: index });
    assert.equal(message.status, "ok");
    await page.waitFor((m) => m.type === "system.subscriptions", { from: index });
    await page.close();
  });
});

describe("an Übersicht-format widget", () => {
  test("runs its command through run and renders the output where its className puts it", async () => {
    const page = await open({ replies: (m) => (m.type === "run" ? { output: "up 3 days", error: null } : undefined) });
    await page.call("setWidgets", { widgets: [entry("Uptime", "Uptime.jsx")] });
    const { message: run } = await page.waitFor((m) => m.type === "run");
    assert.equal(run.command, "uptime | cut -c 1-20");
    const { message: status } = await page.waitFor((m) => m.type === "status" && m.id === "Uptime");
    assert.equal(status.status, "ok");
    await page.page.waitForFunction(() => document.querySelector("#Uptime .out")?.textContent === "up 3 days");
    const { message: themed } = await page.waitFor((m) => m.type === "status" && m.id === "Uptime" && m.themed === false);
    assert.equal(themed.resizable, false);
    const place = await page.page.evaluate(() => document.getElementById("Uptime").getBoundingClientRect().toJSON());
    assert.equal(place.x, 60);
    assert.equal(place.y, 40);
    await page.close();
  });

  test("passes the command's error to render and keeps updateState's state", async () => {
    const page = await open({ replies: (m) => (m.type === "run" ? { output: "", error: "command not found" } : undefined) });
    await page.call("setWidgets", { widgets: [entry("Uptime", "Uptime.jsx"), entry("Counter", "Counter.jsx")] });
    await page.page.waitForFunction(() => document.querySelector("#Uptime .out")?.textContent === "Error: command not found");
    await page.page.waitForFunction(() => document.querySelector("#Counter .ticks")?.textContent === "1");
    await page.call("refresh", { ids: ["Counter"] });
    await page.page.waitForFunction(() => document.querySelector("#Counter .ticks")?.textContent === "2");
    const place = await page.page.evaluate(() => document.getElementById("Counter").getBoundingClientRect().toJSON());
    assert.deepEqual([place.x, place.y], [20, 200]);
    await page.close();
  });

  test("without updateState, takes output and error from every event the widget dispatches", async () => {
    const cases = [
      { id: "InitEvent", path: "InitEvent.jsx", selector: ".out", shown: "from init" },
      { id: "DispatchEvent", path: "DispatchEvent.jsx", selector: ".zw-output", shown: "from command" },
      { id: "ErrorEvent", path: "ErrorEvent.jsx", selector: ".zw-output", shown: "Error: no clock" },
    ];
    const page = await open();
    await page.call("setWidgets", { widgets: cases.map((item) => entry(item.id, item.path)) });
    for (const item of cases) {
      const shown = await page.page
        .waitForFunction((each) => document.querySelector(`#${each.id} ${each.selector}`)?.textContent === each.shown, item, { timeout: 5000 })
        .then(
          () => item.shown,
          () => page.page.evaluate((each) => document.querySelector(`#${each.id} ${each.selector}`)?.textContent ?? null, item),
        );
      assert.equal(shown, item.shown, item.id);
    }
    await page.close();
  });
});

describe("the uebersicht module", () => {
  test("styled components, css class names and run work as the older format expects", async () => {
    const page = await open({ replies: (m) => (m.type === "run" ? { output: `${m.command.slice(5)} out`, error: null } : undefined) });
    await page.call("setWidgets", { widgets: [entry("Styled", "Styled.jsx")] });
    const shown = await page.page.waitForFunction(() => {
      const label = document.querySelector("#Styled .styled");
      if (label?.textContent !== "styled out") return null;
      const place = document.getElementById("Styled").getBoundingClientRect();
      return { color: getComputedStyle(label).color, padding: getComputedStyle(label).paddingTop, x: place.x, y: place.y };
    });
    assert.deepEqual(await shown.jsonValue(), { color: "rgb(1, 2, 3)", padding: "20px", x: 500, y: 10 });
    await page.close();
  });
});

describe("widgets that fail", () => {
  test("each reports its own status and the others go on", async () => {
    const cases = [
      { id: "Thrower", path: "Thrower.jsx", status: "error", message: /^Thrower threw while rendering: boom while drawing/ },
      { id: "LoadThrow", path: "LoadThrow.jsx", status: "error", message: /^LoadThrow\.jsx threw while loading: ReferenceError: undefinedName is not defined \(LoadThrow\.jsx:1\)/ },
      { id: "Broken", path: "Broken.jsx", status: "error", message: /^Syntax error in Broken\.jsx: / },
      { id: "Loop", path: "Loop.jsx", status: "error", message: /render loop/ },
      { id: "MissingImport", path: "MissingImport.jsx", status: "error", message: /MissingImport\.jsx imports "\.\/no-such-file\.jsx", which doesn't exist/ },
      { id: "Helper", path: "Helper.jsx", status: "notWidget", message: /./ },
      { id: "Legacy", path: "Legacy.coffee", status: "error", message: /older CoffeeScript\/JS format/ },
      { id: "Gone", path: "Gone.jsx", status: "error", message: /Gone\.jsx doesn't exist/ },
      { id: "Empty", path: "Empty.jsx", status: "ok", message: /^$/ },
    ];
    const page = await open();
    await page.call("setWidgets", { widgets: [...cases.map((item) => entry(item.id, item.path)), entry("Clock", "Clock.jsx")] });
    for (const item of cases) {
      // A render loop shows only after its first render, which reported ok.
      const { message } = await page.waitFor((m) => m.type === "status" && m.id === item.id && m.status === item.status);
      assert.match(message.message, item.message, item.id);
      assert.equal(page.ofType("status").filter((m) => m.id === item.id && m.status !== item.status && m.status !== "ok").length, 0, item.id);
    }
    const { message: clock } = await page.waitFor((m) => m.type === "status" && m.id === "Clock");
    assert.equal(clock.status, "ok");
    await page.page.waitForFunction(() => document.querySelector("#Clock .label")?.textContent === "Hello");
    // Errors are logged; every copy but the file that is no widget is laid out, even one that draws nothing.
    await page.waitFor((m) => m.type === "log" && m.message.startsWith("Thrower: "));
    await page.waitFor((m) => m.type === "rects" && m.rects.length === cases.length);
    assert.equal(page.ofType("status").filter((m) => m.status === "loading").length, 0);
    await page.close();
  });
});

describe("themes", () => {
  test("every theme sets the kit's variables, and the glass themes emit glass items", async () => {
    const themes = ["liquid-glass", "frosted", "clear", "solid", "wallpaper", "midnight", "paper", "terminal", "neon", "pastel", "notch"];
    const glassy = new Set(["liquid-glass", "frosted", "wallpaper"]);
    const page = await open();
    await page.call("setWallpaperTint", { color: "#336699" });
    const widgets = themes.map((theme, index) => entry(`Clock~${index + 2}`, "Clock.jsx", { theme, scope: String(index + 2), offset: { x: (index % 6) * 180, y: Math.floor(index / 6) * 200 } }));
    await page.call("setWidgets", { widgets });
    const { message } = await page.waitFor((m) => m.type === "glass" && m.items.length === glassy.size);
    const variables = await page.page.evaluate((ids) => ids.map((id) => {
      const style = getComputedStyle(document.getElementById(id));
      return ["--label", "--secondary", "--accent", "--on-accent", "--on-color", "--font", "--num-font", "--card-background", "--c-red"].map((name) => style.getPropertyValue(name).trim());
    }), widgets.map((w) => w.id));
    variables.forEach((values, index) => assert.ok(values.every((value) => value !== ""), `${themes[index]}: ${values}`));
    // On Linux liquid-glass draws as frosted; the other themes differ from it.
    assert.deepEqual(variables[0], variables[1]);
    assert.notDeepEqual(variables[1], variables[7]);
    assert.match(variables[7][6], /mono/i);
    const rects = page.ofType("rects").at(-1).rects;
    const glassRects = message.items.map((item) => `${item.x},${item.y}`);
    themes.forEach((theme, index) => assert.equal(glassRects.includes(`${rects[index].x},${rects[index].y}`), glassy.has(theme), theme));
    assert.ok(message.items.every((item) => item.material === "frosted" && item.radius > 0));
    assert.deepEqual(message.items.filter((item) => item.tint).map((item) => item.tint), ["#336699"]);
    await page.close();
  });

  test("colour overrides restyle the card through its variables", async () => {
    const page = await open();
    await page.call("setWidgets", { widgets: [entry("Clock", "Clock.jsx", { colors: { accent: "#ff0000", text: "#00ff00", background: "#0000ff", bogus: "#123456" } })] });
    await page.waitFor((m) => m.type === "status");
    const card = await page.page.waitForFunction(() => {
      const element = document.querySelector("#Clock .zk-card");
      return element && { color: getComputedStyle(element).color, background: getComputedStyle(element).backgroundColor, accent: getComputedStyle(element).getPropertyValue("--accent").trim() };
    });
    assert.deepEqual(await card.jsonValue(), { color: "rgb(0, 255, 0)", background: "rgb(0, 0, 255)", accent: "#ff0000" });
    await page.close();
  });
});

describe("the namespace", () => {
  test("every function exists and takes unexpected values without throwing", async () => {
    const calls = [
      ["setWidgets", { widgets: null }],
      ["setWidgets", { widgets: [1, "x", { id: 3 }, { id: "NoPath" }] }],
      ["setRoots", { roots: null }],
      ["setDragEnabled", { enabled: "yes" }],
      ["setFlingEnabled", { value: null }],
      ["setHidden", { hidden: 1 }],
      ["setPaused", { paused: null }],
      ["setLowPower", { value: {} }],
      ["setWallpaperTint", { color: "not a colour" }],
      ["refresh", { ids: "Clock" }],
      ["reload", { ids: null }],
      ["resetPosition", { id: "nobody" }],
      ["arrange", { mode: "bento", anchor: "nowhere", avoid: null }],
      ["animateNextLayout", {}],
      ["fadeAt", { x: "a", y: 2, solid: null }],
      ["system.receive", { source: "cpu", data: null }],
      ["system.receiveAll", { payloads: "cpu" }],
      ["preview", { widget: null, settle: "soon" }],
    ];
    const page = await open();
    for (const [name, args] of calls) await page.call(name, args);
    assert.equal(await page.call("arrange", { mode: "tidy", anchor: "left", avoid: [] }, { returns: true }), 0);
    assert.deepEqual(page.pageErrors, []);
    await page.call("setWidgets", { widgets: [entry("Clock", "Clock.jsx")] });
    const { message } = await page.waitFor((m) => m.type === "status");
    assert.equal(message.status, "ok");
    await page.close();
  });
});

describe("data sources", () => {
  test("subscribes to the merged sources and re-renders on every push", async () => {
    const page = await open();
    await page.call("setWidgets", { widgets: [entry("Data", "Data.jsx"), entry("Data~2", "Data.jsx", { scope: "2" })] });
    const { message } = await page.waitFor((m) => m.type === "system.subscriptions" && Object.keys(m.sources).length === 2);
    assert.deepEqual(message.sources, { cpu: 2000, memory: null });
    await page.call("system.receive", { source: "cpu", data: { usage: 42 } });
    await page.page.waitForFunction(() => [...document.querySelectorAll(".cpu")].map((node) => node.textContent).join() === "42,42");
    await page.call("system.receive", { source: "cpu", data: { usage: 43 } });
    await page.page.waitForFunction(() => [...document.querySelectorAll(".cpu")].map((node) => node.textContent).join() === "43,43");
    // One push of several sources, as the app sends each second; a source nobody reads is left alone.
    await page.call("system.receiveAll", { payloads: { cpu: { usage: 44 }, memory: { used: 7 }, disk: { read: 1 } } });
    await page.page.waitForFunction(
      () => [...document.querySelectorAll(".cpu, .memory")].map((node) => node.textContent).join() === "44,7,44,7",
    );
    // A copy that replaces both reads the same sources, so nothing is pushed again until cpu changes again: it
    // shows the latest payload the page kept.
    await page.call("setWidgets", { widgets: [entry("Data~3", "Data.jsx", { scope: "3" })] });
    await page.page.waitForFunction(() => [...document.querySelectorAll(".cpu")].map((node) => node.textContent).join() === "44");
    const from = page.messages.length;
    await page.call("setWidgets", { widgets: [] });
    const { message: none } = await page.waitFor((m) => m.type === "system.subscriptions", { from });
    assert.deepEqual(none.sources, {});
    await page.close();
  });
});

describe("actions", () => {
  test("a widget's actions name its copy, so that the app can name the widget when it asks the user", async () => {
    const folder = await mkdtemp(path.join(tmpdir(), "zembrio-widgets-"));
    await writeFile(
      path.join(folder, "Opener.jsx"),
      `import { files, useFolder } from "zembrio";
export function render() {
  useFolder("~/Docs");
  return <p className="opener">ready</p>;
}
files.open("~/a.pdf");
`,
    );
    const own = await startServer({ widgets: folder });
    const replies = (message) => (message.type === "system.action" ? { result: true } : undefined);
    const page = await RuntimePage.open(shared.browser, own, { replies });
    await page.call("setWidgets", { widgets: [entry("Opener-jsx", "Opener.jsx")] });
    const { message: listed } = await page.waitFor((m) => m.type === "system.action" && m.action === "list");
    assert.equal(listed.copy, "Opener-jsx");
    const { message: opened } = await page.waitFor((m) => m.type === "system.action" && m.action === "open");
    assert.deepEqual(opened.args, { path: "~/a.pdf" });
    // Evaluated before the copy was on the page, or named by it: either way never another widget's copy.
    assert.ok(opened.copy === undefined || opened.copy === "Opener-jsx", JSON.stringify(opened));
    await page.close();
    await own.close();
    await rm(folder, { recursive: true, force: true });
  });
});

describe("modules", () => {
  test("a folder widget imports a shared module, a stylesheet and an asset beside it", async () => {
    const page = await open();
    await page.call("setWidgets", { widgets: [entry("Weather-widget-index-jsx", "Weather.widget/index.jsx")] });
    const { message } = await page.waitFor((m) => m.type === "status");
    assert.equal(message.status, "ok", message.message);
    const shown = await page.page.waitForFunction(() => {
      const root = document.getElementById("Weather-widget-index-jsx");
      const shout = root?.querySelector(".shout");
      return shout && { text: shout.textContent, spacing: getComputedStyle(shout).letterSpacing, icon: root.querySelector("img").src };
    });
    const { text, spacing, icon } = await shown.jsonValue();
    assert.equal(text, "SUNNY!");
    assert.equal(spacing, "3px");
    assert.equal(icon, `${shared.server.base}/widgets/Weather.widget/sun.svg`);
    await page.close();
  });

  test("reload loads the changed file again, keeps the place and reports again", async () => {
    const folder = await mkdtemp(path.join(tmpdir(), "zembrio-widgets-"));
    await cp(path.join(fixtures, "widgets", "Helper.jsx"), path.join(folder, "Helper.jsx"));
    await writeFile(path.join(folder, "Note.jsx"), 'export const render = () => <p className="note">first</p>;\n');
    const own = await startServer({ widgets: folder });
    const page = await RuntimePage.open(shared.browser, own);
    await page.call("setWidgets", { widgets: [entry("Note", "Note.jsx", { offset: { x: 30, y: 70 } })] });
    await page.page.waitForFunction(() => document.querySelector("#Note .note")?.textContent === "first");
    await writeFile(path.join(folder, "Note.jsx"), "export const render = () => <p className=\"note\">second</p>;\n");
    const from = page.messages.length;
    await page.call("reload", { ids: ["Note", "NotOnThisPage"] });
    await page.waitFor((m) => m.type === "status" && m.id === "Note" && m.status === "ok", { from });
    await page.page.waitForFunction(() => document.querySelector("#Note .note")?.textContent === "second");
    const place = await page.page.evaluate(() => document.getElementById("Note").getBoundingClientRect().toJSON());
    assert.deepEqual([place.x, place.y], [30, 70]);
    await page.close();
    await own.close();
    await rm(folder, { recursive: true, force: true });
  });
});

describe("fetching JSON", () => {
  test("an error page that is not JSON gives its HTTP status, and a success that is not JSON an error", async () => {
    const folder = await mkdtemp(path.join(tmpdir(), "zembrio-widgets-"));
    await writeFile(
      path.join(folder, "Fetcher.jsx"),
      `import { useFetch } from "zembrio";
export const meta = { name: "Fetcher", network: ["api.example.com"] };
export function render() {
  const missing = useFetch("https://api.example.com/missing", { as: "json" });
  const garbled = useFetch("https://api.example.com/garbled", { as: "json" });
  return <p className="out">{JSON.stringify({ missing: [missing.status, missing.error, missing.data], garbled: garbled.error })}</p>;
}
`);
    const own = await startServer({ widgets: folder });
    const replies = (message) => {
      if (message.type !== "fetch") return undefined;
      const missing = message.url.endsWith("/missing");
      return { status: missing ? 404 : 200, text: "<html>Not Found</html>", url: message.url, contentType: "text/html" };
    };
    const page = await RuntimePage.open(shared.browser, own, { replies });
    await page.call("setWidgets", { widgets: [entry("Fetcher", "Fetcher.jsx", { offset: { x: 10, y: 10 } })] });
    const handle = await page.page.waitForFunction(() => {
      const text = document.querySelector("#Fetcher .out")?.textContent;
      if (!text) return null;
      const seen = JSON.parse(text);
      return seen.missing[0] !== null && seen.garbled ? seen : null;
    });
    const seen = await handle.jsonValue();
    assert.deepEqual(seen.missing, [404, "HTTP 404", null]);
    assert.match(seen.garbled, /didn't answer with JSON/);
    await page.close();
    await own.close();
    await rm(folder, { recursive: true, force: true });
  });
});

describe("naming the widget that runs, for a page that stops answering", () => {
  // No two "running" messages in a row name the same widget.
  function changesOnly(page) {
    const names = page.ofType("running").map((message) => message.widget);
    return names.every((name, index) => index === 0 || name !== names[index - 1]);
  }

  test("the page names a widget before running it, and again only when another one ran", async () => {
    const page = await open();
    await page.call("setWidgets", { widgets: [entry("Clock", "Clock.jsx"), entry("Data", "Data.jsx")] });
    await page.waitFor((m) => m.type === "status" && m.id === "Clock");
    await page.waitFor((m) => m.type === "status" && m.id === "Data");
    const named = new Set(page.ofType("running").map((message) => message.widget));
    assert.deepEqual([...named].sort(), ["Clock", "Data"]);
    assert.ok(changesOnly(page));

    // New data renders Data again and again: named once at most, since it may have been named last.
    const before = page.ofType("running").length;
    for (const usage of [10, 20, 30]) {
      await page.call("system.receive", { source: "cpu", data: { usage } });
      await page.page.waitForFunction((text) => document.querySelector("#Data .cpu")?.textContent === text, String(usage));
    }
    const after = page.ofType("running").slice(before);
    assert.ok(after.length <= 1 && after.every((message) => message.widget === "Data"), JSON.stringify(after));
    await page.call("refresh", { ids: ["Clock"] });
    await page.waitFor((m) => m.type === "running" && m.widget === "Clock", { from: before + after.length });
    assert.ok(changesOnly(page));
    await page.close();
  });

  test("a widget marked stopped shows why instead of running, until an entry no longer marks it", async () => {
    const page = await open();
    await page.call("setWidgets", { widgets: [entry("Clock", "Clock.jsx", { stopped: "Test Clock" })] });
    const { message } = await page.waitFor((m) => m.type === "status" && m.id === "Clock");
    assert.equal(message.status, "error");
    assert.equal(message.message, "Test Clock stopped responding and was paused.");
    assert.match(await page.page.textContent("#Clock"), /Test Clock stopped responding and was paused\./);
    assert.equal(page.ofType("running").length, 0);

    const from = page.messages.length;
    await page.call("setWidgets", { widgets: [entry("Clock", "Clock.jsx")] });
    const { message: ok } = await page.waitFor((m) => m.type === "status" && m.id === "Clock", { from });
    assert.equal(ok.status, "ok");
    assert.deepEqual(page.ofType("running", from).map((m) => m.widget), ["Clock"]);
    await page.close();
  });
});

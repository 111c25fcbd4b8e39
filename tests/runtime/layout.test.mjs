// Layout on a runtime page in headless Chromium: stacks, dragging, resizing, arranging, resetting and
// fading, with the messages each posts and their order.
import assert from "node:assert/strict";
import { cp, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { RuntimePage, entry, fixtures, sharedBrowserAndServer, startServer } from "./harness.mjs";

const shared = sharedBrowserAndServer();

function box(id, offset, width = 100, height = 60, extra = {}) {
  return entry(id, "Box.jsx", { offset, settings: { width, height }, ...extra });
}

async function open(widgets, { drag = true, clock = false } = {}) {
  const page = await RuntimePage.open(shared.browser, shared.server, { clock });
  await page.call("setDragEnabled", { enabled: drag });
  await page.call("setRoots", { roots: { widgets: "/w", community: "/c" } });
  await page.call("setWidgets", { widgets });
  await page.waitFor((m) => m.type === "rects" && m.rects.length === new Set(widgets.map((w) => w.stack?.id ?? w.id)).size && m.rects.every((r) => r.width > 0));
  return page;
}

function lastRects(page) {
  return page.ofType("rects").at(-1).rects;
}

function intersecting(rects) {
  for (let i = 0; i < rects.length; i += 1) {
    for (let j = i + 1; j < rects.length; j += 1) {
      const [a, b] = [rects[i], rects[j]];
      if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height) return [a, b];
    }
  }
  return null;
}

function onPage(rect, width = 1200, height = 800) {
  return rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= width && rect.y + rect.height <= height;
}

describe("stacks", () => {
  test("show only the active member, count once and switch through stack.select", async () => {
    const stack = { id: "S1", members: ["A", "B"], names: ["Alpha", "Beta"], active: "B" };
    const page = await open([box("A", { x: 300, y: 300 }, 100, 60, { stack }), box("B", { x: 20, y: 20 }, 120, 80, { stack }), box("C", { x: 500, y: 40 })]);
    const shown = await page.page.evaluate(() => ["A", "B", "C"].map((id) => getComputedStyle(document.getElementById(id)).display !== "none"));
    assert.deepEqual(shown, [false, true, true]);
    // The stack sits at its first member's place and its rectangle covers the switcher below the card.
    const [stackRect] = lastRects(page);
    assert.deepEqual([stackRect.x, stackRect.y, stackRect.width], [300, 300, 120]);
    assert.ok(stackRect.height > 80);
    const from = page.messages.length;
    await page.page.getByRole("button", { name: "Alpha" }).click();
    const { message } = await page.waitFor((m) => m.type === "stack.select", { from });
    assert.deepEqual(message, { type: "stack.select", stack: "S1", widget: "A" });
    await page.page.waitForFunction(() => getComputedStyle(document.getElementById("A")).display !== "none" && getComputedStyle(document.getElementById("B")).display === "none");
    await page.close();
  });
});

describe("dragging", () => {
  test("posts dragging, moved and the end of the drag in order, and keeps the new place", async () => {
    const page = await open([box("A", { x: 100, y: 100 }), box("B", { x: 400, y: 100 })]);
    const from = page.messages.length;
    await page.page.mouse.move(150, 130);
    await page.page.mouse.down();
    for (let step = 1; step <= 5; step += 1) await page.page.mouse.move(150 + step * 10, 130 + step * 6);
    await page.page.mouse.up();
    const { index: end } = await page.waitFor((m) => m.type === "dragging" && m.active === false, { from });
    const kinds = page.messages.slice(from, end + 1).map((m) => m.type).filter((type) => ["dragging", "moved"].includes(type));
    assert.deepEqual(kinds, ["dragging", "moved", "dragging"]);
    assert.deepEqual(page.ofType("moved", from), [{ type: "moved", id: "A", x: 150, y: 130 }]);
    const { message: rects } = await page.waitFor((m) => m.type === "rects", { from: end });
    assert.deepEqual([rects.rects[0].x, rects.rects[0].y], [150, 130]);
    // The desktop answers a move with the new offset; the widget stays where it is.
    await page.call("setWidgets", { widgets: [box("A", { x: 150, y: 130 }), box("B", { x: 400, y: 100 })] });
    const place = await page.page.evaluate(() => document.getElementById("A").getBoundingClientRect().toJSON());
    assert.deepEqual([place.x, place.y], [150, 130]);
    await page.close();
  });

  test("a click without movement and a press while dragging is off move nothing", async () => {
    const cases = [{ drag: true }, { drag: false, move: true }];
    for (const item of cases) {
      const page = await open([box("A", { x: 100, y: 100 })], { drag: item.drag });
      const from = page.messages.length;
      await page.page.mouse.move(150, 130);
      await page.page.mouse.down();
      if (item.move) await page.page.mouse.move(250, 230);
      await page.page.mouse.up();
      await page.call("setWidgets", { widgets: [box("A", { x: 100, y: 100 }), box("B", { x: 400, y: 100 })] });
      await page.waitFor((m) => m.type === "rects" && m.rects.length === 2, { from });
      assert.deepEqual(page.messages.slice(from).filter((m) => m.type === "dragging" || m.type === "moved"), [], JSON.stringify(item));
      await page.close();
    }
  });

  test("the corner handle resizes by scale, stretching freely with Alt, and reports once at the end", async () => {
    const cases = [
      { alt: false, dx: 100, dy: 60, expected: { scale: 2 } },
      { alt: true, dx: 100, dy: 0, expected: { scale: 2, scaleY: 1 } },
    ];
    for (const item of cases) {
      const page = await open([box("A", { x: 100, y: 100 }, 100, 60)]);
      const from = page.messages.length;
      await page.page.mouse.move(150, 130);
      await page.page.mouse.move(195, 155);
      await page.page.waitForFunction(() => getComputedStyle(document.querySelector("#A .zw-handle")).display === "block");
      if (item.alt) await page.page.keyboard.down("Alt");
      await page.page.mouse.down();
      await page.page.mouse.move(195 + item.dx / 2, 155 + item.dy / 2);
      await page.page.mouse.move(195 + item.dx, 155 + item.dy);
      await page.page.mouse.up();
      if (item.alt) await page.page.keyboard.up("Alt");
      const { message } = await page.waitFor((m) => m.type === "resized", { from });
      assert.deepEqual(message, { type: "resized", id: "A", ...item.expected }, JSON.stringify(item));
      assert.equal(page.ofType("resized", from).length, 1);
      assert.equal(page.ofType("moved", from).length, 0);
      // The host draws the whole page while the widget may grow past what it drew.
      assert.deepEqual(page.ofType("dragging", from), [
        { type: "dragging", active: true, gesture: "resize" },
        { type: "dragging", active: false, gesture: "resize" },
      ]);
      await page.close();
    }
  });
});

describe("arranging", () => {
  test("a page whose view shows only its top-left part lays out over the page size it was given", async () => {
    const page = await open([box("A", { x: 100, y: 100 }, 200, 120)]);
    await page.call("setPageSize", { size: { width: 1200, height: 800 } });
    await page.page.setViewportSize({ width: 400, height: 300 });
    const from = page.messages.length;
    assert.equal(await page.call("arrange", { mode: "bento", anchor: "right" }, { returns: true }), 1);
    const { message } = await page.waitFor((m) => m.type === "moved", { from });
    assert.equal(message.x + 200, 1200 - 24);
    const layer = await page.page.evaluate(() => document.getElementById("zembrio-layer").getBoundingClientRect().toJSON());
    assert.deepEqual([layer.x, layer.y, layer.width, layer.height], [0, 0, 1200, 800]);
    // Sizes that are no sizes change nothing; null gives the view's own size back.
    const layerSize = async () => Object.values(await page.page.evaluate(() => { const r = document.getElementById("zembrio-layer").getBoundingClientRect(); return { w: r.width, h: r.height }; }));
    for (const size of [{ width: -1, height: 800 }, { width: "1200", height: 800 }, 7]) await page.call("setPageSize", { size });
    assert.deepEqual(await layerSize(), [1200, 800]);
    await page.call("setPageSize", { size: null });
    assert.deepEqual(await layerSize(), [400, 300]);
    await page.close();
  });

  test("tidy and bento move every widget within the call and answer how many moved", async () => {
    const widgets = [box("A", { x: 700, y: 500 }, 200, 120), box("B", { x: 50, y: 600 }, 100, 100), box("C", { x: 400, y: 250 }, 150, 60)];
    const cases = [
      { mode: "tidy", anchor: "left", check: (rects) => assert.ok(rects.every((rect) => rect.y === 24) && rects.some((rect) => rect.x === 24)) },
      { mode: "bento", anchor: "left", check: (rects) => assert.equal(Math.min(...rects.map((rect) => rect.x)), 24) },
      { mode: "bento", anchor: "right", check: (rects) => assert.equal(Math.max(...rects.map((rect) => rect.x + rect.width)), 1200 - 24) },
    ];
    for (const item of cases) {
      const page = await open(widgets);
      const from = page.messages.length;
      const answer = await page.call("arrange", { mode: item.mode, anchor: item.anchor, avoid: [] }, { returns: true });
      const moved = page.ofType("moved", from);
      // The moves are posted before the call answers, well within the second the desktop waits.
      assert.equal(answer, 3, item.mode);
      assert.deepEqual(moved.map((m) => m.id).sort(), ["A", "B", "C"]);
      const { message } = await page.waitFor((m) => m.type === "rects", { from });
      const rects = message.rects;
      item.check(rects);
      for (let i = 0; i < rects.length; i += 1) {
        for (let j = i + 1; j < rects.length; j += 1) {
          const [a, b] = [rects[i], rects[j]];
          assert.ok(a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y, `${item.mode} overlaps`);
        }
      }
      await page.close();
    }
  });

  test("resetPosition posts 0, 0 and animateNextLayout animates the next placement", async () => {
    const page = await open([box("A", { x: 300, y: 200 })]);
    const from = page.messages.length;
    await page.call("resetPosition", { id: "A" });
    const { message } = await page.waitFor((m) => m.type === "moved", { from });
    assert.deepEqual(message, { type: "moved", id: "A", x: 0, y: 0 });
    await page.call("setWidgets", { widgets: [box("A", undefined)] });
    await page.page.waitForFunction(() => document.getElementById("A").getBoundingClientRect().x === 24);
    await page.call("animateNextLayout");
    await page.call("setWidgets", { widgets: [box("A", { x: 500, y: 400 })] });
    assert.ok(await page.page.evaluate(() => document.getElementById("A").classList.contains("zw-animate")));
    await page.page.waitForFunction(() => !document.getElementById("A").classList.contains("zw-animate"));
    await page.close();
  });
});

describe("page messages", () => {
  test("a right click asks for the widget menu and live web pages are listed by key", async () => {
    const page = await open([box("A", { x: 100, y: 100 }), entry("Live", "Live.jsx", { offset: { x: 400, y: 300 } })]);
    const from = page.messages.length;
    await page.page.mouse.click(150, 130, { button: "right" });
    const { message } = await page.waitFor((m) => m.type === "contextMenu", { from });
    assert.deepEqual(message, { type: "contextMenu", id: "A" });
    const { message: webviews } = await page.waitFor((m) => m.type === "webviews" && m.items.length > 0);
    assert.equal(webviews.items.length, 1);
    const [item] = webviews.items;
    assert.equal(item.key, "Live#board");
    assert.equal(item.url, "https://example.com/board");
    assert.equal(item.idle, "sleep");
    assert.deepEqual([item.width, item.height], [200, 100]);
    assert.ok(item.x >= 400 && item.y >= 300);
    await page.close();
  });
});

describe("floating pages", () => {
  test("a widget thrown past the side docks as a tab, and the tab brings it back", async () => {
    const page = await open([box("A", { x: 20, y: 200 }), box("B", { x: 400, y: 100 })]);
    await page.call("setFlingEnabled", { value: true });
    const from = page.messages.length;
    await page.page.mouse.move(50, 230);
    await page.page.mouse.down();
    for (const x of [30, 0, -20, -40]) await page.page.mouse.move(x, 230);
    await page.page.mouse.up();
    const { message: tabs } = await page.waitFor((m) => m.type === "dockTabs" && m.rects.length === 1, { from });
    assert.equal(tabs.rects[0].x, 0);
    const { message: rects } = await page.waitFor((m) => m.type === "rects" && m.rects.length === 1, { from });
    assert.equal(rects.rects[0].x, 400);
    assert.equal(page.ofType("moved", from).length, 0);
    const back = page.messages.length;
    await page.page.mouse.click(tabs.rects[0].x + 10, tabs.rects[0].y + 10);
    await page.waitFor((m) => m.type === "dockTabs" && m.rects.length === 0, { from: back });
    const { message: restored } = await page.waitFor((m) => m.type === "rects" && m.rects.length === 2, { from: back });
    assert.deepEqual([restored.rects[0].x, restored.rects[0].y], [20, 200]);
    await page.close();
  });

  test("fadeAt names the widget under the point and fades it unless it takes clicks", async () => {
    const page = await open([box("A", { x: 100, y: 100 }), box("B", { x: 400, y: 100 })]);
    const cases = [
      { x: 120, y: 120, solid: [], answer: { id: "A", solid: false }, faded: ["A"] },
      { x: 420, y: 120, solid: ["B"], answer: { id: "B", solid: true }, faded: [] },
      { x: 900, y: 700, solid: [], answer: { solid: false }, faded: [] },
      { x: null, y: null, solid: [], answer: { solid: false }, faded: [] },
    ];
    for (const item of cases) {
      const answer = await page.call("fadeAt", { x: item.x, y: item.y, solid: item.solid }, { returns: true });
      assert.deepEqual(answer, item.answer, JSON.stringify(item));
      const faded = await page.page.evaluate(() => [...document.querySelectorAll(".zw-faded")].map((element) => element.id));
      assert.deepEqual(faded, item.faded);
    }
    await page.close();
  });
});

describe("automatic placement", () => {
  test("a widget over the whole page leaves every new widget on the page, over it", async () => {
    const page = await open([entry("Overlay", "Overlay.jsx"), box("A", undefined)], { clock: true });
    const place = async (id) => page.page.evaluate((each) => document.getElementById(each).getBoundingClientRect().toJSON(), id);
    const first = await place("A");
    assert.ok(onPage(first), JSON.stringify(first));
    assert.deepEqual([first.x, first.y], [24, 24]);
    // Once the overlay is gone, and for a widget added after it came back.
    await page.call("setWidgets", { widgets: [box("A", undefined)] });
    await page.waitFor((m) => m.type === "rects" && m.rects.length === 1);
    assert.ok(onPage(await place("A")));
    const from = page.messages.length;
    await page.call("setWidgets", { widgets: [entry("Overlay", "Overlay.jsx"), box("A", undefined), box("B", undefined, 140, 90)] });
    await page.waitFor((m) => m.type === "rects" && m.rects.length === 3, { from });
    const added = await place("B");
    assert.ok(onPage(added), JSON.stringify(added));
    // Beside the other widget rather than over it: only the overlay is under it.
    assert.equal(intersecting([added, await place("A")]), null, JSON.stringify(added));
    // It shows once its place has held and is saved.
    const visibility = () => page.page.evaluate(() => getComputedStyle(document.getElementById("B")).visibility);
    assert.equal(await visibility(), "hidden");
    await page.page.clock.runFor(1500);
    await page.waitFor((m) => m.type === "moved" && m.id === "B", { from });
    assert.equal(await visibility(), "visible");
    await page.close();
  });

  test("places follow the widgets' order around the others, whatever loads first, and are saved once", async () => {
    const folder = await mkdtemp(path.join(tmpdir(), "zembrio-widgets-"));
    await cp(path.join(fixtures, "widgets", "Uptime.jsx"), path.join(folder, "Uptime.jsx"));
    const sizes = { First: [260, 150], Second: [180, 90], Third: [320, 120] };
    for (const [name, [width, height]] of Object.entries(sizes)) {
      await writeFile(path.join(folder, `${name}.jsx`), `export const render = () => <div style={{ width: ${width}, height: ${height}, background: "gray" }} />;\n`);
    }
    const own = await startServer({ widgets: folder });
    const widgets = [entry("Uptime", "Uptime.jsx"), ...Object.keys(sizes).map((name) => entry(name, `${name}.jsx`))];
    // A greeting as wide as the welcome card's, so the older-format widget grows once its command answers.
    const greeting = "Hi, somebody with a rather long name\nMonday, January 1";

    // One start where the first widget's file and the command answer late, and one where nothing waits.
    const start = async (late) => {
      let answer = null;
      const answered = late ? new Promise((resolve) => (answer = resolve)) : null;
      const page = await RuntimePage.open(shared.browser, own, { clock: true, replies: (m) => (m.type === "run" ? (answered ?? { output: greeting, error: null }) : undefined) });
      let release = null;
      if (late) {
        const held = new Promise((resolve) => (release = resolve));
        await page.page.route("**/widgets/First.jsx*", async (route) => {
          await held;
          await route.continue();
        });
      }
      await page.call("setWidgets", { widgets });
      if (late) {
        // Only the older-format widget shows: the others wait for the first one's place.
        await page.waitFor((m) => m.type === "status" && m.id === "Third");
        await page.page.clock.runFor(8000);
        assert.deepEqual(lastRects(page).length, 1, "copies without a place show before a widget above them has loaded");
        assert.deepEqual(page.ofType("moved"), [], "nothing is saved while a widget is still loading");
        release();
        await page.waitFor((m) => m.type === "rects" && m.rects.length === 4);
        answer({ output: greeting, error: null });
      }
      await page.page.waitForFunction((text) => document.querySelector("#Uptime .out")?.textContent === text, greeting);
      await page.waitFor((m) => m.type === "rects" && m.rects.length === 4 && m.rects[0].width > 100);
      await page.page.clock.runFor(1000);
      assert.deepEqual(page.ofType("moved"), [], "the places are saved only once they have held a while");
      await page.page.clock.runFor(500);
      const { index } = await page.waitFor((m) => m.type === "moved" && m.id === "Third");
      return { page, moved: page.ofType("moved"), rects: page.ofType("rects", 0).at(-1).rects, index };
    };

    const late = await start(true);
    const prompt = await start(false);
    const expected = ["First", "Second", "Third"].map((id) => ({ type: "moved", id, auto: { width: 1200, height: 800 } }));
    assert.deepEqual(late.moved.map(({ x, y, ...rest }) => rest), expected);
    assert.deepEqual(late.moved, prompt.moved);
    const rects = await late.page.page.evaluate(() => ["Uptime", "First", "Second", "Third"].map((id) => document.getElementById(id).getBoundingClientRect().toJSON()));
    assert.equal(intersecting(rects), null, JSON.stringify(rects));
    assert.ok(rects.every((rect) => onPage(rect)), JSON.stringify(rects));
    for (const [index, id] of ["First", "Second", "Third"].entries()) {
      assert.deepEqual([rects[index + 1].x, rects[index + 1].y], [late.moved[index].x, late.moved[index].y], id);
    }
    // The first widget in the list takes the first free spot in reading order.
    const [, first, ...others] = rects;
    assert.ok(others.every((rect) => first.y < rect.y || (first.y === rect.y && first.x < rect.x)));

    // The host answers with the saved offsets: nothing moves, and nothing is saved again.
    const from = late.page.messages.length;
    const saved = widgets.map((widget) => {
      const move = late.moved.find((m) => m.id === widget.id);
      return move ? { ...widget, offset: { x: move.x, y: move.y } } : widget;
    });
    await late.page.call("setWidgets", { widgets: saved });
    await late.page.page.clock.runFor(8000);
    const again = await late.page.page.evaluate(() => ["Uptime", "First", "Second", "Third"].map((id) => document.getElementById(id).getBoundingClientRect().toJSON()));
    assert.deepEqual(again, rects);
    assert.deepEqual(late.page.ofType("moved", from), []);

    await late.page.close();
    await prompt.page.close();
    await own.close();
    await rm(folder, { recursive: true, force: true });
  });
});

// The page's second ticker in headless Chromium, on a virtual clock that stands still between steps: its
// alignment to wall-clock seconds, the pollers and refreshes that share it, the data batches it holds, what
// a hidden page does, and that no timer is left when nothing uses it.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { RuntimePage, entry, sharedBrowserAndServer } from "./harness.mjs";

const shared = sharedBrowserAndServer();
// An odd start: 12.345 s after 1970.
const start = 12345;

// Keeps the delays of the page's pending timers, for window.__liveTimers().
function trackTimers() {
  const live = new Map();
  const set = window.setTimeout;
  const clear = window.clearTimeout;
  window.setTimeout = (callback, delay, ...rest) => {
    const id = set(() => {
      live.delete(id);
      if (typeof callback === "function") callback(...rest);
    }, delay);
    live.set(id, delay ?? 0);
    return id;
  };
  window.clearTimeout = (id) => {
    live.delete(id);
    clear(id);
  };
  window.__liveTimers = () => [...live.values()];
}

// Commands answer with their text and how often they ran.
async function open(widgets) {
  const counts = new Map();
  const replies = (message) => {
    if (message.type !== "run") return undefined;
    counts.set(message.command, (counts.get(message.command) ?? 0) + 1);
    const output = message.command.startsWith("steady") ? "same" : `${message.command} #${counts.get(message.command)}`;
    return { output, error: null };
  };
  const page = await RuntimePage.open(shared.browser, shared.server, { clock: start, replies, init: trackTimers });
  await page.call("setWidgets", { widgets: widgets.map((id) => entry(id, `${id}.jsx`, { offset: { x: 0, y: 0 } })) });
  for (const id of widgets) await page.waitFor((m) => m.type === "status" && m.id === id);
  // Effects run on the first frame.
  await advance(page, 20);
  return page;
}

async function now(page) {
  return page.page.evaluate(() => Date.now());
}

async function advance(page, milliseconds) {
  await page.page.clock.runFor(milliseconds);
}

async function advanceTo(page, time) {
  await advance(page, time - (await now(page)));
}

// The page's times of the commands it asked to run, by command.
async function runTimes(page) {
  const posted = await page.page.evaluate(() => window.__posted.filter((each) => each.message.type === "run"));
  const times = {};
  for (const { time, message } of posted) (times[message.command] ??= []).push(time);
  return times;
}

// The older-format widget skips a turn while its command is still running: each answer is awaited.
async function pollAnswered(page) {
  const runs = (await runTimes(page)).poll?.length ?? 0;
  await page.page.waitForFunction((count) => document.querySelector("#Poll .poll")?.textContent === `poll #${count}`, runs);
}

async function renders(page) {
  return page.page.evaluate(() => window.__renders);
}

describe("the second ticker", () => {
  test("runs whole-second pollers and older-format refreshes on the same wall-clock seconds", async () => {
    const page = await open(["Intervals", "Poll"]);
    await pollAnswered(page);
    const first = await runTimes(page);
    for (const command of ["every 1 s", "every 2 s", "every 1.5 s", "poll"]) assert.equal(first[command].length, 1, command);
    const begun = first["every 1 s"][0];
    assert.ok(begun >= start && begun < start + 100, `the first runs happen at once: ${begun}`);
    for (let second = 13000; second <= 17000; second += 1000) {
      await advanceTo(page, second + 100);
      await pollAnswered(page);
    }
    const times = await runTimes(page);
    assert.deepEqual(times["every 1 s"].slice(1), [13000, 14000, 15000, 16000, 17000]);
    assert.deepEqual(times.poll.slice(1), [13000, 14000, 15000, 16000, 17000]);
    // Two seconds after the first run, rounded to a second, and every two seconds from there.
    assert.deepEqual(times["every 2 s"].slice(1), [14000, 16000]);
    // 1.5 s is not whole seconds: it keeps its own timer, counted from its first run.
    const odd = times["every 1.5 s"];
    assert.deepEqual(odd.slice(1).map((time) => time - odd[0]), [1500, 3000, 4500]);
    await page.close();
  });

  test("holds a batch that comes just before the second for the clock's render, and applies others at once", async () => {
    const page = await open(["NowData", "Data"]);
    assert.deepEqual((await renders(page)).at(-1), { time: start, now: 12000, usage: null });
    // 0.555 s before the second: at once, in one render.
    await page.call("system.receiveAll", { payloads: { cpu: { usage: 1 }, memory: { used: 5 } } });
    const early = await now(page);
    assert.deepEqual((await renders(page)).at(-1), { time: early, now: 12000, usage: 1 });
    assert.equal(await page.page.textContent("#Data"), "15");
    // 0.1 s before the second: it waits for the ticker, and the clock and the data change in one render.
    await advanceTo(page, 12900);
    const before = (await renders(page)).length;
    await page.call("system.receiveAll", { payloads: { cpu: { usage: 2 }, memory: { used: 6 } } });
    await advance(page, 99);
    assert.equal((await renders(page)).length, before);
    assert.equal(await page.page.textContent("#Data"), "15");
    await advance(page, 1);
    assert.deepEqual((await renders(page)).slice(before), [{ time: 13000, now: 13000, usage: 2 }]);
    assert.equal(await page.page.textContent("#Data"), "26");
    // A single source is a batch of one, under the same rule.
    await advanceTo(page, 13850);
    await page.call("system.receive", { source: "cpu", data: { usage: 3 } });
    await advance(page, 150);
    assert.deepEqual((await renders(page)).slice(before + 1), [{ time: 14000, now: 14000, usage: 3 }]);
    assert.deepEqual(page.pageErrors, []);
    await page.close();
  });

  test("applies batches at once on a page where nothing uses the ticker", async () => {
    const page = await open(["Data"]);
    await advanceTo(page, 12900);
    await page.call("system.receiveAll", { payloads: { cpu: { usage: 7 }, memory: { used: 8 }, disk: { free: 1 } } });
    assert.equal(await page.page.textContent("#Data"), "78");
    await page.close();
  });

  test("runs nothing while the page is hidden, and catches every job up once when it shows", async () => {
    const page = await open(["Intervals", "Poll", "NowData"]);
    await pollAnswered(page);
    await advanceTo(page, 13100);
    await pollAnswered(page);
    await page.call("setHidden", { hidden: true });
    const hiddenAt = await now(page);
    const rendersBefore = (await renders(page)).length;
    await advance(page, 10000);
    const quiet = await runTimes(page);
    for (const [command, times] of Object.entries(quiet)) assert.ok(times.every((time) => time < hiddenAt), `${command} ran while hidden: ${times}`);
    assert.equal((await renders(page)).length, rendersBefore);
    assert.deepEqual(await page.page.evaluate(() => window.__liveTimers()), [], "a hidden page keeps no timer");
    await page.call("setHidden", { hidden: false });
    const shownAt = await now(page);
    await pollAnswered(page);
    const caught = await runTimes(page);
    for (const [command, times] of Object.entries(caught)) assert.deepEqual(times.slice(quiet[command].length), [shownAt], command);
    assert.deepEqual((await renders(page)).slice(rendersBefore), [{ time: shownAt, now: 23000, usage: null }]);
    // Then back on the seconds.
    await advanceTo(page, 24000);
    const after = await runTimes(page);
    assert.deepEqual(after["every 1 s"].slice(-1), [24000]);
    assert.deepEqual(after.poll.slice(-1), [24000]);
    assert.deepEqual((await renders(page)).at(-1), { time: 24000, now: 24000, usage: null });
    await page.close();
  });

  test("keeps no timer on a page where nothing uses it, and stops when its last user goes", async () => {
    const page = await open(["Box", "NowData"]);
    assert.equal((await page.page.evaluate(() => window.__liveTimers())).length, 1, "the ticker's one timer");
    await page.call("setWidgets", { widgets: [entry("Box", "Box.jsx", { offset: { x: 0, y: 0 } })] });
    // Preact runs the cleanups of what it unmounted after the next frame.
    await advance(page, 50);
    assert.deepEqual(await page.page.evaluate(() => window.__liveTimers()), []);
    const posted = await page.page.evaluate(() => window.__posted.length);
    await advance(page, 5000);
    assert.equal(await page.page.evaluate(() => window.__posted.length), posted, "a static page posts nothing");
    await page.close();
  });

  test("renders nothing and posts only the runs when polls bring the same answer again", async () => {
    const page = await open(["Steady", "SteadyOld"]);
    const shown = () => page.page.evaluate(() => [document.querySelector("#Steady .steady")?.textContent, document.querySelector("#SteadyOld .steady-old")?.textContent]);
    await page.page.waitForFunction(() => document.querySelector("#SteadyOld .steady-old")?.textContent === "same");
    assert.deepEqual(await shown(), ["same", "same"]);
    const counted = () => page.page.evaluate(() => [window.__steadyRenders, window.__steadyOldRenders, window.__posted.length]);
    const [steady, old, posted] = await counted();
    for (let second = 13000; second <= 15000; second += 1000) {
      await advanceTo(page, second);
      // Each tick asks for both commands; their answers come back before the next one.
      await page.page.waitForFunction((count) => window.__posted.filter((each) => each.message.type === "run").length === count, 2 + 2 * ((second - 12000) / 1000));
      await advance(page, 50);
    }
    const after = await counted();
    assert.deepEqual(after.slice(0, 2), [steady, old], "no render");
    const messages = await page.page.evaluate((from) => window.__posted.slice(from).map((each) => each.message.type), posted);
    assert.deepEqual([...new Set(messages)], ["run"]);
    assert.equal(messages.length, 6);
    await page.close();
  });

  test("keeps to the wall clock's seconds when the clock jumps ahead or back", async () => {
    const page = await open(["NowData"]);
    // A suspended machine wakes up a minute later: the late tick shows the new second, then ticks go on.
    await page.page.clock.setSystemTime(72400);
    await advance(page, 700);
    const late = (await renders(page)).at(-1);
    assert.ok(late.time > 72400 && late.now === 73000, JSON.stringify(late));
    await advanceTo(page, 74000);
    assert.deepEqual((await renders(page)).at(-1), { time: 74000, now: 74000, usage: null });
    // The clock is set back by a minute: the tick still comes and shows the second it now is.
    await page.page.clock.setSystemTime(14500);
    await advance(page, 1000);
    const back = (await renders(page)).at(-1);
    assert.equal(back.now, 15000, JSON.stringify(back));
    await advance(page, 1000);
    assert.equal((await renders(page)).at(-1).now, 16000);
    await page.close();
  });

  test("keeps the clock to every second in low power, which halves polling", async () => {
    const page = await open(["NowData", "Poll"]);
    await page.call("setLowPower", { value: true });
    const runs = page.ofType("run").length;
    await advanceTo(page, 17000);
    const shown = (await renders(page)).filter((render) => render.time > 13000).map((render) => render.now);
    assert.deepEqual([...new Set(shown)], [14000, 15000, 16000, 17000]);
    assert.ok(page.ofType("run").length - runs <= 2, `${page.ofType("run").length - runs} runs in 4 s`);
    await page.close();
  });
});

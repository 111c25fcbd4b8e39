// Hidden, paused and low-power pages in headless Chromium, on a virtual clock: what stops, what slows
// down and what runs again on resume.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { RuntimePage, entry, sharedBrowserAndServer } from "./harness.mjs";

const shared = sharedBrowserAndServer();

// A page with one widget that runs its command every second; each run answers with its number.
async function polling() {
  let runs = 0;
  const page = await RuntimePage.open(shared.browser, shared.server, { clock: true, replies: (m) => (m.type === "run" ? { output: `run ${++runs}`, error: null } : undefined) });
  await page.call("setWidgets", { widgets: [entry("Poll", "Poll.jsx")] });
  await page.waitFor((m) => m.type === "status");
  await advance(page, 200);
  await shows(page, 1);
  return page;
}

async function advance(page, milliseconds) {
  await page.page.clock.runFor(milliseconds);
}

// Waits until the widget shows the given run, and checks that no other run was asked for.
async function shows(page, run) {
  await page.page.waitForFunction((text) => document.querySelector("#Poll .poll")?.textContent === text, `run ${run}`);
  assert.equal(page.ofType("run").length, run);
}

describe("page states", () => {
  test("a hidden or paused page stops polling and catches up once when it shows again", async () => {
    for (const call of [{ name: "setHidden", key: "hidden" }, { name: "setPaused", key: "paused" }]) {
      const page = await polling();
      await advance(page, 1000);
      await shows(page, 2);
      await page.call(call.name, { [call.key]: true });
      await advance(page, 10000);
      await page.page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
      assert.equal(page.ofType("run").length, 2, call.name);
      assert.ok(await page.page.evaluate((name) => document.documentElement.classList.contains(name), `zembrio-${call.key}`));
      await page.call(call.name, { [call.key]: false });
      await shows(page, 3);
      await advance(page, 1000);
      await shows(page, 4);
      await page.close();
    }
  });

  test("low power halves the polling rate", async () => {
    const page = await polling();
    await page.call("setLowPower", { value: true });
    await advance(page, 1000);
    await page.page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
    assert.equal(page.ofType("run").length, 1);
    await advance(page, 1000);
    await shows(page, 2);
    await page.call("setLowPower", { value: false });
    await advance(page, 1000);
    await shows(page, 3);
    await page.close();
  });

  test("refresh runs the commands of the named copies, or of all, at once", async () => {
    const page = await polling();
    await page.call("refresh", { ids: null });
    await shows(page, 2);
    await page.call("refresh", { ids: ["SomeoneElse"] });
    await page.call("refresh", { ids: ["Poll"] });
    await shows(page, 3);
    await page.close();
  });
});

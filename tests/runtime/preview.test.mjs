// Preview mode in headless Chromium: one preview call, one "preview" report with bounds, meta, schema
// and errors, and sample data where previews get nothing.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { RuntimePage, sharedBrowserAndServer } from "./harness.mjs";

const offline = "Previews don't load from the network; add sample data with `export const preview`.";
const personal = "Previews don't read personal data; add sample data with `export const preview`.";
const noActions = "Previews don't change anything on this computer.";
const withheld = new Set(["screenCapture", "calendar", "reminders", "photos", "nowPlaying", "textCapture", "bluetooth", "files"]);

const shared = sharedBrowserAndServer();

function replies(message) {
  if (message.type === "run") return Promise.resolve({ output: "", error: null });
  if (message.type === "fetch") return Promise.reject(offline);
  if (message.type === "system.get") return withheld.has(message.source) ? Promise.reject(personal) : Promise.resolve({ data: {} });
  if (message.type === "system.action") return Promise.reject(noActions);
  return undefined;
}

async function preview(path, settings = {}, theme = "frosted", settle = 50, init = null) {
  const page = await RuntimePage.open(shared.browser, shared.server, { query: "?preview=1", replies, width: 900, height: 700, init });
  const id = `preview-${path.split("/").filter(Boolean).join("-").replaceAll(".", "-")}`;
  await page.call("preview", { widget: { id, path, root: "preview", settings, theme }, settle });
  const { message } = await page.waitFor((m) => m.type === "preview");
  return { page, report: message, id };
}

describe("preview", () => {
  test("reports the widget's bounds, meta and schema with no errors, with secrets treated as unset", async () => {
    const { page, report, id } = await preview("Clock.jsx", { token: "@keychain", label: "Shown" });
    assert.equal(page.messages[0].type, "ready");
    assert.deepEqual(report.errors, []);
    assert.equal(report.meta.name, "Test Clock");
    assert.deepEqual(report.settings.map((field) => field.type), ["text", "number", "secret"]);
    const card = await page.page.evaluate((copyID) => document.getElementById(copyID).getBoundingClientRect().toJSON(), id);
    assert.ok(report.bounds.x >= 2 && report.bounds.y >= 2, JSON.stringify(report.bounds));
    assert.ok(report.bounds.x + report.bounds.width <= 898 && report.bounds.y + report.bounds.height <= 698);
    assert.ok(report.bounds.x <= card.x && report.bounds.x + report.bounds.width >= card.x + card.width);
    const shown = await page.page.evaluate((copyID) => ["label", "token"].map((name) => document.querySelector(`#${copyID} .${name}`).textContent), id);
    assert.deepEqual(shown, ["Shown", "no token"]);
    // One report per page: a second call is ignored.
    await page.call("preview", { widget: { id: "preview-Empty-jsx", path: "Empty.jsx", root: "preview", settings: {}, theme: "frosted" }, settle: 0 });
    await page.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(page.ofType("preview").length, 1);
    await page.close();
  });

  test("lists what went wrong, and leaves out bounds when nothing was drawn", async () => {
    const cases = [
      { path: "Thrower.jsx", errors: [/^Thrower threw while rendering: boom while drawing/], bounds: true },
      { path: "Broken.jsx", errors: [/^Syntax error in Broken\.jsx/], bounds: true },
      { path: "Helper.jsx", errors: [/doesn't look like a widget/], bounds: false },
      { path: "Empty.jsx", errors: [], bounds: false },
    ];
    for (const item of cases) {
      const { page, report } = await preview(item.path);
      assert.equal(report.errors.length, item.errors.length, `${item.path}: ${JSON.stringify(report.errors)}`);
      item.errors.forEach((pattern, index) => assert.match(report.errors[index], pattern));
      assert.equal("bounds" in report, item.bounds, item.path);
      await page.close();
    }
  });

  test("asks the bridge for the network, then shows the widget's sample data", async () => {
    const { page, report, id } = await preview("Fetcher.jsx");
    assert.deepEqual(report.errors, []);
    const fetch = page.ofType("fetch")[0];
    assert.equal(fetch.url, "https://api.example.com/weather?city=Oslo");
    assert.equal(fetch.owner, id);
    // The widget's hosts are declared before its first fetch.
    const statusIndex = page.messages.findIndex((m) => m.type === "status" && m.status === "ok");
    assert.ok(statusIndex >= 0 && statusIndex < page.messages.indexOf(fetch));
    await page.page.waitForFunction((copyID) => document.querySelector(`#${copyID} .temperature`)?.textContent === "21", id);
    await page.close();
  });

  test("moves an older-format widget that places itself off the page into view, with its sample output", async () => {
    const { page, report, id } = await preview("Faraway.jsx");
    assert.deepEqual(report.errors, []);
    assert.ok(report.bounds && report.bounds.x >= 2 && report.bounds.y >= 2, JSON.stringify(report.bounds));
    assert.ok(report.bounds.x + report.bounds.width <= 898 && report.bounds.y + report.bounds.height <= 698);
    assert.equal(page.ofType("run")[0].command, "date");
    assert.equal(await page.page.evaluate((copyID) => document.querySelector(`#${copyID} .out`).textContent, id), "Mon Jan 1");
    await page.close();
  });

  test("keeps drawing when personal reads and actions are refused, and reports what escaped the widget", async () => {
    // Long enough for the refusals to come back before the report.
    const { page, report, id } = await preview("Personal.jsx", {}, "frosted", 500);
    assert.deepEqual(report.errors, [`Unhandled rejection: Error: ${noActions}`]);
    assert.ok(report.bounds && report.bounds.width > 1 && report.bounds.height > 1, JSON.stringify(report.bounds));
    const shown = await page.page.evaluate((copyID) => ["calendar", "folder", "read"].map((name) => document.querySelector(`#${copyID} .${name}`).textContent), id);
    assert.deepEqual(shown, ["Sample", noActions, `refused: ${personal}`]);
    assert.equal(page.ofType("preview").length, 1);
    await page.close();
  });

  test("reports from a page that draws no frames", async () => {
    const { page, report } = await preview("Clock.jsx", {}, "frosted", 50, () => {
      window.requestAnimationFrame = () => 0;
    });
    assert.deepEqual(report.errors, []);
    assert.equal(report.meta.name, "Test Clock");
    assert.ok(report.bounds && report.bounds.width > 1, JSON.stringify(report.bounds));
    await page.close();
  });
});

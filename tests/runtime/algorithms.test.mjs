// The runtime's pure algorithms, run in node: merging the widgets' data requests and packing boxes.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { bento, freeSpot, gap, margin, tidy } from "../../runtime/src/layout.js";
import { mergeSubscriptions } from "../../runtime/src/subscriptions.js";

describe("mergeSubscriptions", () => {
  const cases = [
    { name: "nothing wanted", requests: [], expected: {} },
    { name: "one explicit interval", requests: [{ source: "cpu", interval: 2000 }], expected: { cpu: 2000 } },
    { name: "only defaults stay null", requests: [{ source: "memory", interval: null }, { source: "memory" }], expected: { memory: null } },
    { name: "the smallest explicit interval", requests: [{ source: "cpu", interval: 5000 }, { source: "cpu", interval: 3000 }], expected: { cpu: 3000 } },
    { name: "a default request is never slowed by a slower explicit one", requests: [{ source: "cpu", interval: 5000 }, { source: "cpu", interval: null }], expected: { cpu: 1000 } },
    { name: "a faster explicit request wins over the default", requests: [{ source: "battery", interval: 20000 }, { source: "battery" }], expected: { battery: 20000 } },
    { name: "a source without a default keeps the explicit value", requests: [{ source: "audio", interval: 4000 }, { source: "audio" }], expected: { audio: 4000 } },
    { name: "bad intervals count as the default", requests: [{ source: "disk", interval: -1 }, { source: "disk", interval: "fast" }], expected: { disk: null } },
    { name: "nameless requests are dropped", requests: [{ source: "", interval: 1 }, { interval: 2 }], expected: {} },
  ];
  for (const item of cases) test(item.name, () => assert.deepEqual(mergeSubscriptions(item.requests), item.expected));
});

function overlapping(places, units) {
  const boxes = units.map((unit) => ({ ...unit, ...places.get(unit.key) }));
  for (let i = 0; i < boxes.length; i += 1) {
    for (let j = i + 1; j < boxes.length; j += 1) {
      const [a, b] = [boxes[i], boxes[j]];
      if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height) return [a.key, b.key];
    }
  }
  return null;
}

describe("arrangements", () => {
  const area = { width: 1000, height: 600 };
  const units = [
    { key: "a", x: 500, y: 300, width: 300, height: 200 },
    { key: "b", x: 10, y: 10, width: 150, height: 150 },
    { key: "c", x: 900, y: 20, width: 300, height: 100 },
    { key: "d", x: 200, y: 500, width: 150, height: 300 },
    { key: "e", x: 40, y: 400, width: 150, height: 150 },
  ];

  test("tidy keeps reading order in rows that wrap at the page edge", () => {
    const places = tidy(units, area);
    assert.deepEqual(places.get("b"), { x: margin, y: margin });
    assert.deepEqual(places.get("c"), { x: margin + 150 + gap, y: margin });
    assert.deepEqual(places.get("d"), { x: margin, y: margin + 200 + gap });
    assert.equal(overlapping(places, units), null);
    for (const unit of units) assert.ok(places.get(unit.key).x + unit.width <= area.width - margin || places.get(unit.key).x === margin);
  });

  test("bento packs without overlaps against the anchor's side and within the page height when it can", () => {
    for (const anchor of ["left", "center", "right"]) {
      const places = bento(units, area, anchor);
      assert.equal(overlapping(places, units), null, anchor);
      const left = Math.min(...units.map((unit) => places.get(unit.key).x));
      const right = Math.max(...units.map((unit) => places.get(unit.key).x + unit.width));
      const bottom = Math.max(...units.map((unit) => places.get(unit.key).y + unit.height));
      assert.ok(bottom <= area.height - margin, `${anchor} bottom ${bottom}`);
      if (anchor === "left") assert.equal(left, margin);
      if (anchor === "right") assert.equal(right, area.width - margin);
      if (anchor === "center") assert.ok(Math.abs(left - (area.width - right)) <= 1);
    }
  });

  test("a free spot avoids the boxes already placed", () => {
    const occupied = [{ x: margin, y: margin, width: 200, height: 100 }];
    assert.deepEqual(freeSpot({ width: 100, height: 50 }, [], area), { x: margin, y: margin });
    assert.deepEqual(freeSpot({ width: 100, height: 50 }, occupied, area), { x: margin + 200 + gap, y: margin });
    assert.deepEqual(freeSpot({ width: 900, height: 50 }, occupied, area), { x: margin, y: margin + 100 + gap });
  });

  test("a free spot lies on the page, past the other widgets under an overlay, else at the top-left corner", () => {
    const page = { width: 1000, height: 600 };
    const size = { width: 100, height: 50 };
    const cases = [
      { name: "a widget over the whole page", occupied: [{ x: 0, y: 0, width: 1000, height: 600 }], expected: { x: margin, y: margin } },
      {
        name: "beside the other widgets under a widget over the whole page",
        occupied: [
          { x: 0, y: 0, width: 1000, height: 600 },
          { x: margin, y: margin, width: 200, height: 100 },
        ],
        expected: { x: margin + 200 + gap, y: margin },
      },
      { name: "a bar along the top", occupied: [{ x: 0, y: 0, width: 1000, height: 30 }], expected: { x: margin, y: 30 + gap } },
      {
        name: "room only under the second column",
        occupied: [
          { x: margin, y: margin, width: 300, height: 552 },
          { x: 340, y: margin, width: 300, height: 200 },
          { x: 656, y: margin, width: 320, height: 552 },
        ],
        expected: { x: 340, y: margin + 200 + gap },
      },
      { name: "a page too small for the widget", occupied: [{ x: margin, y: margin, width: 40, height: 40 }], page: { width: 120, height: 90 }, expected: { x: margin, y: margin } },
    ];
    for (const item of cases) assert.deepEqual(freeSpot(size, item.occupied, item.page ?? page), item.expected, item.name);
  });
});

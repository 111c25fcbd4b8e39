// Arrangements of the widgets on one page: "tidy" lines them up in reading order, "bento" packs them into
// a compact block against one side of the page. Pure functions over boxes in page points.

export const margin = 24;
export const gap = 16;

function overlaps(a, b) {
  return a.x < b.x + b.width + gap && b.x < a.x + a.width + gap && a.y < b.y + b.height + gap && b.y < a.y + a.height + gap;
}

// units: [{key, x, y, width, height}] with the current places. Answers Map key → {x, y}.
export function tidy(units, area) {
  const ordered = [...units].sort((a, b) => a.y - b.y || a.x - b.x);
  const places = new Map();
  let x = margin;
  let y = margin;
  let rowHeight = 0;
  for (const unit of ordered) {
    if (x > margin && x + unit.width > area.width - margin) {
      x = margin;
      y += rowHeight + gap;
      rowHeight = 0;
    }
    places.set(unit.key, { x, y });
    x += unit.width + gap;
    rowHeight = Math.max(rowHeight, unit.height);
  }
  return places;
}

// Bottom-left packing within a band of the given width: each box takes the free candidate point with the
// smallest y, then the smallest x. Answers the places relative to the band and the block's extent.
function pack(units, bandWidth) {
  const placed = [];
  const places = new Map();
  let width = 0;
  let height = 0;
  for (const unit of units) {
    const candidates = [{ x: 0, y: 0 }];
    for (const box of placed) {
      candidates.push({ x: box.x + box.width + gap, y: box.y }, { x: box.x, y: box.y + box.height + gap });
    }
    candidates.sort((a, b) => a.y - b.y || a.x - b.x);
    let spot = null;
    for (const point of candidates) {
      const box = { x: point.x, y: point.y, width: unit.width, height: unit.height };
      if (point.x > 0 && point.x + unit.width > bandWidth) continue;
      if (placed.some((other) => overlaps(box, other))) continue;
      spot = box;
      break;
    }
    if (!spot) {
      spot = { x: 0, y: height === 0 ? 0 : height + gap, width: unit.width, height: unit.height };
    }
    placed.push(spot);
    places.set(unit.key, { x: spot.x, y: spot.y });
    width = Math.max(width, spot.x + spot.width);
    height = Math.max(height, spot.y + spot.height);
  }
  return { places, width, height };
}

// anchor: "left", "center" or "right". The band is as narrow as lets the block fit the page's height.
export function bento(units, area, anchor) {
  if (units.length === 0) return new Map();
  const ordered = [...units].sort((a, b) => b.height - a.height || b.width - a.width);
  const available = Math.max(area.width - 2 * margin, 1);
  const availableHeight = Math.max(area.height - 2 * margin, 1);
  const widest = Math.max(...units.map((unit) => unit.width));
  let best = null;
  for (let band = widest; ; band += 8) {
    const result = pack(ordered, Math.min(band, available));
    best = result;
    if (result.height <= availableHeight || band >= available) break;
  }
  const left = anchor === "right" ? area.width - margin - best.width : anchor === "center" ? (area.width - best.width) / 2 : margin;
  const places = new Map();
  for (const [key, place] of best.places) {
    places.set(key, { x: Math.round(left + place.x), y: Math.round(margin + place.y) });
  }
  return places;
}

// The first free spot for a box of the given size among the boxes already on the page, scanning rows
// from the top-left corner, inside the page's margins (a box larger than the page keeps only the top-left
// corner). A spot pushed up and left as far as it goes stands at the margin or one gap past a box's right or
// bottom edge, so those lines are the only ones to try. A widget over the whole page (a dimmer, an overlay)
// leaves no spot free; then the spots free of the other widgets count. When none is free either, the
// top-left corner: a new widget always shows, over the others if it must.
export function freeSpot(size, occupied, area, start = margin) {
  const coversPage = (box) => box.x <= start && box.y <= start && box.x + box.width >= area.width - margin && box.y + box.height >= area.height - margin;
  return firstFree(size, occupied, area, start) ?? firstFree(size, occupied.filter((box) => !coversPage(box)), area, start) ?? { x: start, y: start };
}

function firstFree(size, occupied, area, start) {
  const right = area.width - margin;
  const bottom = area.height - margin;
  const xs = [start, ...occupied.map((box) => box.x + box.width + gap)].filter((x) => x === start || (x > start && x + size.width <= right));
  const ys = [start, ...occupied.map((box) => box.y + box.height + gap)].filter((y) => y === start || (y > start && y + size.height <= bottom));
  const columns = [...new Set(xs)].sort((a, b) => a - b);
  for (const y of [...new Set(ys)].sort((a, b) => a - b)) {
    for (const x of columns) {
      const box = { x, y, width: size.width, height: size.height };
      if (!occupied.some((other) => overlaps(box, other))) return { x, y };
    }
  }
  return null;
}

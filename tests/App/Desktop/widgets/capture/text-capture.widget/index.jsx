import { Card, system, text, themeVars, useSettings, useSystem } from "zembrio/kit";

export const meta = {
  name: "Text Capture",
  description: "Copy the text of anything on screen with a shortcut, and keep what you captured at hand.",
  size: "tall",
  sdk: 1,
  icon: "text.viewfinder",
};

export const settings = [
  { key: "shortcut", type: "shortcut", label: "Shortcut", default: "shift+cmd+2", help: "Press it, then drag over the text you want." },
  { key: "count", type: "number", label: "Captures shown", default: 6, min: 1, max: 20 },
  { key: "accent", type: "color", label: "Accent", default: null, optional: true },
];

export const preview = {
  system: {
    textCapture: {
      access: "granted",
      capturing: false,
      shortcut: "shift+cmd+2",
      shortcutAvailable: true,
      history: [
        { id: "1", text: "Meeting room 4B, second floor", date: 1778140800000, app: "Firefox", pinned: true, words: 5 },
        { id: "2", text: "Order number 2026-58812", date: 1778137200000, app: "Thunderbird", pinned: false, words: 3 },
        { id: "3", text: "The quick brown fox jumps over the lazy dog", date: 1778133600000, app: "Image Viewer", pinned: false, words: 9 },
      ],
    },
  },
};

const keyNames = { cmd: "Super", opt: "Alt", ctrl: "Ctrl", shift: "Shift" };

function shortcutText(shortcut) {
  return String(shortcut ?? "")
    .split("+")
    .filter(Boolean)
    .map((key) => keyNames[key] ?? key.toUpperCase())
    .join(" + ");
}

const button = { border: 0, borderRadius: 10, padding: "5px 12px", fontFamily: "var(--font)", fontSize: 12, fontWeight: 600, cursor: "pointer" };

export function render() {
  const { shortcut, count, accent } = useSettings();
  const capture = useSystem("textCapture");
  const history = (capture?.history ?? []).slice(0, Math.max(1, count));

  if (capture && capture.access !== "granted") {
    return (
      <Card size="tall" style={{ ...themeVars({ accent }), justifyContent: "center", gap: 8 }}>
        <span style={text.headline}>Text Capture</span>
        <span style={text.caption}>Zembrio needs your permission to read the screen.</span>
        <button type="button" data-no-drag onClick={() => system.action("textCapture", "requestAccess").catch(() => {})} style={{ ...button, background: "var(--accent)", color: "var(--on-accent)", alignSelf: "flex-start" }}>
          Allow
        </button>
      </Card>
    );
  }

  return (
    <Card size="tall" style={{ ...themeVars({ accent }), gap: 8 }}>
      <div style={{ display: "flex", flexDirection: "column", gap: 2 }}>
        <span style={text.title}>Text Capture</span>
        <span style={text.caption}>{shortcutText(shortcut)}</span>
      </div>
      <button type="button" data-no-drag onClick={() => system.action("textCapture", "capture").catch(() => {})} style={{ ...button, background: "var(--accent)", color: "var(--on-accent)" }}>
        {capture?.capturing ? "Capturing…" : "Capture text"}
      </button>
      <div style={{ flex: 1, minHeight: 0, overflow: "hidden", display: "flex", flexDirection: "column", gap: 6 }}>
        {history.length === 0 ? <span style={{ ...text.caption, color: "var(--tertiary)" }}>What you capture shows up here.</span> : null}
        {history.map((item) => (
          <button key={item.id} type="button" data-no-drag title="Copy again" onClick={() => system.action("textCapture", "copy", { text: item.text }).catch(() => {})} style={{ border: 0, borderRadius: 8, padding: "6px 8px", background: "var(--fill)", textAlign: "left", cursor: "pointer", display: "flex", flexDirection: "column", gap: 2, color: "var(--label)", fontFamily: "var(--font)" }}>
            <span style={{ ...text.body, display: "-webkit-box", WebkitLineClamp: 2, WebkitBoxOrient: "vertical", overflow: "hidden" }}>{item.pinned ? <span style={{ color: "var(--accent)", fontWeight: 700 }}>• </span> : null}{item.text}</span>
            <span style={{ ...text.caption, color: "var(--tertiary)" }}>{[item.app, item.words ? `${item.words} words` : null].filter(Boolean).join(" · ")}</span>
          </button>
        ))}
      </div>
    </Card>
  );
}

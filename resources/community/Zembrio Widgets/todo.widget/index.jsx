import { useState } from "react";
import { Card, text, themeVars, useSettings, useStorage } from "zembrio/kit";

export const meta = {
  name: "To Do",
  description: "A short list of what matters today; tick things off as you go.",
  size: "tall",
  sdk: 1,
  icon: "checklist",
};

export const settings = [
  { key: "title", type: "text", label: "Title", default: "Today", placeholder: "Today" },
  { key: "clearDone", type: "toggle", label: "Show a button to clear done items", default: true },
  { key: "accent", type: "color", label: "Tick colour", default: null, optional: true },
];

const starters = [
  { id: 1, title: "Water the plants", done: true },
  { id: 2, title: "Reply to Sam", done: false },
  { id: 3, title: "Thirty minutes of reading", done: false },
];

const field = {
  flex: 1,
  minWidth: 0,
  border: 0,
  borderRadius: 8,
  padding: "6px 8px",
  background: "var(--fill)",
  color: "var(--label)",
  fontFamily: "var(--font)",
  fontSize: 13,
  outline: "none",
};

export function render() {
  const { title, clearDone, accent } = useSettings();
  const [items, setItems] = useStorage("items", starters);
  const [draft, setDraft] = useState("");
  const list = Array.isArray(items) ? items : [];
  const open = list.filter((item) => !item.done).length;

  const add = (event) => {
    event.preventDefault();
    const name = draft.trim();
    if (!name) return;
    setItems([...list, { id: Date.now(), title: name, done: false }]);
    setDraft("");
  };
  const toggle = (id) => setItems(list.map((item) => (item.id === id ? { ...item, done: !item.done } : item)));

  return (
    <Card size="tall" style={{ ...themeVars({ accent }), gap: 8 }}>
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "baseline" }}>
        <span style={text.title}>{title || "Today"}</span>
        <span style={text.caption}>{open ? `${open} left` : "All done"}</span>
      </div>
      <div style={{ flex: 1, minHeight: 0, overflow: "auto", display: "flex", flexDirection: "column", gap: 2 }}>
        {list.length === 0 ? <span style={{ ...text.body, color: "var(--tertiary)" }}>Nothing yet. Add something below.</span> : null}
        {list.map((item) => (
          <button
            key={item.id}
            type="button"
            data-no-drag
            onClick={() => toggle(item.id)}
            style={{ display: "flex", alignItems: "center", gap: 8, padding: "5px 2px", border: 0, background: "none", cursor: "pointer", textAlign: "left", color: "var(--label)", fontFamily: "var(--font)" }}
          >
            <span style={{ width: 16, height: 16, flexShrink: 0, borderRadius: "50%", border: item.done ? "none" : "1.5px solid var(--tertiary)", background: item.done ? "var(--accent)" : "none", color: "var(--on-accent)", fontSize: 11, display: "flex", alignItems: "center", justifyContent: "center" }}>
              {item.done ? "✓" : ""}
            </span>
            <span style={{ ...text.body, minWidth: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", textDecoration: item.done ? "line-through" : "none", color: item.done ? "var(--tertiary)" : "var(--label)" }}>
              {item.title}
            </span>
          </button>
        ))}
      </div>
      <form onSubmit={add} style={{ display: "flex", gap: 6 }}>
        <input data-no-drag value={draft} placeholder="Add a task" onInput={(event) => setDraft(event.currentTarget.value)} style={field} />
      </form>
      {clearDone && list.some((item) => item.done) ? (
        <button type="button" data-no-drag onClick={() => setItems(list.filter((item) => !item.done))} style={{ border: 0, background: "none", padding: 0, cursor: "pointer", ...text.caption, color: "var(--accent)", alignSelf: "flex-start" }}>
          Clear done
        </button>
      ) : null}
    </Card>
  );
}

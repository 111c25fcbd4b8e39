import { Card, text, themeVars, useSettings, useStorage } from "zembrio/kit";

export const meta = {
  name: "Notes",
  description: "A sticky note on your desktop: write, and it's kept.",
  size: "small",
  sdk: 1,
  icon: "note.text",
};

export const settings = [
  { key: "title", type: "text", label: "Title", default: "Notes", placeholder: "Notes" },
  { key: "tint", type: "color", label: "Paper", default: null, optional: true, help: "Empty follows the theme." },
];

export function render() {
  const { title, tint } = useSettings();
  const [note, setNote] = useStorage("note", "Ideas, numbers, a phone number…\nAnything you want to keep in sight.");

  return (
    <Card size="small" style={{ ...themeVars({ background: tint }), gap: 6 }}>
      <span style={{ ...text.headline, color: "var(--accent)" }}>{title || "Notes"}</span>
      <textarea
        data-no-drag
        value={note}
        spellcheck={false}
        onInput={(event) => setNote(event.currentTarget.value)}
        style={{ flex: 1, minHeight: 0, resize: "none", border: 0, outline: "none", padding: 0, background: "transparent", color: "var(--label)", fontFamily: "var(--font)", fontSize: 13, lineHeight: 1.45 }}
      />
    </Card>
  );
}

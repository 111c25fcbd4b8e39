import { useEffect, useRef } from "react";
import { Card, COLORS, text, themeVars, useNow, useSettings, useStorage, useSystem } from "zembrio/kit";

export const meta = {
  name: "Break Coach",
  description: "Notices how long you have been at the keyboard and reminds you to stand up and stretch.",
  size: "small",
  sdk: 1,
  icon: "figure.walk",
};

export const settings = [
  { key: "every", type: "number", label: "Suggest a break after", default: 50, min: 10, max: 180, step: 5, unit: "minutes" },
  { key: "away", type: "number", label: "A pause counts after", default: 5, min: 1, max: 30, unit: "minutes" },
  { key: "accent", type: "color", label: "Ring colour", default: null, optional: true },
];

export const preview = {
  system: { system: { idleTime: 4, uptime: 7200, appearance: "light" } },
};

const tips = [
  "Stand up and roll your shoulders.",
  "Look at something far away for twenty seconds.",
  "Fill your glass of water.",
  "Walk to the window and back.",
  "Stretch your wrists and fingers.",
];

export function render() {
  const { every, away, accent } = useSettings();
  const now = useNow(10000);
  const system = useSystem("system", { interval: 10000 });
  const [since, setSince] = useStorage("since", null);
  const start = since ?? now;
  const idle = system?.idleTime ?? 0;
  const rested = useRef(false);

  // A long enough pause starts a new stretch of work.
  useEffect(() => {
    if (since == null) setSince(now);
    else if (idle >= away * 60 && !rested.current) {
      rested.current = true;
      setSince(Date.now());
    } else if (idle < away * 60) rested.current = false;
  }, [idle, away, since]);

  const worked = Math.max(0, (now - start) / 60000);
  const due = worked >= every;
  const fraction = Math.min(1, worked / every);
  const ring = 2 * Math.PI * 40;
  const tip = tips[Math.floor(start / 60000) % tips.length];

  return (
    <Card size="small" style={{ ...themeVars({ accent }), gap: 6 }}>
      <span style={text.headline}>{due ? "Time for a break" : "Working"}</span>
      <div style={{ flex: 1, minHeight: 0, display: "flex", alignItems: "center", gap: 10 }}>
        <svg viewBox="0 0 100 100" style={{ height: "100%", maxHeight: 72, aspectRatio: "1", transform: "rotate(-90deg)" }} aria-hidden="true">
          <circle cx="50" cy="50" r="40" fill="none" stroke="var(--fill)" strokeWidth="10" />
          <circle cx="50" cy="50" r="40" fill="none" stroke={due ? COLORS.orange : "var(--accent)"} strokeWidth="10" strokeLinecap="round" strokeDasharray={ring} strokeDashoffset={ring * (1 - fraction)} />
        </svg>
        <div style={{ display: "flex", flexDirection: "column", minWidth: 0 }}>
          <span style={{ ...text.number, fontSize: 22 }}>{Math.floor(worked)}<span style={text.caption}> min</span></span>
          <span style={text.caption}>{due ? "at it" : `break in ${Math.ceil(every - worked)} min`}</span>
        </div>
      </div>
      <span style={{ ...text.caption, color: due ? "var(--label)" : "var(--tertiary)" }}>{due ? tip : "A pause resets the count."}</span>
      {due ? (
        <button type="button" data-no-drag onClick={() => setSince(Date.now())} style={{ border: 0, borderRadius: 10, padding: "3px 10px", background: "var(--accent)", color: "var(--on-accent)", fontFamily: "var(--font)", fontSize: 12, fontWeight: 600, cursor: "pointer", alignSelf: "flex-start" }}>
          I took one
        </button>
      ) : null}
    </Card>
  );
}

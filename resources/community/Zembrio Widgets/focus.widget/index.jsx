import { Card, COLORS, text, themeVars, useNow, useSettings, useStorage } from "zembrio/kit";

export const meta = {
  name: "Focus",
  description: "A focus timer: work in calm blocks, then take a short break.",
  size: "small",
  sdk: 1,
  icon: "timer",
};

export const settings = [
  { key: "focus", type: "number", label: "Focus for", default: 25, min: 5, max: 120, step: 5, unit: "minutes" },
  { key: "rest", type: "number", label: "Break for", default: 5, min: 1, max: 30, unit: "minutes" },
  { key: "accent", type: "color", label: "Ring colour", default: null, optional: true },
];

function clock(seconds) {
  const whole = Math.max(0, Math.ceil(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

const button = {
  border: 0,
  borderRadius: 12,
  padding: "4px 12px",
  cursor: "pointer",
  fontFamily: "var(--font)",
  fontSize: 12,
  fontWeight: 600,
};

export function render() {
  const { focus, rest, accent } = useSettings();
  const now = useNow(1000);
  // { phase: "focus" | "rest", endsAt: ms or null, left: seconds while paused }
  const [timer, setTimer] = useStorage("timer", { phase: "focus", endsAt: null, left: null });
  const length = (timer.phase === "rest" ? rest : focus) * 60;
  let left = timer.endsAt ? (timer.endsAt - now) / 1000 : timer.left ?? length;
  let phase = timer.phase;
  if (timer.endsAt && left <= 0) {
    phase = phase === "focus" ? "rest" : "focus";
    left = (phase === "rest" ? rest : focus) * 60;
    setTimeout(() => setTimer({ phase, endsAt: null, left: null }), 0);
  }
  const running = Boolean(timer.endsAt) && left > 0;
  const fraction = Math.min(1, Math.max(0, left / length));
  const ring = 2 * Math.PI * 42;
  const color = phase === "rest" ? COLORS.green : "var(--accent)";

  const toggle = () =>
    running
      ? setTimer({ phase, endsAt: null, left })
      : setTimer({ phase, endsAt: Date.now() + left * 1000, left: null });
  const reset = () => setTimer({ phase: "focus", endsAt: null, left: null });

  return (
    <Card size="small" style={{ ...themeVars({ accent }), alignItems: "center", gap: 6 }}>
      <span style={{ ...text.caption, textTransform: "uppercase", letterSpacing: 1, fontWeight: 600, color }}>{phase === "rest" ? "Break" : "Focus"}</span>
      <div style={{ position: "relative", flex: 1, minHeight: 0, aspectRatio: "1", display: "flex", alignItems: "center", justifyContent: "center" }}>
        <svg viewBox="0 0 100 100" style={{ position: "absolute", inset: 0, width: "100%", height: "100%", transform: "rotate(-90deg)" }} aria-hidden="true">
          <circle cx="50" cy="50" r="42" fill="none" stroke="var(--fill)" strokeWidth="7" />
          <circle cx="50" cy="50" r="42" fill="none" stroke={color} strokeWidth="7" strokeLinecap="round" strokeDasharray={ring} strokeDashoffset={ring * (1 - fraction)} />
        </svg>
        <span style={{ ...text.number, fontSize: 24, fontWeight: 500 }}>{clock(left)}</span>
      </div>
      <div style={{ display: "flex", gap: 6 }}>
        <button type="button" data-no-drag onClick={toggle} style={{ ...button, background: "var(--accent)", color: "var(--on-accent)" }}>
          {running ? "Pause" : "Start"}
        </button>
        <button type="button" data-no-drag onClick={reset} style={{ ...button, background: "var(--fill)", color: "var(--label)" }}>
          Reset
        </button>
      </div>
    </Card>
  );
}

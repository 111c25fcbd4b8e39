import { Card, COLORS, text, useSystem } from "zembrio/kit";

export const meta = {
  name: "Battery",
  description: "How much charge is left, whether it's charging, and how long it will last.",
  size: "small",
  sdk: 1,
  icon: "battery.75",
};

export const settings = [];

export const preview = {
  system: {
    battery: { present: true, percent: 72, isCharging: false, isCharged: false, powerSource: "battery", timeRemaining: 15120, timeToFull: null, condition: "Normal", health: 94, cycleCount: 212, temperature: 31.5, lowPowerMode: false },
  },
};

function duration(seconds) {
  if (!seconds || seconds <= 0) return null;
  const minutes = Math.round(seconds / 60);
  return minutes >= 60 ? `${Math.floor(minutes / 60)} h ${minutes % 60} min` : `${minutes} min`;
}

export function render() {
  const battery = useSystem("battery", { interval: 30000 });

  if (!battery) {
    return <Card size="small" style={{ justifyContent: "center" }}><span style={text.caption}>Reading the battery…</span></Card>;
  }
  if (!battery.present) {
    return (
      <Card size="small" style={{ justifyContent: "center", gap: 4 }}>
        <span style={text.headline}>On mains power</span>
        <span style={text.caption}>This computer has no battery.</span>
      </Card>
    );
  }
  const percent = Math.round(battery.percent ?? 0);
  const color = battery.isCharging || battery.isCharged ? COLORS.green : percent <= 20 ? COLORS.red : percent <= 40 ? COLORS.orange : "var(--accent)";
  const state = battery.isCharged
    ? "Fully charged"
    : battery.isCharging
      ? duration(battery.timeToFull) ? `Full in ${duration(battery.timeToFull)}` : "Charging"
      : duration(battery.timeRemaining) ? `${duration(battery.timeRemaining)} left` : "On battery";

  return (
    <Card size="small" style={{ gap: 6 }}>
      <span style={text.caption}>Battery{battery.lowPowerMode ? " · power saving" : ""}</span>
      <div style={{ display: "flex", alignItems: "baseline", gap: 2 }}>
        <span style={text.bigNumber}>{percent}</span>
        <span style={text.headline}>%</span>
      </div>
      <div style={{ flex: 1, minHeight: 20, maxHeight: 40, display: "flex", alignItems: "center", gap: 3 }}>
        <div style={{ flex: 1, height: "100%", borderRadius: 8, border: "2px solid var(--tertiary)", padding: 3, display: "flex" }}>
          <div style={{ width: `${percent}%`, borderRadius: 4, background: color }} />
        </div>
        <div style={{ width: 4, height: "40%", borderRadius: 2, background: "var(--tertiary)" }} />
      </div>
      <span style={{ ...text.body, color: "var(--secondary)" }}>{state}</span>
    </Card>
  );
}

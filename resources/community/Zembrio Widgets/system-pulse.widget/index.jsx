import { Card, COLORS, text, themeVars, useSettings, useSize, useSystem } from "zembrio/kit";

export const meta = {
  name: "System Pulse",
  description: "How hard the processor works, how full the memory is, and every core at a glance.",
  size: "medium",
  sdk: 1,
  icon: "cpu",
};

export const settings = [
  { key: "seconds", type: "number", label: "Update every", default: 2, min: 1, max: 60, unit: "seconds" },
  { key: "showCores", type: "toggle", label: "Show each core", default: true },
  { key: "accent", type: "color", label: "Bars", default: null, optional: true },
];

export const preview = {
  system: {
    cpu: { usage: 31.5, user: 21.2, system: 10.3, idle: 68.5, cores: [{ usage: 52.1 }, { usage: 18.4 }, { usage: 36.9 }, { usage: 9.5 }, { usage: 71.2 }, { usage: 24.0 }, { usage: 12.8 }, { usage: 44.3 }], coreCount: 8, performanceCores: null, efficiencyCores: null, loadAverage: [1.42, 1.1, 0.87], model: "Example CPU" },
    memory: { total: 17179869184, used: 9663676416, free: 7516192768, usage: 56.3, cached: 3221225472, swapUsed: 0, swapTotal: 2147483648, pressure: "normal" },
  },
};

function bytes(value) {
  if (value == null) return "–";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let amount = value;
  let unit = 0;
  while (amount >= 1024 && unit < units.length - 1) {
    amount /= 1024;
    unit += 1;
  }
  return `${amount >= 10 || unit === 0 ? Math.round(amount) : amount.toFixed(1)} ${units[unit]}`;
}

function tone(percent) {
  return percent > 85 ? COLORS.red : percent > 60 ? COLORS.orange : "var(--accent)";
}

function Meter({ label, percent, detail }) {
  return (
    <div style={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column", gap: 4 }}>
      <div style={{ display: "flex", alignItems: "baseline", justifyContent: "space-between", gap: 6 }}>
        <span style={text.caption}>{label}</span>
        <span style={{ ...text.number, fontSize: 20 }}>{percent == null ? "–" : `${Math.round(percent)}%`}</span>
      </div>
      <div style={{ height: 6, borderRadius: 3, background: "var(--fill)", overflow: "hidden" }}>
        <div style={{ width: `${Math.min(100, percent ?? 0)}%`, height: "100%", borderRadius: 3, background: tone(percent ?? 0) }} />
      </div>
      <span style={{ ...text.caption, color: "var(--tertiary)", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{detail}</span>
    </div>
  );
}

export function render() {
  const { seconds, showCores, accent } = useSettings();
  const { width, height } = useSize();
  const interval = Math.max(1, seconds) * 1000;
  const cpu = useSystem("cpu", { interval });
  const memory = useSystem("memory", { interval });
  const wide = width >= 300;
  const load = cpu?.loadAverage?.length ? `load ${cpu.loadAverage.map((value) => value.toFixed(2)).join(" · ")}` : "";
  const cores = showCores && height >= 140 ? cpu?.cores ?? [] : [];

  return (
    <Card size="medium" style={{ ...themeVars({ accent }), gap: 10 }}>
      <div style={{ display: "flex", flexDirection: wide ? "row" : "column", gap: wide ? 16 : 8 }}>
        <Meter label="Processor" percent={cpu?.usage} detail={load || (cpu ? `${cpu.coreCount} cores` : "…")} />
        <Meter label="Memory" percent={memory?.usage} detail={memory ? `${bytes(memory.used)} of ${bytes(memory.total)}` : "…"} />
      </div>
      <div style={{ flex: 1, minHeight: 0, display: "flex", gap: 3, alignItems: "stretch" }}>
        {cores.map((core, index) => (
          <div key={index} title={`Core ${index + 1}: ${Math.round(core.usage)}%`} style={{ flex: 1, minWidth: 0, display: "flex", alignItems: "flex-end", borderRadius: 3, overflow: "hidden", background: "var(--fill)" }}>
            <div style={{ width: "100%", height: `${Math.max(4, core.usage)}%`, background: tone(core.usage) }} />
          </div>
        ))}
      </div>
    </Card>
  );
}

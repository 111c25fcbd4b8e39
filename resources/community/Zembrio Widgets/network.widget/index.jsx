import { useEffect, useState } from "react";
import { Card, COLORS, text, themeVars, useSettings, useSystem } from "zembrio/kit";

export const meta = {
  name: "Network",
  description: "Your connection, its name, and how fast data comes and goes, with a short history.",
  size: "medium",
  sdk: 1,
  icon: "wifi",
};

export const settings = [
  { key: "seconds", type: "number", label: "Update every", default: 2, min: 1, max: 30, unit: "seconds" },
  { key: "accent", type: "color", label: "Download colour", default: null, optional: true },
];

export const preview = {
  system: {
    network: { online: true, interface: "wlp2s0", type: "wifi", expensive: false, constrained: false, download: 2480000, upload: 186000, totalDownloaded: 0, totalUploaded: 0, interfaces: [], wifi: { interface: "wlp2s0", ssid: "Home", rssi: -52, noise: -92, transmitRate: 866, channel: 36 } },
  },
};

const kinds = { wifi: "Wi-Fi", ethernet: "Ethernet", cellular: "Mobile", other: "Connected", none: "Offline" };

function rate(value) {
  if (value == null) return "–";
  const units = ["B/s", "KB/s", "MB/s", "GB/s"];
  let amount = value;
  let unit = 0;
  while (amount >= 1000 && unit < units.length - 1) {
    amount /= 1000;
    unit += 1;
  }
  return `${amount >= 10 || unit === 0 ? Math.round(amount) : amount.toFixed(1)} ${units[unit]}`;
}

function line(values, top) {
  if (values.length < 2) return "";
  return values.map((value, index) => `${((index / (values.length - 1)) * 100).toFixed(1)},${(40 - (value / top) * 38).toFixed(1)}`).join(" ");
}

export function render() {
  const { seconds, accent } = useSettings();
  const network = useSystem("network", { interval: Math.max(1, seconds) * 1000 });
  const [history, setHistory] = useState([]);
  useEffect(() => {
    if (network) setHistory((old) => [...old.slice(-39), { down: network.download ?? 0, up: network.upload ?? 0 }]);
  }, [network]);

  const online = network?.online !== false && network?.type !== "none";
  const name = network?.wifi?.ssid ?? network?.interface ?? "";
  const top = Math.max(1000, ...history.map((point) => Math.max(point.down, point.up)));

  return (
    <Card size="medium" style={{ ...themeVars({ accent }), gap: 6 }}>
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "baseline", gap: 8 }}>
        <span style={{ ...text.headline, color: online ? "var(--label)" : COLORS.red }}>{network ? (online ? kinds[network.type] ?? "Connected" : "Offline") : "Network"}</span>
        <span style={{ ...text.caption, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{name}</span>
      </div>
      <svg viewBox="0 0 100 40" preserveAspectRatio="none" style={{ flex: 1, minHeight: 0, width: "100%" }} aria-hidden="true">
        <line x1="0" y1="39.5" x2="100" y2="39.5" stroke="var(--separator)" strokeWidth="0.5" />
        <polyline points={line(history.map((point) => point.up), top)} fill="none" stroke={COLORS.pink} strokeWidth="1.2" vectorEffect="non-scaling-stroke" />
        <polyline points={line(history.map((point) => point.down), top)} fill="none" stroke="var(--accent)" strokeWidth="1.6" vectorEffect="non-scaling-stroke" />
      </svg>
      <div style={{ display: "flex", gap: 16 }}>
        <div style={{ display: "flex", flexDirection: "column" }}>
          <span style={{ ...text.caption, color: "var(--accent)" }}>↓ Down</span>
          <span style={{ ...text.number, fontSize: 17 }}>{rate(network?.download)}</span>
        </div>
        <div style={{ display: "flex", flexDirection: "column" }}>
          <span style={{ ...text.caption, color: COLORS.pink }}>↑ Up</span>
          <span style={{ ...text.number, fontSize: 17 }}>{rate(network?.upload)}</span>
        </div>
      </div>
    </Card>
  );
}

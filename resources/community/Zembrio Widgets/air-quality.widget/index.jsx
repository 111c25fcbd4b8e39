import { Card, COLORS, text, useFetch, useSettings } from "zembrio/kit";

export const meta = {
  name: "Air Quality",
  description: "The European air-quality index and fine dust where you are, from Open-Meteo.",
  size: "small",
  sdk: 1,
  icon: "aqi.medium",
  network: ["air-quality-api.open-meteo.com"],
};

export const settings = [
  { key: "place", type: "location", label: "Place", default: null, help: "Empty uses London until you pick a place." },
];

const endpoint = "https://air-quality-api.open-meteo.com/v1/air-quality";

export const preview = {
  fetch: {
    [endpoint]: { current: { time: "2026-05-07T10:00", european_aqi: 32, pm2_5: 7.4, pm10: 13.1, ozone: 61 } },
  },
};

// The index's bands, as the European Environment Agency names them.
const bands = [
  [20, "Good", COLORS.green],
  [40, "Fair", COLORS.mint],
  [60, "Moderate", COLORS.yellow],
  [80, "Poor", COLORS.orange],
  [100, "Very poor", COLORS.red],
  [Infinity, "Extremely poor", COLORS.purple],
];

export function render() {
  const { place } = useSettings();
  const where = place && typeof place.lat === "number" ? place : { city: "London", lat: 51.5074, lon: -0.1278 };
  const url = `${endpoint}?latitude=${where.lat.toFixed(3)}&longitude=${where.lon.toFixed(3)}&current=european_aqi,pm2_5,pm10,ozone`;
  const { data, error, loading } = useFetch(url, { as: "json", interval: 30 * 60 * 1000 });
  const current = data?.current;

  if (!current) {
    return (
      <Card size="small" style={{ justifyContent: "center", gap: 4 }}>
        <span style={text.headline}>Air Quality</span>
        <span style={text.caption}>{loading ? "Loading…" : error ?? "No reading yet."}</span>
      </Card>
    );
  }
  const index = Math.round(current.european_aqi ?? 0);
  const [, label, color] = bands.find(([limit]) => index <= limit);

  return (
    <Card size="small" style={{ gap: 4 }}>
      <span style={{ ...text.caption, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{where.city ?? "Air quality"}</span>
      <div style={{ display: "flex", alignItems: "baseline", gap: 6 }}>
        <span style={{ ...text.bigNumber, fontSize: 30, color }}>{index}</span>
        <span style={text.caption}>EAQI</span>
      </div>
      <span style={{ alignSelf: "flex-start", padding: "2px 8px", borderRadius: 8, background: color, color: "var(--on-color)", fontSize: 12, fontWeight: 600 }}>{label}</span>
      <div style={{ flex: 1, minHeight: 0 }} />
      <div style={{ display: "grid", gridTemplateColumns: "auto 1fr", gap: "2px 8px" }}>
        <span style={text.caption}>PM2.5</span>
        <span style={{ ...text.number, fontSize: 12, textAlign: "right" }}>{current.pm2_5?.toFixed(1) ?? "–"} µg/m³</span>
        <span style={text.caption}>PM10</span>
        <span style={{ ...text.number, fontSize: 12, textAlign: "right" }}>{current.pm10?.toFixed(1) ?? "–"} µg/m³</span>
      </div>
    </Card>
  );
}

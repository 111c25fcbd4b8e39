import { Card, COLORS, text, themeVars, useFetch, useSettings } from "zembrio/kit";

export const meta = {
  name: "Weather",
  description: "The temperature now and the next days' highs and lows, from Open-Meteo.",
  size: "medium",
  sdk: 1,
  icon: "cloud.sun",
  network: ["api.open-meteo.com"],
};

export const settings = [
  { key: "place", type: "location", label: "Place", default: null, help: "Empty uses London until you pick a place." },
  { key: "units", type: "choice", label: "Units", default: "celsius", options: [
    { value: "celsius", label: "Celsius" },
    { value: "fahrenheit", label: "Fahrenheit" },
  ] },
  { key: "accent", type: "color", label: "Accent", default: null, optional: true },
];

const endpoint = "https://api.open-meteo.com/v1/forecast";

export const preview = {
  fetch: {
    [endpoint]: {
      current: { temperature_2m: 17.6, weather_code: 2, wind_speed_10m: 11.2 },
      daily: {
        time: ["2026-05-07", "2026-05-08", "2026-05-09", "2026-05-10", "2026-05-11"],
        weather_code: [2, 61, 3, 0, 1],
        temperature_2m_max: [19.4, 15.8, 16.9, 21.3, 22.0],
        temperature_2m_min: [9.1, 10.2, 8.7, 9.9, 11.4],
      },
    },
  },
};

// WMO weather codes, grouped.
function sky(code) {
  if (code === 0) return ["sun", "Clear"];
  if (code <= 2) return ["partly", "Partly cloudy"];
  if (code === 3) return ["cloud", "Cloudy"];
  if (code <= 48) return ["fog", "Fog"];
  if (code <= 67 || (code >= 80 && code <= 82)) return ["rain", "Rain"];
  if (code <= 77 || code === 85 || code === 86) return ["snow", "Snow"];
  return ["storm", "Thunderstorms"];
}

const cloud = "M7 18h10a4 4 0 0 0 .6-7.95A5.5 5.5 0 0 0 7.2 9.1 4.5 4.5 0 0 0 7 18z";

function Icon({ kind, size }) {
  const sun = <circle cx={kind === "sun" ? 12 : 9} cy={kind === "sun" ? 12 : 8} r={kind === "sun" ? 5 : 4} fill={COLORS.yellow} />;
  const rays = kind === "sun"
    ? [0, 45, 90, 135, 180, 225, 270, 315].map((angle) => (
        <line key={angle} x1="12" y1="3" x2="12" y2="5" stroke={COLORS.yellow} strokeWidth="1.6" strokeLinecap="round" transform={`rotate(${angle} 12 12)`} />
      ))
    : null;
  const drops = { rain: COLORS.blue, snow: "var(--secondary)", storm: COLORS.yellow }[kind];
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true">
      {kind === "sun" || kind === "partly" ? sun : null}
      {rays}
      {kind !== "sun" ? <path d={cloud} fill="var(--tertiary)" /> : null}
      {kind === "fog" ? <path d="M5 20.5h14M7 22.5h10" stroke="var(--tertiary)" strokeWidth="1.4" strokeLinecap="round" /> : null}
      {drops ? <path d={kind === "storm" ? "M12 18l-2 3h3l-2 3" : "M9 19.5l-1 2.5M13 19.5l-1 2.5M17 19.5l-1 2.5"} stroke={drops} strokeWidth="1.5" strokeLinecap="round" fill="none" /> : null}
    </svg>
  );
}

export function render() {
  const { place, units, accent } = useSettings();
  const where = place && typeof place.lat === "number" ? place : { city: "London", lat: 51.5074, lon: -0.1278 };
  const unit = units === "fahrenheit" ? "fahrenheit" : "celsius";
  const url = `${endpoint}?latitude=${where.lat.toFixed(3)}&longitude=${where.lon.toFixed(3)}&current=temperature_2m,weather_code,wind_speed_10m&daily=weather_code,temperature_2m_max,temperature_2m_min&forecast_days=5&timezone=auto&temperature_unit=${unit}`;
  const { data, error, loading } = useFetch(url, { as: "json", interval: 30 * 60 * 1000 });

  if (!data?.current) {
    return (
      <Card size="medium" style={{ justifyContent: "center", gap: 4 }}>
        <span style={text.headline}>{where.city ?? "Weather"}</span>
        <span style={text.caption}>{loading ? "Loading the forecast…" : error ?? "No forecast yet."}</span>
      </Card>
    );
  }
  const [icon, words] = sky(data.current.weather_code);
  const daily = data.daily ?? { time: [] };

  return (
    <Card size="medium" style={{ ...themeVars({ accent }), flexDirection: "row", gap: 14 }}>
      <div style={{ display: "flex", flexDirection: "column", justifyContent: "space-between", minWidth: 0 }}>
        <span style={{ ...text.headline, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{where.city ?? "Here"}</span>
        <div style={{ display: "flex", alignItems: "center", gap: 6 }}>
          <Icon kind={icon} size={36} />
          <span style={{ ...text.bigNumber, fontWeight: 300 }}>{Math.round(data.current.temperature_2m)}°</span>
        </div>
        <span style={text.caption}>{words} · wind {Math.round(data.current.wind_speed_10m ?? 0)} km/h</span>
      </div>
      <div style={{ flex: 1, minWidth: 0, display: "grid", gridTemplateColumns: `repeat(${Math.max(1, daily.time.length - 1)}, 1fr)`, gap: 4, alignItems: "end" }}>
        {daily.time.slice(1).map((day, index) => (
          <div key={day} style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 3 }}>
            <span style={text.caption}>{new Date(`${day}T12:00:00`).toLocaleDateString(undefined, { weekday: "short" })}</span>
            <Icon kind={sky(daily.weather_code[index + 1])[0]} size={20} />
            <span style={{ ...text.number, fontSize: 13 }}>{Math.round(daily.temperature_2m_max[index + 1])}°</span>
            <span style={{ ...text.number, fontSize: 12, color: COLORS.blue }}>{Math.round(daily.temperature_2m_min[index + 1])}°</span>
          </div>
        ))}
      </div>
    </Card>
  );
}

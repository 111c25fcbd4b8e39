import { Card, COLORS, text, useNow, useSettings } from "zembrio/kit";

export const meta = {
  name: "Daylight",
  description: "Sunrise, sunset and how much of today's light is left, worked out on your computer.",
  size: "medium",
  sdk: 1,
  icon: "sun.horizon",
};

export const settings = [
  { key: "place", type: "location", label: "Place", default: null, help: "Empty uses London until you pick a place." },
];

const fallback = { city: "London", lat: 51.5074, lon: -0.1278 };
const rad = Math.PI / 180;

// Sunrise and sunset in milliseconds for the day of `now`, by the usual solar-position approximation;
// null for a polar day or night.
function sunTimes(now, lat, lon) {
  // Whole days since the start of 2000, whose noon UTC is Julian date 2451545.
  const day = Math.floor(now / 86400000) - 10957;
  const meanNoon = day + 0.0008 - lon / 360;
  const anomaly = (357.5291 + 0.98560028 * meanNoon) % 360;
  const center = 1.9148 * Math.sin(anomaly * rad) + 0.02 * Math.sin(2 * anomaly * rad) + 0.0003 * Math.sin(3 * anomaly * rad);
  const longitude = (anomaly + center + 180 + 102.9372) % 360;
  const transit = 2451545.0 + meanNoon + 0.0053 * Math.sin(anomaly * rad) - 0.0069 * Math.sin(2 * longitude * rad);
  const declination = Math.asin(Math.sin(longitude * rad) * Math.sin(23.4397 * rad));
  const cosHour = (Math.sin(-0.833 * rad) - Math.sin(lat * rad) * Math.sin(declination)) / (Math.cos(lat * rad) * Math.cos(declination));
  if (cosHour < -1 || cosHour > 1) return null;
  const hour = Math.acos(cosHour) / rad / 360;
  const toMillis = (julian) => (julian - 2440587.5) * 86400000;
  return { rise: toMillis(transit - hour), set: toMillis(transit + hour) };
}

function clock(millis) {
  return new Date(millis).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
}

function span(millis) {
  const minutes = Math.max(0, Math.round(millis / 60000));
  return `${Math.floor(minutes / 60)} h ${String(minutes % 60).padStart(2, "0")} min`;
}

export function render() {
  const { place } = useSettings();
  const now = useNow(60000);
  const where = place && typeof place.lat === "number" ? place : fallback;
  const times = sunTimes(now, where.lat, where.lon);

  if (!times) {
    return (
      <Card size="medium" style={{ justifyContent: "center", gap: 4 }}>
        <span style={text.headline}>{where.city ?? "Here"}</span>
        <span style={text.body}>The sun neither rises nor sets today.</span>
      </Card>
    );
  }
  const length = times.set - times.rise;
  const progress = Math.min(1, Math.max(0, (now - times.rise) / length));
  const up = now > times.rise && now < times.set;
  const angle = Math.PI * (1 - progress);
  const sunX = 100 + 84 * Math.cos(angle);
  const sunY = 92 - 76 * Math.sin(angle);
  const status = up ? `${span(times.set - now)} of light left` : now < times.rise ? `Sunrise in ${span(times.rise - now)}` : "The sun has set";

  return (
    <Card size="medium" style={{ gap: 6 }}>
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "baseline", gap: 8 }}>
        <span style={{ ...text.headline, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{where.city ?? "Daylight"}</span>
        <span style={text.caption}>{span(length)} of daylight</span>
      </div>
      <svg viewBox="0 0 200 100" preserveAspectRatio="xMidYMax meet" style={{ flex: 1, minHeight: 0, width: "100%" }} aria-hidden="true">
        <line x1="6" y1="92" x2="194" y2="92" stroke="var(--separator)" strokeWidth="1.5" />
        <path d="M16 92 A84 76 0 0 1 184 92" fill="none" stroke="var(--fill)" strokeWidth="4" strokeLinecap="round" />
        {up ? (
          <path d={`M16 92 A84 76 0 0 1 ${sunX.toFixed(2)} ${sunY.toFixed(2)}`} fill="none" stroke={COLORS.orange} strokeWidth="4" strokeLinecap="round" />
        ) : null}
        <circle cx={up ? sunX : now < times.rise ? 16 : 184} cy={up ? sunY : 92} r="8" fill={up ? COLORS.yellow : "var(--tertiary)"} />
      </svg>
      <div style={{ display: "flex", justifyContent: "space-between", gap: 8 }}>
        <span style={{ ...text.number, fontSize: 13 }}>↑ {clock(times.rise)}</span>
        <span style={{ ...text.caption, color: "var(--secondary)" }}>{status}</span>
        <span style={{ ...text.number, fontSize: 13 }}>↓ {clock(times.set)}</span>
      </div>
    </Card>
  );
}

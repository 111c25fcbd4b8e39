import { Card, text, themeVars, useNow, useSettings, useSize } from "zembrio/kit";

export const meta = {
  name: "Clock",
  description: "The time in large, calm numbers, with the date beneath.",
  size: "small",
  sdk: 1,
  icon: "clock",
};

export const settings = [
  { key: "hours", type: "choice", label: "Hours", default: "system", options: [
    { value: "system", label: "As the system shows them" },
    { value: "12", label: "12-hour" },
    { value: "24", label: "24-hour" },
  ] },
  { key: "seconds", type: "toggle", label: "Show seconds", default: false },
  { key: "zone", type: "timezone", label: "Time zone", default: null, help: "Empty follows this computer." },
  { key: "accent", type: "color", label: "Date colour", default: null, optional: true },
];

function formatOptions(hours, zone) {
  const options = zone ? { timeZone: zone } : {};
  if (hours !== "system") options.hourCycle = hours === "24" ? "h23" : "h12";
  return options;
}

export function render() {
  const { hours, seconds, zone, accent } = useSettings();
  const { width, height } = useSize();
  const now = useNow(seconds ? 1000 : 60000);
  const date = new Date(now);
  const base = formatOptions(hours, zone);
  let parts;
  try {
    parts = new Intl.DateTimeFormat(undefined, { ...base, hour: "numeric", minute: "2-digit", second: seconds ? "2-digit" : undefined }).formatToParts(date);
  } catch {
    parts = new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" }).formatToParts(date);
  }
  const period = parts.find((part) => part.type === "dayPeriod")?.value;
  const time = parts.filter((part) => part.type !== "dayPeriod").map((part) => part.value).join("").trim();
  const day = date.toLocaleDateString(undefined, { weekday: "long", ...(zone ? { timeZone: zone } : {}) });
  const monthDay = date.toLocaleDateString(undefined, { month: "long", day: "numeric", ...(zone ? { timeZone: zone } : {}) });
  const size = Math.max(22, Math.round(Math.min(width / (seconds ? 4.6 : 3.2), height / 2.4)));

  return (
    <Card size="small" style={{ ...themeVars({ accent }), justifyContent: "center", gap: 6 }}>
      <div style={{ ...text.caption, color: "var(--accent)", textTransform: "uppercase", letterSpacing: 1, fontWeight: 600 }}>{day}</div>
      <div style={{ display: "flex", alignItems: "baseline", gap: 4, minWidth: 0 }}>
        <span style={{ ...text.bigNumber, fontSize: size, fontWeight: 300, lineHeight: 1, whiteSpace: "nowrap" }}>{time}</span>
        {period ? <span style={{ ...text.headline, color: "var(--secondary)" }}>{period}</span> : null}
      </div>
      <div style={{ ...text.body, color: "var(--secondary)" }}>{monthDay}{zone ? ` · ${zone.split("/").pop().replace(/_/g, " ")}` : ""}</div>
    </Card>
  );
}

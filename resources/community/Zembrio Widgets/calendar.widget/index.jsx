import { Card, system, text, themeVars, useNow, useSettings, useSystem } from "zembrio/kit";

export const meta = {
  name: "Agenda",
  description: "Today's date beside what's coming up in your calendar and your reminders.",
  size: "medium",
  sdk: 1,
  icon: "calendar",
};

export const settings = [
  { key: "days", type: "number", label: "Days ahead", default: 3, min: 1, max: 7, unit: "days" },
  { key: "reminders", type: "toggle", label: "Show reminders", default: true },
  { key: "accent", type: "color", label: "Accent", default: null, optional: true },
];

const hour = 3600000;
// Sample events around the time of the preview, which shows the coming days.
const today = Math.floor(Date.now() / hour) * hour;
export const preview = {
  system: {
    calendar: {
      access: "granted",
      events: [
        { id: "a", title: "Stand-up", start: today + hour, end: today + 1.5 * hour, allDay: false, calendar: "Work", color: "#0a84ff", location: null, meetingUrl: null },
        { id: "b", title: "Lunch with Priya", start: today + 4 * hour, end: today + 5 * hour, allDay: false, calendar: "Home", color: "#34c759", location: "Café Lumen", meetingUrl: null },
        { id: "c", title: "Design review", start: today + 25 * hour, end: today + 26 * hour, allDay: false, calendar: "Work", color: "#0a84ff", location: null, meetingUrl: null },
      ],
    },
    reminders: {
      access: "granted",
      reminders: [{ id: "r", title: "Send the invoice", due: today + 8 * hour, dueHasTime: true, list: "Tasks", color: "#ff9f0a", priority: 1, flagged: true }],
    },
  },
};

function dayLabel(start, now) {
  const a = new Date(start);
  const b = new Date(now);
  const days = Math.round((new Date(a.getFullYear(), a.getMonth(), a.getDate()) - new Date(b.getFullYear(), b.getMonth(), b.getDate())) / 86400000);
  if (days === 0) return "Today";
  if (days === 1) return "Tomorrow";
  return a.toLocaleDateString(undefined, { weekday: "long" });
}

function Row({ color, title, detail }) {
  return (
    <div style={{ display: "flex", gap: 8, alignItems: "stretch", minWidth: 0 }}>
      <div style={{ width: 3, borderRadius: 2, background: color ?? "var(--accent)", flexShrink: 0 }} />
      <div style={{ display: "flex", flexDirection: "column", minWidth: 0 }}>
        <span style={{ ...text.body, fontWeight: 500, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{title}</span>
        <span style={{ ...text.caption, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{detail}</span>
      </div>
    </div>
  );
}

export function render() {
  const { days, reminders: showReminders, accent } = useSettings();
  const now = useNow(60000);
  const calendar = useSystem("calendar", { interval: 300000 });
  const reminders = useSystem("reminders", { interval: 300000 });
  const date = new Date(now);
  const until = now + days * 86400000;
  const events = (calendar?.events ?? []).filter((event) => event.end > now && event.start < until).slice(0, 4);
  const open = showReminders ? (reminders?.reminders ?? []).slice(0, 2) : [];
  const needsAccess = calendar && calendar.access !== "granted";
  const time = (millis) => new Date(millis).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });

  return (
    <Card size="medium" style={{ ...themeVars({ accent }), flexDirection: "row", gap: 14 }}>
      <div style={{ display: "flex", flexDirection: "column", alignItems: "flex-start", flexShrink: 0 }}>
        <span style={{ ...text.caption, color: "var(--accent)", fontWeight: 600, textTransform: "uppercase" }}>{date.toLocaleDateString(undefined, { weekday: "short" })}</span>
        <span style={{ ...text.bigNumber, fontSize: 44, lineHeight: 1 }}>{date.getDate()}</span>
        <span style={text.caption}>{date.toLocaleDateString(undefined, { month: "long" })}</span>
      </div>
      <div style={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column", gap: 6, overflow: "hidden" }}>
        {needsAccess ? (
          <>
            <span style={text.body}>Show your calendar here?</span>
            <button type="button" data-no-drag onClick={() => system.action("calendar", "requestAccess").catch(() => {})} style={{ border: 0, borderRadius: 10, padding: "4px 10px", background: "var(--accent)", color: "var(--on-accent)", fontFamily: "var(--font)", fontSize: 12, fontWeight: 600, cursor: "pointer", alignSelf: "flex-start" }}>
              Allow
            </button>
          </>
        ) : events.length === 0 && open.length === 0 ? (
          <span style={{ ...text.body, color: "var(--secondary)" }}>{calendar ? "Nothing planned. Enjoy the space." : "Reading your calendar…"}</span>
        ) : null}
        {events.map((event) => (
          <Row key={event.id} color={event.color} title={event.title} detail={`${dayLabel(event.start, now)} · ${event.allDay ? "all day" : time(event.start)}${event.location ? ` · ${event.location}` : ""}`} />
        ))}
        {open.map((item) => (
          <Row key={item.id} color={item.color} title={`☐ ${item.title}`} detail={item.due ? `${dayLabel(item.due, now)}${item.dueHasTime ? ` · ${time(item.due)}` : ""}` : item.list} />
        ))}
      </div>
    </Card>
  );
}

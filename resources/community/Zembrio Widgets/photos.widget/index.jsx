import { Card, system, text, useNow, useSystem } from "zembrio/kit";

export const meta = {
  name: "On This Day",
  description: "A photo you took on this day in an earlier year.",
  size: "large",
  sdk: 1,
  icon: "photo.on.rectangle",
};

export const settings = [
  { key: "minutes", type: "number", label: "Next photo after", default: 10, min: 1, max: 120, unit: "minutes" },
];

const sample = "data:image/svg+xml," + encodeURIComponent(
  "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 400 300'><defs><linearGradient id='s' x1='0' y1='0' x2='0' y2='1'><stop offset='0' stop-color='#f7b267'/><stop offset='1' stop-color='#f25f5c'/></linearGradient></defs><rect width='400' height='300' fill='url(#s)'/><circle cx='290' cy='120' r='38' fill='#ffe29a'/><path d='M0 220 L90 150 L170 210 L250 140 L400 230 L400 300 L0 300Z' fill='#5b4b8a'/><path d='M0 250 L120 200 L230 250 L330 210 L400 240 L400 300 L0 300Z' fill='#3a2e5c'/></svg>",
);

export const preview = {
  system: {
    photos: {
      access: "granted",
      onThisDay: [{ id: "p", url: sample, date: 1652000000000, yearsAgo: 4, width: 400, height: 300, favorite: true, location: null }],
      albums: [],
    },
  },
};

export function render({ settings }) {
  const photos = useSystem("photos", { interval: 3600000 });
  const now = useNow(Math.max(1, settings.minutes) * 60000);
  const list = photos?.onThisDay ?? [];

  if (!photos || photos.access !== "granted" || list.length === 0) {
    const ask = photos && photos.access !== "granted";
    return (
      <Card size="large" style={{ justifyContent: "center", alignItems: "center", gap: 6, textAlign: "center" }}>
        <svg width="40" height="32" viewBox="0 0 40 32" aria-hidden="true">
          <rect x="1" y="1" width="38" height="30" rx="5" fill="none" stroke="var(--tertiary)" strokeWidth="2" />
          <circle cx="28" cy="10" r="4" fill="var(--tertiary)" />
          <path d="M4 27 L14 16 L21 23 L26 18 L36 27Z" fill="var(--tertiary)" />
        </svg>
        <span style={text.headline}>On This Day</span>
        <span style={text.caption}>{ask ? "Allow Zembrio to show your photos." : photos ? "No photos from this day yet." : "Looking through your photos…"}</span>
        {ask ? (
          <button type="button" data-no-drag onClick={() => system.action("photos", "requestAccess").catch(() => {})} style={{ border: 0, borderRadius: 10, padding: "4px 12px", background: "var(--accent)", color: "var(--on-accent)", fontFamily: "var(--font)", fontSize: 12, fontWeight: 600, cursor: "pointer" }}>
            Allow
          </button>
        ) : null}
      </Card>
    );
  }
  const photo = list[Math.floor(now / (Math.max(1, settings.minutes) * 60000)) % list.length];
  const years = photo.yearsAgo ?? 0;

  return (
    <Card size="large" padding={0}>
      <div style={{ flex: 1, minHeight: 0, position: "relative", display: "flex" }}>
        <img src={photo.url} alt="" style={{ width: "100%", height: "100%", objectFit: "cover" }} />
        <div style={{ position: "absolute", left: 0, right: 0, bottom: 0, padding: "24px 14px 12px", background: "linear-gradient(transparent, rgba(0, 0, 0, 0.55))", display: "flex", flexDirection: "column" }}>
          <span style={{ ...text.title, color: "var(--on-color)" }}>{years === 1 ? "A year ago" : `${years} years ago`}</span>
          {photo.date ? <span style={{ ...text.caption, color: "var(--on-color)", opacity: 0.85 }}>{new Date(photo.date).toLocaleDateString(undefined, { year: "numeric", month: "long", day: "numeric" })}</span> : null}
        </div>
      </div>
    </Card>
  );
}

import { Card, system, text, useNow, useSettings, useSystem } from "zembrio/kit";

export const meta = {
  name: "Now Playing",
  description: "The song that's playing, with its cover and the buttons to pause and skip.",
  size: "medium",
  sdk: 1,
  icon: "music.note",
};

export const settings = [{ key: "artwork", type: "toggle", label: "Show the cover", default: true }];

export const preview = {
  system: {
    nowPlaying: {
      app: { bundleId: "org.gnome.Lollypop", name: "Lollypop" },
      source: "system",
      player: "other",
      state: "playing",
      title: "Clair de lune",
      artist: "Claude Debussy",
      album: "Suite bergamasque",
      duration: 301,
      position: 104,
      positionUpdatedAt: 0,
      artworkUrl: null,
      automation: "granted",
    },
  },
};

const icons = {
  previous: "M6 5h2v14H6zM20 5v14L9 12z",
  next: "M16 5h2v14h-2zM4 5v14l11-7z",
  play: "M8 5v14l11-7z",
  pause: "M7 5h4v14H7zM13 5h4v14h-4z",
};

function clock(seconds) {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

function Control({ icon, action, primary }) {
  const size = primary ? 32 : 26;
  return (
    <button
      type="button"
      data-no-drag
      title={action}
      onClick={() => system.action("nowPlaying", action).catch(() => {})}
      style={{ width: size, height: size, padding: 0, border: 0, borderRadius: "50%", cursor: "pointer", display: "flex", alignItems: "center", justifyContent: "center", background: primary ? "var(--accent)" : "var(--fill)", color: primary ? "var(--on-accent)" : "var(--label)" }}
    >
      <svg width={primary ? 15 : 12} height={primary ? 15 : 12} viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
        <path d={icons[icon]} />
      </svg>
    </button>
  );
}

export function render() {
  const { artwork } = useSettings();
  const track = useSystem("nowPlaying");
  const playing = track?.state === "playing";
  const now = useNow(1000);

  if (!track?.title) {
    return (
      <Card size="medium" style={{ justifyContent: "center", alignItems: "center", gap: 4 }}>
        <span style={text.headline}>Nothing playing</span>
        <span style={text.caption}>Play something in your music app and it shows up here.</span>
      </Card>
    );
  }
  const started = track.positionUpdatedAt || now;
  const elapsed = (track.position ?? 0) + (playing ? Math.max(0, now - started) / 1000 : 0);
  const duration = track.duration ?? 0;
  const shown = duration > 0 ? Math.min(elapsed, duration) : elapsed;

  return (
    <Card size="medium" style={{ flexDirection: "row", gap: 12, alignItems: "center" }}>
      {artwork ? (
        <div style={{ height: "100%", aspectRatio: "1", flexShrink: 0, borderRadius: 10, overflow: "hidden", background: "var(--fill)", display: "flex" }}>
          {track.artworkUrl ? (
            <img src={track.artworkUrl} alt="" style={{ width: "100%", height: "100%", objectFit: "cover" }} />
          ) : (
            <svg viewBox="0 0 24 24" width="100%" height="100%" fill="var(--tertiary)" aria-hidden="true">
              <path d="M10 7.5l6-1.5v7.2a1.9 1.9 0 1 1-1-1.7V8.3l-4 1v5.9a1.9 1.9 0 1 1-1-1.7z" />
            </svg>
          )}
        </div>
      ) : null}
      <div style={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column", gap: 2 }}>
        <span style={{ ...text.caption, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{track.app?.name ?? "Now playing"}</span>
        <span style={{ ...text.title, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{track.title}</span>
        <span style={{ ...text.body, color: "var(--secondary)", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>
          {[track.artist, track.album].filter(Boolean).join(" · ")}
        </span>
        <div style={{ height: 4, borderRadius: 2, background: "var(--fill)", overflow: "hidden", marginTop: 4 }}>
          <div style={{ width: duration > 0 ? `${(shown / duration) * 100}%` : "0%", height: "100%", background: "var(--accent)" }} />
        </div>
        <div style={{ display: "flex", justifyContent: "space-between" }}>
          <span style={{ ...text.number, fontSize: 11, color: "var(--secondary)" }}>{clock(shown)}</span>
          <span style={{ ...text.number, fontSize: 11, color: "var(--secondary)" }}>{duration > 0 ? `-${clock(duration - shown)}` : ""}</span>
        </div>
        <div style={{ display: "flex", alignItems: "center", justifyContent: "center", gap: 10 }}>
          <Control icon="previous" action="previous" />
          <Control icon={playing ? "pause" : "play"} action="playPause" primary />
          <Control icon="next" action="next" />
        </div>
      </div>
    </Card>
  );
}

import { useMemo } from "react";
import { Card, text, useSettings } from "zembrio/kit";

export const meta = {
  name: "Starfield",
  description: "A quiet night sky of twinkling stars and the odd shooting star, for calm moods.",
  size: "large",
  sdk: 1,
  icon: "sparkles",
};

export const settings = [
  { key: "stars", type: "number", label: "Stars", default: 90, min: 20, max: 300, step: 10 },
  { key: "shooting", type: "toggle", label: "Shooting stars", default: true },
  { key: "caption", type: "text", label: "Caption", default: "", placeholder: "Breathe out" },
  { key: "sky", type: "color", label: "Sky", default: null, optional: true, help: "Empty is a deep night blue." },
];

// The same sky every time for the same number of stars.
function starsOf(count) {
  let seed = 20261227;
  const random = () => {
    seed = (seed * 1664525 + 1013904223) % 4294967296;
    return seed / 4294967296;
  };
  return Array.from({ length: count }, () => ({
    x: random() * 100,
    y: random() * 100,
    r: 0.15 + random() * random() * 0.65,
    delay: random() * 6,
    period: 3 + random() * 5,
  }));
}

const css = `
@keyframes zembrio-starfield-twinkle { 0%, 100% { opacity: 0.25; } 50% { opacity: 1; } }
@keyframes zembrio-starfield-shoot { 0%, 88% { opacity: 0; transform: translate(0, 0); } 90% { opacity: 1; } 100% { opacity: 0; transform: translate(-38px, 22px); } }
.zembrio-starfield-star { animation: zembrio-starfield-twinkle ease-in-out infinite; }
.zembrio-starfield-meteor { animation: zembrio-starfield-shoot 11s linear infinite; }
`;

export function render() {
  const { stars, shooting, caption, sky: skyColour } = useSettings();
  const sky = skyColour || null;
  const field = useMemo(() => starsOf(Math.max(0, Math.min(300, Math.round(stars)))), [stars]);

  return (
    <Card size="large" padding={0} style={{ position: "relative" }}>
      <style>{css}</style>
      <svg viewBox="0 0 100 100" preserveAspectRatio="xMidYMid slice" style={{ flex: 1, width: "100%", minHeight: 0 }} aria-hidden="true">
        <defs>
          <linearGradient id="zembrio-starfield-night" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor={sky ?? "#060816"} />
            <stop offset="100%" stopColor={sky ?? "#1b1f4a"} stopOpacity={sky ? 0.75 : 1} />
          </linearGradient>
          <radialGradient id="zembrio-starfield-glow" cx="50%" cy="115%" r="85%">
            <stop offset="0%" stopColor="var(--c-indigo)" stopOpacity="0.55" />
            <stop offset="100%" stopColor="var(--c-indigo)" stopOpacity="0" />
          </radialGradient>
        </defs>
        <rect x="0" y="0" width="100" height="100" fill="url(#zembrio-starfield-night)" />
        <rect x="0" y="0" width="100" height="100" fill="url(#zembrio-starfield-glow)" />
        {field.map((star, index) => (
          <circle key={index} className="zembrio-starfield-star" cx={star.x} cy={star.y} r={star.r} fill="#f4f6ff" style={{ animationDelay: `${star.delay}s`, animationDuration: `${star.period}s` }} />
        ))}
        {shooting ? (
          <g className="zembrio-starfield-meteor">
            <line x1="78" y1="14" x2="86" y2="9.5" stroke="#f4f6ff" strokeWidth="0.35" strokeLinecap="round" />
          </g>
        ) : null}
      </svg>
      {caption ? (
        <span style={{ ...text.title, position: "absolute", left: 0, right: 0, bottom: 18, textAlign: "center", color: "rgba(244, 246, 255, 0.8)", fontWeight: 300, letterSpacing: 2 }}>{caption}</span>
      ) : null}
    </Card>
  );
}

// The card themes: which CSS class draws each, which emit glass items for the native panels behind the
// page, and the per-copy colour overrides as CSS variables.

export const themes = ["liquid-glass", "frosted", "clear", "solid", "wallpaper", "midnight", "paper", "terminal", "neon", "pastel"];

// There is no real glass on Linux: liquid-glass draws as frosted.
const drawnAs = { "liquid-glass": "frosted" };

export function themeClass(theme) {
  const known = themes.includes(theme) || theme === "notch" ? theme : "frosted";
  return `zw-theme-${drawnAs[known] ?? known}`;
}

// Glass items for a card in this theme, or null when the theme draws its card in CSS alone.
export function glassFor(theme, tint) {
  switch (theme) {
    case "liquid-glass":
    case "frosted":
      return { material: "frosted" };
    case "wallpaper":
      return tint ? { material: "frosted", tint } : { material: "frosted" };
    default:
      return null;
  }
}

const hexColor = /^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;

// A hue of its own for every widget, so that "pastel" cards differ when no accent is set.
function pastelAccent(widgetID) {
  let hash = 0;
  for (const char of widgetID) hash = (hash * 31 + char.codePointAt(0)) >>> 0;
  return `hsl(${hash % 360} 70% 58%)`;
}

// CSS variables for one copy: its colour overrides ("accent", "text", "background").
export function copyVariables(theme, colors, widgetID) {
  const variables = {};
  const accent = typeof colors?.accent === "string" && hexColor.test(colors.accent) ? colors.accent : null;
  const text = typeof colors?.text === "string" && hexColor.test(colors.text) ? colors.text : null;
  const background = typeof colors?.background === "string" && hexColor.test(colors.background) ? colors.background : null;
  if (accent) variables["--accent"] = accent;
  else if (theme === "pastel") variables["--accent"] = pastelAccent(widgetID);
  if (text) {
    variables["--label"] = text;
    variables["--secondary"] = `color-mix(in srgb, ${text} 68%, transparent)`;
    variables["--tertiary"] = `color-mix(in srgb, ${text} 42%, transparent)`;
  }
  if (background) variables["--card-background"] = background;
  return variables;
}

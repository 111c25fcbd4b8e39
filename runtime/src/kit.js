// The "zembrio/kit" design kit: the themed Card, named theme colours, type styles, colour-setting
// variables and the live web page component.
import { h } from "preact";
import { useContext } from "preact/hooks";
import { CopyContext } from "./context.js";

// Card sizes in points.
export const cardSizes = {
  small: { width: 164, height: 164 },
  medium: { width: 344, height: 164 },
  large: { width: 344, height: 344 },
  wide: { width: 344, height: 110 },
  tall: { width: 164, height: 344 },
};

const colorNames = ["red", "orange", "yellow", "green", "mint", "teal", "cyan", "blue", "indigo", "purple", "pink", "brown", "gray"];
export const COLORS = Object.freeze(Object.fromEntries(colorNames.map((name) => [name, `var(--c-${name})`])));

const number = { fontFamily: "var(--num-font)", fontVariantNumeric: "tabular-nums" };
export const text = Object.freeze({
  largeTitle: { fontFamily: "var(--font)", fontSize: 28, fontWeight: 700, lineHeight: 1.1, color: "var(--label)" },
  title: { fontFamily: "var(--font)", fontSize: 17, fontWeight: 600, lineHeight: 1.2, color: "var(--label)" },
  headline: { fontFamily: "var(--font)", fontSize: 13, fontWeight: 600, lineHeight: 1.25, color: "var(--label)" },
  body: { fontFamily: "var(--font)", fontSize: 13, fontWeight: 400, lineHeight: 1.35, color: "var(--label)" },
  caption: { fontFamily: "var(--font)", fontSize: 11, fontWeight: 500, lineHeight: 1.3, color: "var(--secondary)" },
  number: { ...number, fontSize: 15, fontWeight: 600, color: "var(--label)" },
  bigNumber: { ...number, fontSize: 34, fontWeight: 700, lineHeight: 1, color: "var(--label)" },
});

const variableNames = {
  accent: "--accent",
  text: "--label",
  label: "--label",
  secondary: "--secondary",
  tertiary: "--tertiary",
  fill: "--fill",
  separator: "--separator",
  background: "--card-background",
  onAccent: "--on-accent",
};

// Colour settings (null = follow the theme) as a style object of CSS variables.
export function themeVars(colors = {}) {
  const style = {};
  for (const [key, value] of Object.entries(colors ?? {})) {
    const name = variableNames[key] ?? (key.startsWith("--") ? key : null);
    if (name && typeof value === "string" && value !== "") style[name] = value;
  }
  return style;
}

function styleObject(style) {
  return style && typeof style === "object" ? style : {};
}

// The widget's surface. size: a name of cardSizes, {width, height} in points, or "auto" to fit the
// content. A copy the user resized fills its size instead.
export function Card({ size = "auto", padding, className, style, children, ...rest }) {
  const view = useContext(CopyContext);
  const named = typeof size === "string" ? cardSizes[size] : size && typeof size === "object" ? size : null;
  const box = {};
  if (named && !view?.size?.explicit) {
    if (typeof named.width === "number") box.width = `${named.width}px`;
    if (typeof named.height === "number") box.height = `${named.height}px`;
  }
  if (padding !== undefined) box.padding = typeof padding === "number" ? `${padding}px` : padding;
  return h(
    "div",
    {
      ...rest,
      "data-zembrio-card": typeof size === "string" ? size : "custom",
      class: ["zk-card", className, rest.class].filter(Boolean).join(" "),
      style: { ...box, ...styleObject(style) },
    },
    children,
  );
}

// A live web page drawn by the app above the widget, over this element's area. name tells several pages
// of one widget apart. Previews show a placeholder.
export function WebPage({ url, name = "page", zoom, mobile, interactive, refresh, reload, idle, idleAfter, className, style }) {
  const options = { zoom, mobile, interactive, refresh, reload, idle, idleAfter };
  let host = "";
  try {
    host = new URL(url).host;
  } catch {
    host = String(url ?? "");
  }
  return h(
    "div",
    {
      class: ["zk-webpage", className].filter(Boolean).join(" "),
      style: styleObject(style),
      "data-zembrio-webpage": String(name),
      "data-url": String(url ?? ""),
      "data-options": JSON.stringify(options),
    },
    h("div", { class: "zw-webpage-placeholder", style: { width: "100%", height: "100%" } }, host),
  );
}

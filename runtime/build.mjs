// Bundles the widget runtime page into one flat folder: index.html, runtime.js and runtime.css.
// Usage: node runtime/build.mjs OUT_DIR
import { build } from "esbuild";
import { copyFile, mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(process.argv[2] ?? path.join(here, "..", "build", "runtime"));
await mkdir(out, { recursive: true });

// Widgets and the emotion packages import React; the page renders with preact, so every React name
// resolves to preact's compatibility layer.
const alias = {
  react: "preact/compat",
  "react-dom": "preact/compat",
  "react/jsx-runtime": "preact/jsx-runtime",
};

await build({
  entryPoints: [path.join(here, "src", "main.js")],
  outfile: path.join(out, "runtime.js"),
  bundle: true,
  format: "iife",
  target: ["es2020"],
  minify: true,
  legalComments: "none",
  sourcemap: false,
  alias,
  define: { "process.env.NODE_ENV": '"production"' },
  logLevel: "warning",
});
await copyFile(path.join(here, "index.html"), path.join(out, "index.html"));
await copyFile(path.join(here, "src", "runtime.css"), path.join(out, "runtime.css"));

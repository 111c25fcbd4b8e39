// Addresses of the app's routes, resolved from the page's own address so that the page works under the
// zembrio scheme and under any stand-in server with the same paths.

// The page is <app>/runtime/index.html, so the app's root is one level up.
export const appBase = new URL("../", window.location.href);

function encodedPath(relativePath) {
  return String(relativePath)
    .split("/")
    .filter((part) => part !== "")
    .map((part) => encodeURIComponent(part))
    .join("/");
}

export function rootURL(root) {
  return new URL(`${encodeURIComponent(root)}/`, appBase);
}

export function widgetURL(root, relativePath) {
  return new URL(encodedPath(relativePath), rootURL(root));
}

function withQuery(url, query) {
  for (const [key, value] of Object.entries(query)) {
    if (value !== undefined && value !== null) url.searchParams.set(key, String(value));
  }
  return url.href;
}

export function symbolURL(name, { size, weight } = {}) {
  return withQuery(new URL(`symbol/${encodeURIComponent(name)}.png`, appBase), { size, weight });
}

export function appIconURL(bundleID, { size } = {}) {
  return withQuery(new URL(`appicon/${encodeURIComponent(bundleID)}.png`, appBase), { size });
}

export function fileIconURL(path, { size } = {}) {
  return withQuery(new URL("fileicon.png", appBase), { path, size });
}

export function userImageURL(path) {
  return withQuery(new URL("userimage", appBase), { path });
}

export function photoURL(relative) {
  return new URL(String(relative).replace(/^\//, ""), appBase).href;
}

// The page script that hides the elements of the rules in a live web page: the text around the map of style
// sheets, which is inlined as the literal argument of the script's first call.
#include "Desktop/HiddenElements.h"

namespace zembrio {

namespace {

// Runs at document start in the script world, so the page's own scripts can neither call nor replace
// __zembrioHide. The site key is computed exactly as HiddenElements::site computes it.
constexpr const char* scriptBeginning = R"js((function () {
  var prefixes = ["www.", "m.", "mobile."];
  function site(host) {
    var key = String(host || "").toLowerCase();
    if (!key) return null;
    for (var i = 0; i < prefixes.length; i += 1) {
      var parts = key.split(".").filter(function (part) { return part.length > 0; });
      if (key.indexOf(prefixes[i]) === 0 && parts.length > 2) key = key.slice(prefixes[i].length);
    }
    return key;
  }
  var css = "";
  function ensure() {
    var style = document.getElementById("zembrio-hidden");
    if (!css) {
      if (style) style.remove();
      return;
    }
    if (!style) {
      var parent = document.head || document.documentElement;
      if (!parent) return;
      style = document.createElement("style");
      style.id = "zembrio-hidden";
      parent.appendChild(style);
    }
    if (style.textContent !== css) style.textContent = css;
  }
  window.__zembrioHide = function (map) {
    var key = site(location.hostname);
    var text = map && key !== null && Object.prototype.hasOwnProperty.call(map, key) ? map[key] : "";
    css = typeof text === "string" ? text : "";
    ensure();
  };
  window.__zembrioHide()js";

// Some sites replace the document's head, and the style element with it.
constexpr const char* scriptEnd = R"js();
  if (document.documentElement) {
    new MutationObserver(function () {
      if (css && !document.getElementById("zembrio-hidden")) ensure();
    }).observe(document.documentElement, { childList: true, subtree: false });
  }
  document.addEventListener("DOMContentLoaded", ensure);
})();
)js";

} // namespace

std::string HiddenElements::applyScript(const Stylesheets& sheets)
{
    Json map = Json::object();
    for (const auto& [site, css] : sheets)
        map[site] = css;
    // Text that is not UTF-8 is written with replacement characters, so the map always has a JSON form.
    return scriptBeginning + compactJson(map) + scriptEnd;
}

} // namespace zembrio

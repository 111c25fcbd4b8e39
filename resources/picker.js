// The element picker of live web pages, run in the script world "Zembrio": the element under the pointer is
// outlined, a click hides it (the app stores a rule for its selector), Backspace brings the last one back,
// Escape ends picking. Messages go to the handler "zembrioPicker".
(function () {
  if (window.__zembrioPicker) return;
  var post = function (message) {
    try { window.webkit.messageHandlers.zembrioPicker.postMessage(message); } catch (e) {}
  };
  var outline = null;
  var current = null;
  var hidden = [];
  var active = false;

  function escape(text) {
    return window.CSS && CSS.escape ? CSS.escape(text) : String(text).replace(/[^a-zA-Z0-9_-]/g, "\\$&");
  }
  // A selector for the element: its id when it has one, else a path of tags, classes and positions from the
  // nearest ancestor with an id (or the body), at most 8 steps.
  function selectorOf(element) {
    var parts = [];
    for (var node = element, steps = 0; node && node.nodeType === 1 && steps < 8; node = node.parentElement, steps += 1) {
      if (node.id) { parts.unshift("#" + escape(node.id)); break; }
      if (node === document.body || node === document.documentElement) { parts.unshift(node.tagName.toLowerCase()); break; }
      var part = node.tagName.toLowerCase();
      var classes = Array.prototype.slice.call(node.classList, 0, 3).map(escape);
      if (classes.length) part += "." + classes.join(".");
      var parent = node.parentElement;
      if (parent) {
        var same = Array.prototype.filter.call(parent.children, function (child) { return child.tagName === node.tagName; });
        if (same.length > 1) part += ":nth-of-type(" + (same.indexOf(node) + 1) + ")";
      }
      parts.unshift(part);
    }
    return parts.join(" > ");
  }
  function labelOf(element) {
    var text = (element.getAttribute("aria-label") || element.textContent || "").trim().replace(/\s+/g, " ");
    var name = element.tagName.toLowerCase();
    return text ? name + " “" + text.slice(0, 40) + "”" : name;
  }
  function place(element) {
    current = element;
    if (!outline) {
      outline = document.createElement("div");
      outline.style.cssText = "position:fixed;pointer-events:none;z-index:2147483647;border:2px solid #ff3b30;background:rgba(255,59,48,0.15);border-radius:3px";
      document.documentElement.appendChild(outline);
    }
    var box = element.getBoundingClientRect();
    outline.style.left = box.left + "px";
    outline.style.top = box.top + "px";
    outline.style.width = box.width + "px";
    outline.style.height = box.height + "px";
  }
  function stop() {
    active = false;
    if (outline) outline.remove();
    outline = null;
    document.removeEventListener("mousemove", moved, true);
    document.removeEventListener("click", clicked, true);
    document.removeEventListener("keydown", pressed, true);
    post({ type: "done" });
  }
  function moved(event) {
    if (event.target && event.target !== outline && event.target.nodeType === 1) place(event.target);
  }
  function clicked(event) {
    event.preventDefault();
    event.stopPropagation();
    var element = event.target && event.target.nodeType === 1 ? event.target : current;
    if (!element || element === document.body || element === document.documentElement) return;
    var selector = selectorOf(element);
    hidden.push(selector);
    post({ type: "hide", selector: selector, label: labelOf(element) });
  }
  function pressed(event) {
    if (event.key === "Escape") { event.preventDefault(); stop(); }
    else if (event.key === "Backspace" && hidden.length) { event.preventDefault(); post({ type: "undo", selector: hidden.pop() }); }
  }
  window.__zembrioPicker = {
    start: function () {
      if (active) return;
      active = true;
      document.addEventListener("mousemove", moved, true);
      document.addEventListener("click", clicked, true);
      document.addEventListener("keydown", pressed, true);
    },
    stop: stop,
  };
})();

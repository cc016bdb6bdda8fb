// Turns clicks on links that would open a new browsing context into
// open_url calls, so such links open in the user's default handler and never
// in a new engine window.
(function () {
  "use strict";
  var schemes = ["http:", "https:", "mailto:", "tel:"];

  // <a> in SVG carries href and target as animated strings.
  function text(value) {
    if (typeof value === "string") return value;
    if (value && typeof value.animVal === "string") return value.animVal;
    return "";
  }

  // A click on a link that asks for a new browsing context: the primary
  // button on a link with target "_blank" or with Ctrl or Shift held, or the
  // middle button on any link (the engine would open it in a browser tab).
  function handle(event, middle) {
    if (event.defaultPrevented || event.metaKey || event.altKey) return;
    if (event.button !== (middle ? 1 : 0)) return;

    var path = event.composedPath();
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var name = path[i] && path[i].nodeName;
      if (typeof name === "string" && (name.toUpperCase() === "A" || name.toUpperCase() === "AREA")) {
        link = path[i];
        break;
      }
    }
    if (!link) return;
    var href = text(link.href);
    if (!href) return;

    if (!middle && text(link.target) !== "_blank" && !event.ctrlKey && !event.shiftKey) return;

    var url;
    try {
      url = new URL(href, document.baseURI);
    } catch (e) {
      return;
    }
    if (schemes.indexOf(url.protocol) === -1) return;

    event.preventDefault();
    // Frames without the bridge have no call function; the click is still
    // kept from opening a window of its own.
    var internals = window.__SHELL_INTERNALS__;
    if (internals && typeof internals.callCommand === "function") {
      internals.callCommand("plugin:opener|open_url", { url: url.href });
    }
  }

  window.addEventListener("click", function (event) { handle(event, false); });
  window.addEventListener("auxclick", function (event) { handle(event, true); });
})();

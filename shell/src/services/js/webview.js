// The webview and webviewWindow sections of the global page API:
// __SHELL__.webview and __SHELL__.webviewWindow. Need the window section.
(function () {
  "use strict";
  var api = window.__SHELL__;
  if (typeof api !== "object" || api === null || typeof api.window !== "object") return;
  if (!Object.isExtensible(api) || Object.prototype.hasOwnProperty.call(api, "webview")) return;
  var internals = window.__SHELL_INTERNALS__;
  var dpi = api.dpi;
  var Window = api.window.Window;

  function call(command, args) {
    return internals.callCommand("plugin:webview|" + command, args || {});
  }

  class Webview {
    constructor(window, label) {
      Object.defineProperty(this, "window", { value: window, enumerable: true });
      Object.defineProperty(this, "label", { value: label, enumerable: true });
    }
    position() {
      return call("webview_position", { label: this.label }).then(function (p) { return new dpi.PhysicalPosition(p.x, p.y); });
    }
    size() {
      return call("webview_size", { label: this.label }).then(function (s) { return new dpi.PhysicalSize(s.width, s.height); });
    }
    onDragDropEvent(handler) { return this.window.onDragDropEvent(handler); }
  }
  Object.freeze(Webview.prototype);
  Object.freeze(Webview);

  // One web view per window here: the window and its web view as one object.
  class WebviewWindow extends Window {
    constructor(label, webviewLabel) {
      super(label);
      Object.defineProperty(this, "webview", { value: new Webview(this, webviewLabel), enumerable: true });
    }
    position() { return this.webview.position(); }
    size() { return this.webview.size(); }
  }
  Object.freeze(WebviewWindow.prototype);
  Object.freeze(WebviewWindow);

  var metadata = internals.metadata;
  var webview = Object.freeze({
    Webview: Webview,
    getCurrentWebview: function () {
      return new Webview(new Window(metadata.currentWindow.label), metadata.currentWebview.label);
    },
    getAllWebviews: function () {
      return call("get_all_webviews").then(function (all) {
        return all.map(function (one) { return new Webview(new Window(one.windowLabel), one.label); });
      });
    },
  });
  var webviewWindow = Object.freeze({
    WebviewWindow: WebviewWindow,
    getCurrentWebviewWindow: function () {
      return new WebviewWindow(metadata.currentWindow.label, metadata.currentWebview.label);
    },
  });
  Object.defineProperty(api, "webview", { value: webview, enumerable: true, writable: false, configurable: false });
  Object.defineProperty(api, "webviewWindow", { value: webviewWindow, enumerable: true, writable: false, configurable: false });
})();

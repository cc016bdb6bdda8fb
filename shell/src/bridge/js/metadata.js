// The labels of the window and web view this page is shown in.
Object.defineProperty(window.__SHELL_INTERNALS__, 'metadata', {
  value: Object.freeze({
    currentWindow: Object.freeze({ label: __BRIDGE_WINDOW_LABEL__ }),
    currentWebview: Object.freeze({ label: __BRIDGE_WEBVIEW_LABEL__ }),
  }),
  enumerable: true,
  writable: false,
  configurable: false,
});

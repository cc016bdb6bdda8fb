// The mocks section of the global page API: __SHELL__.mocks. Test helpers
// for a local page's own code: they change this document only.
(function () {
  "use strict";
  var api = window.__SHELL__;
  if (typeof api !== "object" || api === null) return;
  if (!Object.isExtensible(api) || Object.prototype.hasOwnProperty.call(api, "mocks")) return;
  var internals = window.__SHELL_INTERNALS__;

  var mocks = Object.freeze({
    // handler(command, args) answers every call of this document (a value or a promise).
    mockCommands: function (handler) {
      if (typeof handler !== "function") throw new TypeError("mockCommands takes a function");
      internals.setCommandMock(handler);
    },
    // The windows the window section reports: the first is the current one.
    mockWindows: function () {
      var labels = Array.prototype.slice.call(arguments);
      if (!labels.length) throw new TypeError("mockWindows takes at least one label");
      internals.setMockedWindows(labels);
    },
    clearMocks: function () {
      internals.setCommandMock(null);
      internals.setMockedWindows(null);
    },
  });
  Object.defineProperty(api, "mocks", { value: mocks, enumerable: true, writable: false, configurable: false });
})();

// The app section of the global page API: __SHELL__.app.
(function () {
  "use strict";
  var api = window.__SHELL__;
  if (typeof api !== "object" || api === null || typeof api.event !== "object") return;
  if (!Object.isExtensible(api) || Object.prototype.hasOwnProperty.call(api, "app")) return;
  var internals = window.__SHELL_INTERNALS__;

  function call(command, args) {
    return internals.callCommand("plugin:app|" + command, args || {});
  }

  // An application event's listener: like the event section's, through the
  // app service; resolves to a function that removes it.
  function listen(event, handler) {
    var callback = internals.registerCallback(function (delivery) { handler(delivery.message); }, false);
    return call("register_listener", { event: event, handler: callback }).then(
      function (id) {
        return function () {
          internals.unregisterCallback(callback);
          return call("remove_listener", { event: event, id: id }).then(function () {});
        };
      },
      function (error) {
        internals.unregisterCallback(callback);
        throw error;
      },
    );
  }

  var app = Object.freeze({
    getName: function () { return call("name"); },
    getVersion: function () { return call("version"); },
    getIdentifier: function () { return call("identifier"); },
    getShellVersion: function () { return call("shell_version"); },
    getBundleType: function () { return call("bundle_type"); },
    supportsMultipleWindows: function () { return call("supports_multiple_windows"); },
    listen: listen,
    // A second start of the program handed over to this one, after its window was shown.
    onSecondStart: function (handler) { return listen("app:second-start", handler); },
    // The desktop's preferred theme changed: "light", "dark", or null for none.
    onThemeChanged: function (handler) { return listen("app:theme-changed", handler); },
  });
  Object.defineProperty(api, "app", { value: app, enumerable: true, writable: false, configurable: false });
})();

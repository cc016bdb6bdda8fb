// The opener section of the global page API: __SHELL__.opener.
(function () {
  "use strict";
  var api = window.__SHELL__;
  if (typeof api !== "object" || api === null) return;
  if (!Object.isExtensible(api) || Object.prototype.hasOwnProperty.call(api, "opener")) return;

  function call(command, args) {
    return window.__SHELL_INTERNALS__.callCommand(command, args);
  }

  // An undefined `with` stays out of the payload: the command reads that as
  // "no program".
  function target(key, value, program) {
    var args = {};
    args[key] = value;
    if (program !== undefined) args["with"] = program;
    return args;
  }

  var opener = Object.freeze({
    openUrl: function (url, program) {
      return call("plugin:opener|open_url", target("url", url, program)).then(function () {});
    },
    openPath: function (path, program) {
      return call("plugin:opener|open_path", target("path", path, program)).then(function () {});
    },
    revealItemInDir: function (path) {
      var paths = typeof path === "string" ? [path] : path;
      return call("plugin:opener|reveal_item_in_dir", { paths: paths });
    },
  });

  Object.defineProperty(api, "opener", { value: opener, enumerable: true, writable: false, configurable: false });
})();

// The path section of the global page API: __SHELL__.path. Folders and path
// rules answer with promises; sep() and delimiter() are the platform's,
// which the path service's own script gives before any page script runs.
(function () {
  "use strict";
  var api = window.__SHELL__;
  if (typeof api !== "object" || api === null) return;
  if (!Object.isExtensible(api) || Object.prototype.hasOwnProperty.call(api, "path")) return;
  var internals = window.__SHELL_INTERNALS__;

  function call(command, args) {
    return internals.callCommand("plugin:path|" + command, args);
  }
  function directory(name) {
    return function () { return call("resolve_directory", { directory: name }); };
  }
  function platform() { return internals.plugins.path; }
  function parts(list) { return Array.prototype.slice.call(list); }

  var path = Object.freeze({
    appConfigDir: directory("appConfig"),
    appDataDir: directory("appData"),
    appLocalDataDir: directory("appLocalData"),
    appCacheDir: directory("appCache"),
    appLogDir: directory("appLog"),
    audioDir: directory("audio"),
    cacheDir: directory("cache"),
    configDir: directory("config"),
    dataDir: directory("data"),
    desktopDir: directory("desktop"),
    documentDir: directory("document"),
    downloadDir: directory("download"),
    executableDir: directory("executable"),
    fontDir: directory("font"),
    homeDir: directory("home"),
    localDataDir: directory("localData"),
    pictureDir: directory("picture"),
    publicDir: directory("public"),
    runtimeDir: directory("runtime"),
    templateDir: directory("template"),
    tempDir: directory("temp"),
    videoDir: directory("video"),
    // A path inside one of the folders above, by name ("appData", "download" ...).
    resolveDirectory: function (name, relative) {
      var args = { directory: name };
      if (relative !== undefined) args.path = relative;
      return call("resolve_directory", args);
    },
    sep: function () { return platform().sep; },
    delimiter: function () { return platform().delimiter; },
    join: function () { return call("join", { paths: parts(arguments) }); },
    resolve: function () { return call("resolve", { paths: parts(arguments) }); },
    normalize: function (text) { return call("normalize", { path: text }); },
    dirname: function (text) { return call("dirname", { path: text }); },
    extname: function (text) { return call("extname", { path: text }); },
    basename: function (text, ext) {
      var args = { path: text };
      if (ext !== undefined) args.ext = ext;
      return call("basename", args);
    },
    isAbsolute: function (text) { return call("is_absolute", { path: text }); },
  });
  Object.defineProperty(api, "path", { value: path, enumerable: true, writable: false, configurable: false });
})();

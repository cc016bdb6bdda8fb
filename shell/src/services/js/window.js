// The window section of the global page API: __SHELL__.window. Needs the
// event and dpi sections. Every method answers with a promise; sizes and positions come as
// physical pixels.
(function () {
  "use strict";
  var api = window.__SHELL__;
  if (typeof api !== "object" || api === null || typeof api.dpi !== "object" || typeof api.event !== "object") return;
  if (!Object.isExtensible(api) || Object.prototype.hasOwnProperty.call(api, "window")) return;
  var internals = window.__SHELL_INTERNALS__;
  var dpi = api.dpi;

  function call(command, args) {
    return internals.callCommand("plugin:window|" + command, args || {});
  }
  function size(value) { return new dpi.PhysicalSize(value.width, value.height); }
  function position(value) { return new dpi.PhysicalPosition(value.x, value.y); }
  function monitor(value) {
    if (value === null) return null;
    return Object.freeze({
      name: value.name,
      position: position(value.position),
      size: size(value.size),
      workArea: Object.freeze({ position: position(value.workArea.position), size: size(value.workArea.size) }),
      scaleFactor: value.scaleFactor,
    });
  }

  class Window {
    constructor(label) {
      Object.defineProperty(this, "label", { value: label, enumerable: true });
    }
    title() { return call("title", { label: this.label }); }
    scaleFactor() { return call("scale_factor", { label: this.label }); }
    innerPosition() { return call("inner_position", { label: this.label }).then(position); }
    outerPosition() { return call("outer_position", { label: this.label }).then(position); }
    innerSize() { return call("inner_size", { label: this.label }).then(size); }
    outerSize() { return call("outer_size", { label: this.label }).then(size); }
    theme() { return call("theme", { label: this.label }); }
    currentMonitor() { return call("current_monitor", { label: this.label }).then(monitor); }
    toggleMaximize() { return call("internal_toggle_maximize", { label: this.label }).then(function () {}); }
    // This window's events; each resolves to a function that stops listening.
    listen(event, handler) { return api.event.listen(event, handler, { target: { kind: "Window", label: this.label } }); }
    once(event, handler) { return api.event.once(event, handler, { target: { kind: "Window", label: this.label } }); }
    emit(event, payload) { return api.event.emit(event, payload); }
    emitTo(target, event, payload) { return api.event.emitTo(target, event, payload); }
    onResized(handler) {
      return this.listen("window:resized", function (e) { handler({ event: e.event, id: e.id, payload: size(e.payload) }); });
    }
    onMoved(handler) {
      return this.listen("window:moved", function (e) { handler({ event: e.event, id: e.id, payload: position(e.payload) }); });
    }
    // The window's scale changed (it went to a monitor of another scale): {scaleFactor, size} (a PhysicalSize).
    onScaleChanged(handler) {
      return this.listen("window:scale-changed", function (e) {
        handler({ event: e.event, id: e.id, payload: { scaleFactor: e.payload.scaleFactor, size: size(e.payload.size) } });
      });
    }
    onThemeChanged(handler) { return this.listen("window:theme-changed", handler); }
    // Files dragged over the window and dropped on it: {type, paths, position} (a PhysicalPosition).
    onDragDropEvent(handler) {
      return this.listen("window:drag-drop", function (e) {
        var p = e.payload;
        handler({ event: e.event, id: e.id, payload: { type: p.type, paths: p.paths, position: position(p.position) } });
      });
    }
    onFocusChanged(handler) {
      var self = this;
      return Promise.all([self.listen("window:focused", handler), self.listen("window:blurred", handler)]).then(
        function (stops) { return function () { return Promise.all(stops.map(function (stop) { return stop(); })).then(function () {}); }; });
    }
  }
  [
    ["isFullscreen", "is_fullscreen"], ["isMinimized", "is_minimized"], ["isMaximized", "is_maximized"],
    ["isFocused", "is_focused"], ["isVisible", "is_visible"], ["isEnabled", "is_enabled"],
    ["isAlwaysOnTop", "is_always_on_top"], ["isDecorated", "is_decorated"], ["isResizable", "is_resizable"],
    ["isMaximizable", "is_maximizable"], ["isMinimizable", "is_minimizable"], ["isClosable", "is_closable"],
  ].forEach(function (pair) {
    var command = pair[1];
    Object.defineProperty(Window.prototype, pair[0], {
      value: function () { return call(command, { label: this.label }); },
    });
  });
  Object.freeze(Window.prototype);
  Object.freeze(Window);

  var section = Object.freeze({
    Window: Window,
    getCurrentWindow: function () {
      var mocked = internals.mockedWindows();
      return new Window(mocked ? mocked[0] : internals.metadata.currentWindow.label);
    },
    getAllWindows: function () {
      var mocked = internals.mockedWindows();
      if (mocked) return Promise.resolve(mocked.map(function (label) { return new Window(label); }));
      return call("get_all_windows").then(function (labels) {
        return labels.map(function (label) { return new Window(label); });
      });
    },
    currentMonitor: function () { return call("current_monitor").then(monitor); },
    primaryMonitor: function () { return call("primary_monitor").then(monitor); },
    availableMonitors: function () { return call("available_monitors").then(function (all) { return all.map(monitor); }); },
    monitorFromPoint: function (x, y) { return call("monitor_from_point", { x: x, y: y }).then(monitor); },
    cursorPosition: function () { return call("cursor_position").then(position); },
  });
  Object.defineProperty(api, "window", { value: section, enumerable: true, writable: false, configurable: false });
})();

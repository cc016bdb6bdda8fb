// The event section of the global page API: __SHELL__.event. Listeners are
// this document's: they go with it when it is reloaded or left.
(function () {
  "use strict";
  var api = window.__SHELL__;
  if (typeof api !== "object" || api === null) return;
  if (!Object.isExtensible(api) || Object.prototype.hasOwnProperty.call(api, "event")) return;
  var internals = window.__SHELL_INTERNALS__;

  function call(command, args) {
    return internals.callCommand("plugin:event|" + command, args);
  }

  var TargetKind = Object.freeze({ Any: "Any", Window: "Window", Webview: "Webview" });

  // A label alone names a window.
  function targetOf(target) {
    if (target === undefined || target === null) return { kind: TargetKind.Any };
    if (typeof target === "string") return { kind: TargetKind.Window, label: target };
    return target;
  }

  // Deliveries carry their number: a large payload is fetched and may come
  // after a later small one, so they are handed on in order.
  function inOrder(handler) {
    var next = 0;
    var waiting = new Map();
    return function (delivery) {
      waiting.set(delivery.index, delivery.message);
      while (waiting.has(next)) {
        var message = waiting.get(next);
        waiting.delete(next);
        next += 1;
        handler(message);
      }
    };
  }

  function listen(event, handler, options) {
    var callback = internals.registerCallback(inOrder(handler), false);
    var target = targetOf(options && options.target);
    return call("listen", { event: event, target: target, handler: callback }).then(
      function (eventId) {
        return function unlisten() {
          internals.unregisterCallback(callback);
          return call("unlisten", { event: event, eventId: eventId }).then(function () {});
        };
      },
      function (error) {
        internals.unregisterCallback(callback);
        throw error;
      },
    );
  }

  function once(event, handler, options) {
    var heard = false;
    var unlisten = null;
    return listen(
      event,
      function (message) {
        if (heard) return;
        heard = true;
        if (unlisten) unlisten();
        handler(message);
      },
      options,
    ).then(function (stop) {
      unlisten = stop;
      if (heard) stop();
      return stop;
    });
  }

  var section = Object.freeze({
    TargetKind: TargetKind,
    listen: listen,
    once: once,
    emit: function (event, payload) {
      return call("emit", { event: event, payload: payload }).then(function () {});
    },
    emitTo: function (target, event, payload) {
      return call("emit_to", { target: targetOf(target), event: event, payload: payload }).then(function () {});
    },
  });
  Object.defineProperty(api, "event", { value: section, enumerable: true, writable: false, configurable: false });
})();

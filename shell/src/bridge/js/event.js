// Event delivery from the native side: listeners by event name, fed by
// evaluating deliverEvent(name, payload). The window shell's event service
// registers and removes listeners through it.
(function () {
  const listeners = new Map();
  Object.defineProperty(window.__SHELL_INTERNALS__, 'events', {
    value: Object.freeze({
      listen(event, handler) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event).add(handler);
        return () => listeners.get(event) && listeners.get(event).delete(handler);
      },
      deliverEvent(event, payload) {
        for (const handler of listeners.get(event) || []) handler({ event, payload });
      },
    }),
    enumerable: true,
    writable: false,
    configurable: false,
  });
})();

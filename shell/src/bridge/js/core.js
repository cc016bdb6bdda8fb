// The dispatcher and the core of the page API: callback registry, the call
// function and scheme URLs.
(function () {
  const internals = window.__SHELL_INTERNALS__;
  const PROTOCOL = __BRIDGE_URL_PROTOCOL__;
  const define = (name, value) =>
    Object.defineProperty(internals, name, { value, enumerable: true, writable: false, configurable: false });

  define('dispatch', function dispatch(message) {
    internals.send(message);
  });

  const callbacks = new Map();

  // Random ids drawn from a pool filled 64 at a time: a fresh typed array per
  // id gets its own backing store when the engine fills it, which cost more
  // than the rest of a call's page-side work together.
  const idPool = new Uint32Array(64);
  let idNext = idPool.length;

  function newCallbackId() {
    let id;
    do {
      if (idNext === idPool.length) {
        window.crypto.getRandomValues(idPool);
        idNext = 0;
      }
      id = idPool[idNext++];
    } while (callbacks.has(id));
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function registerCallback(callback, once = false) {
    const id = newCallbackId();
    callbacks.set(id, (value) => {
      if (once) unregisterCallback(id);
      return callback && callback(value);
    });
    return id;
  }

  function runCallback(id, value) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(value);
    } else {
      console.warn(
        `[shell] Couldn't find callback id ${id}. This might happen when the page was reloaded while a native operation was running.`,
      );
    }
  }

  const queue = [];
  let queueTimer = null;

  function dispatchOrQueue(message) {
    if (typeof internals.dispatch === 'function' && queue.length === 0) {
      internals.dispatch(message);
      return;
    }
    queue.push(message);
    if (queueTimer !== null) return;
    queueTimer = setInterval(() => {
      if (typeof internals.dispatch !== 'function') return;
      clearInterval(queueTimer);
      queueTimer = null;
      while (queue.length) internals.dispatch(queue.shift());
    }, 50);
  }

  // Page-local test doubles (__SHELL__.mocks): a handler that answers this
  // document's calls instead of the native side. It gets the command and its
  // arguments only, never the transport or its token.
  let commandMock = null;
  let mockedWindows = null;

  function callCommand(cmd, args = {}, options) {
    if (commandMock) {
      const mock = commandMock;
      return new Promise((resolve) => resolve(mock(cmd, args)));
    }
    return new Promise((resolve, reject) => {
      const callback = registerCallback((value) => {
        resolve(value);
        unregisterCallback(error);
      }, true);
      const error = registerCallback((value) => {
        reject(value);
        unregisterCallback(callback);
      }, true);
      dispatchOrQueue({ cmd, callback, error, payload: args, options });
    });
  }

  function schemeUrl(path, scheme = 'asset') {
    return `${PROTOCOL}://${scheme}.localhost/${encodeURIComponent(path)}`;
  }

  define('callbacks', callbacks);
  define('registerCallback', registerCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callCommand', callCommand);
  define('schemeUrl', schemeUrl);
  define('setCommandMock', (handler) => {
    commandMock = typeof handler === 'function' ? handler : null;
  });
  define('setMockedWindows', (labels) => {
    mockedWindows = Array.isArray(labels) && labels.length ? Object.freeze(labels.map(String)) : null;
  });
  define('mockedWindows', () => mockedWindows);
})();

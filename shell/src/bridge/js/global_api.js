// The global page API, core section: calls, channels, callbacks, scheme URLs.
(function () {
  const internals = window.__SHELL_INTERNALS__;
  const HOOK = internals.serializeHook;

  class Channel {
    #onmessage = () => {};
    #nextIndex = 0;
    #buffered = new Map();
    #endIndex = null;

    constructor(onmessage) {
      if (onmessage) this.#onmessage = onmessage;
      this.id = internals.registerCallback((raw) => this.#receive(raw), false);
    }

    #receive(raw) {
      if (raw && raw.end) {
        if (raw.index === this.#nextIndex) this.cleanup();
        else this.#endIndex = raw.index;
        return;
      }
      if (raw.index !== this.#nextIndex) {
        this.#buffered.set(raw.index, raw.message);
        return;
      }
      this.#deliver(raw.message);
      while (this.#buffered.has(this.#nextIndex)) {
        const message = this.#buffered.get(this.#nextIndex);
        this.#buffered.delete(this.#nextIndex);
        this.#deliver(message);
      }
      if (this.#endIndex !== null && this.#nextIndex === this.#endIndex) this.cleanup();
    }

    #deliver(message) {
      this.#nextIndex += 1;
      this.#onmessage(message);
    }

    cleanup() {
      internals.unregisterCallback(this.id);
    }

    set onmessage(handler) {
      this.#onmessage = handler;
    }

    get onmessage() {
      return this.#onmessage;
    }

    [HOOK]() {
      return `__CHANNEL__:${this.id}`;
    }

    toJSON() {
      return this[HOOK]();
    }
  }

  // A native object this document made (an image, a menu, a tray icon),
  // passed to commands as its resource id. It goes with the document anyway;
  // close() lets go of it sooner.
  class Resource {
    #rid;

    constructor(rid) {
      this.#rid = rid;
    }

    get rid() {
      return this.#rid;
    }

    close() {
      return internals.callCommand('plugin:resources|close', { rid: this.#rid });
    }

    [HOOK]() {
      return this.#rid;
    }

    toJSON() {
      return this[HOOK]();
    }
  }

  const shell = window.__SHELL__ || {};
  shell.core = Object.freeze({
    callCommand: internals.callCommand,
    Channel,
    Resource,
    registerCallback: internals.registerCallback,
    unregisterCallback: internals.unregisterCallback,
    schemeUrl: internals.schemeUrl,
    SERIALIZE_HOOK: HOOK,
  });
  if (!window.__SHELL__) window.__SHELL__ = shell;
})();

// The transports. The call token lives only in this closure: no property and
// no function's source text shows it. Everything on a path that carries the
// token (fetch, JSON, String, promises, the message channel, the service
// worker check) is captured now, before any page script runs, and objects that
// carry the token have no prototype, so no page getter or hook sees them.
(function () {
  const TOKEN = __BRIDGE_CALL_TOKEN__;
  const IPC_BASE = __BRIDGE_IPC_BASE__;
  const SERIALIZE_HOOK = '__SHELL_SERIALIZE__';
  const RESERVED_HEADERS = ['content-type', 'bridge-callback', 'bridge-error', 'bridge-call-token'];

  const internals = window.__SHELL_INTERNALS__;
  const nativeFetch = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encode = encodeURIComponent;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const NativeMap = Map;
  const NativeArrayBuffer = ArrayBuffer;
  const NativeUint8Array = Uint8Array;
  const fromEntries = Object.fromEntries;
  const arrayFrom = Array.from;
  const createObject = Object.create;
  const keys = Object.keys;
  const warn = console.warn.bind(console);
  const toText = String;
  const apply = Reflect.apply;
  const then = Promise.prototype.then;
  const host = window.__CASEMENT_HOST__;
  const hostPost = host ? host.postMessage : null;
  const postToHost = (text) => apply(hostPost, host, [text]);

  // A service worker sees every request of the pages it controls, the ipc
  // scheme's included on this engine, so controlled pages use the message channel.
  const workers = typeof navigator !== 'undefined' && 'serviceWorker' in navigator ? navigator.serviceWorker : null;
  const controllerOf = workers
    ? Object.getOwnPropertyDescriptor(Object.getPrototypeOf(workers), 'controller')?.get
    : undefined;
  function workerControlled() {
    return !!controllerOf && apply(controllerOf, workers, []) !== null;
  }

  let ipcBlocked = false;

  function replacer(key, value) {
    if (value instanceof NativeMap) return fromEntries(value);
    if (value instanceof NativeUint8Array) return arrayFrom(value);
    if (value instanceof NativeArrayBuffer) return arrayFrom(new NativeUint8Array(value));
    if (value !== null && typeof value === 'object' && typeof value[SERIALIZE_HOOK] === 'function') {
      return value[SERIALIZE_HOOK]();
    }
    return value;
  }

  function encodePayload(payload) {
    if (payload instanceof NativeArrayBuffer || isView(payload) || isArray(payload)) {
      return { contentType: 'application/octet-stream', body: payload };
    }
    return { contentType: 'application/json', body: stringify(payload, replacer) };
  }

  function pageHeaders(options) {
    const out = createObject(null);
    const given = options && options.headers;
    if (given && typeof given === 'object') {
      for (const name of keys(given)) {
        if (!RESERVED_HEADERS.includes(toText(name).toLowerCase())) out[name] = toText(given[name]);
      }
    }
    return out;
  }

  const TOKEN_FIELD = ',"callToken":' + stringify(TOKEN) + '}';

  function sendOverMessageChannel(message) {
    const headers = pageHeaders(message.options);
    // Written piece by piece so the object holding the token never reaches
    // the replacer or a page-defined toJSON. The options are written out too:
    // objects without a prototype are slow to build and to stringify.
    const text =
      '{"cmd":' + stringify(toText(message.cmd)) +
      ',"callback":' + stringify(message.callback) +
      ',"error":' + stringify(message.error) +
      ',"options":{"headers":' + (keys(headers).length ? stringify(headers) : '{}') +
      ',"customProtocolIpcBlocked":' + (ipcBlocked ? 'true' : 'false') + '}' +
      ',"payload":' + (stringify(message.payload, replacer) ?? 'null') + TOKEN_FIELD;
    if (!hostPost) throw new Error('the shell\'s message channel is missing');
    postToHost(text);
  }

  async function readReply(response) {
    const contentType = (response.headers.get('content-type') || '').split(',')[0];
    if (contentType === 'application/json') return parse(await response.text());
    if (contentType === 'text/plain') return await response.text();
    return await response.arrayBuffer();
  }

  function sendOverScheme(message) {
    const { contentType, body } = encodePayload(message.payload);
    const headers = pageHeaders(message.options);
    headers['Content-Type'] = contentType;
    headers['Bridge-Callback'] = toText(message.callback);
    headers['Bridge-Error'] = toText(message.error);
    headers['Bridge-Call-Token'] = TOKEN;
    const init = createObject(null);
    init.method = 'POST';
    init.body = body;
    init.headers = headers;
    const replied = apply(then, nativeFetch(IPC_BASE + encode(message.cmd), init), [
      (response) =>
        readReply(response).then((value) => ({ ok: response.headers.get('Bridge-Response') === 'ok', value })),
    ]);
    apply(then, replied, [
      (reply) => internals.runCallback(reply.ok ? message.callback : message.error, reply.value),
      (reason) => {
        warn('The shell\'s IPC scheme failed; this page now uses the message channel instead.', reason);
        ipcBlocked = true;
        sendOverMessageChannel(message);
      },
    ]);
  }

  function send(message) {
    if (ipcBlocked || workerControlled()) sendOverMessageChannel(message);
    else sendOverScheme(message);
  }

  Object.defineProperty(internals, 'send', { value: send, enumerable: false, writable: false, configurable: false });
  Object.defineProperty(internals, 'serializeHook', {
    value: SERIALIZE_HOOK,
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();

// The bridge pattern of this shell: every message goes straight to the transport.
Object.defineProperty(window, '__SHELL_PATTERN__', {
  value: Object.freeze({ pattern: 'brownfield' }),
  enumerable: false,
  writable: false,
  configurable: false,
});

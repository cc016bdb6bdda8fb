// Marks the page as running inside the shell and prepares the internals object
// the other bridge scripts fill in.
(function () {
  Object.defineProperty(window, 'isShell', { value: true, enumerable: false, writable: false, configurable: false });
  if (!('__SHELL_INTERNALS__' in window)) {
    Object.defineProperty(window, '__SHELL_INTERNALS__', {
      value: { plugins: {} },
      enumerable: false,
      writable: false,
      configurable: false,
    });
  }
})();

// Marks the page as running inside the shell and prepares the internals object
// the other bridge scripts fill in.
(function () {
  Object.defineProperty(window, 'isShell', { value: true, enumerable: false, writable: false, configurable: false });
  if (!('__SHELL_INTERNALS__' in window)) {
    const internals = {};
    // Read-only like every other member: services fill in the object, pages cannot swap it.
    Object.defineProperty(internals, 'plugins', { value: {}, enumerable: true, writable: false, configurable: false });
    Object.defineProperty(window, '__SHELL_INTERNALS__', {
      value: internals,
      enumerable: false,
      writable: false,
      configurable: false,
    });
  }
})();

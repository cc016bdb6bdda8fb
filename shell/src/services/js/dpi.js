// The dpi section of the global page API: __SHELL__.dpi. Sizes and positions
// in logical pixels (what pages lay out in) or physical pixels (what the
// window services answer in), and the one conversion between them.
(function () {
  "use strict";
  var api = window.__SHELL__;
  if (typeof api !== "object" || api === null) return;
  if (!Object.isExtensible(api) || Object.prototype.hasOwnProperty.call(api, "dpi")) return;

  function scaleOf(scale) {
    if (typeof scale !== "number" || !(scale > 0) || !isFinite(scale)) throw new TypeError("a scale factor is a positive number");
    return scale;
  }

  class LogicalSize {
    constructor(width, height) { this.type = "Logical"; this.width = width; this.height = height; }
    toPhysical(scale) { scale = scaleOf(scale); return new PhysicalSize(Math.round(this.width * scale), Math.round(this.height * scale)); }
    toLogical() { return this; }
  }
  class PhysicalSize {
    constructor(width, height) { this.type = "Physical"; this.width = width; this.height = height; }
    toLogical(scale) { scale = scaleOf(scale); return new LogicalSize(this.width / scale, this.height / scale); }
    toPhysical() { return this; }
  }
  class LogicalPosition {
    constructor(x, y) { this.type = "Logical"; this.x = x; this.y = y; }
    toPhysical(scale) { scale = scaleOf(scale); return new PhysicalPosition(Math.round(this.x * scale), Math.round(this.y * scale)); }
    toLogical() { return this; }
  }
  class PhysicalPosition {
    constructor(x, y) { this.type = "Physical"; this.x = x; this.y = y; }
    toLogical(scale) { scale = scaleOf(scale); return new LogicalPosition(this.x / scale, this.y / scale); }
    toPhysical() { return this; }
  }
  [LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition].forEach(function (type) {
    Object.freeze(type.prototype);
    Object.freeze(type);
  });

  var dpi = Object.freeze({
    LogicalSize: LogicalSize,
    PhysicalSize: PhysicalSize,
    LogicalPosition: LogicalPosition,
    PhysicalPosition: PhysicalPosition,
  });
  Object.defineProperty(api, "dpi", { value: dpi, enumerable: true, writable: false, configurable: false });
})();

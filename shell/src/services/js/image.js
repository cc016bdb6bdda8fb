// The image section of the global page API: __SHELL__.image. An Image is a
// native image of this document (for menus and tray icons), passed to other
// commands by its resource id; it goes with the document, or sooner by close().
(function () {
  "use strict";
  var api = window.__SHELL__;
  if (typeof api !== "object" || api === null || typeof api.core !== "object") return;
  if (!Object.isExtensible(api) || Object.prototype.hasOwnProperty.call(api, "image")) return;
  var core = api.core;

  function call(command, args, options) {
    return core.callCommand("plugin:image|" + command, args, options);
  }

  // Typed arrays and buffers travel as they are: the raw body of the call.
  function rawBytes(value) {
    if (value instanceof Uint8Array) return value;
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return null;
  }

  function bytesArgument(value, what) {
    var raw = rawBytes(value);
    if (raw) return raw;
    if (Array.isArray(value)) return null;
    throw new TypeError(what + " must be a Uint8Array, an ArrayBuffer or an array of bytes");
  }

  class Image extends core.Resource {
    // Straight (not premultiplied) RGBA, 4 × width × height bytes, rows top to bottom.
    static new(rgba, width, height) {
      var raw;
      try {
        raw = bytesArgument(rgba, "rgba");
      } catch (e) {
        return Promise.reject(e);
      }
      var made = raw
        ? call("new", raw, { headers: { "Image-Width": String(width), "Image-Height": String(height) } })
        : call("new", { rgba: rgba, width: width, height: height });
      return made.then(function (rid) { return new Image(rid); });
    }

    // A PNG, JPEG or ICO file's bytes.
    static fromBytes(bytes) {
      var raw;
      try {
        raw = bytesArgument(bytes, "bytes");
      } catch (e) {
        return Promise.reject(e);
      }
      return call("from_bytes", raw || { bytes: bytes }).then(function (rid) { return new Image(rid); });
    }

    // An absolute path of a PNG, JPEG or ICO file.
    static fromPath(path) {
      return call("from_path", { path: path }).then(function (rid) { return new Image(rid); });
    }

    rgba() {
      return call("rgba", { rid: this.rid }).then(function (bytes) { return new Uint8Array(bytes); });
    }

    // {width, height} in pixels.
    size() {
      return call("size", { rid: this.rid });
    }
  }

  var image = Object.freeze({ Image: Image });
  Object.defineProperty(api, "image", { value: image, enumerable: true, writable: false, configurable: false });
})();

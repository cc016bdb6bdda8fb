// The tray section of the global page API: __SHELL__.tray. An icon belongs to
// the document that made it: it leaves the desktop when the document goes.
(function () {
  "use strict";
  var api = window.__SHELL__;
  if (typeof api !== "object" || api === null || typeof api.core !== "object") return;
  if (!Object.isExtensible(api) || Object.prototype.hasOwnProperty.call(api, "tray")) return;
  var internals = window.__SHELL_INTERNALS__;
  var Resource = api.core.Resource;

  function call(command, args) {
    return internals.callCommand("plugin:tray|" + command, args || {});
  }

  // An image resource goes as its id, bytes as an array of numbers, a path as text.
  function imageArgument(icon) {
    if (icon === undefined || icon === null) return null;
    if (icon instanceof ArrayBuffer) return Array.from(new Uint8Array(icon));
    if (ArrayBuffer.isView(icon)) return Array.from(new Uint8Array(icon.buffer, icon.byteOffset, icon.byteLength));
    return icon;
  }

  class TrayIcon extends Resource {
    constructor(rid, id) {
      super(rid);
      Object.defineProperty(this, "id", { value: id, enumerable: true });
    }

    // options: {id, icon, menu, tooltip, title, visible, showMenuOnLeftClick,
    // tempDirPath, iconAsTemplate, action}; action(event) hears the icon's events.
    static new(options) {
      var given = options || {};
      var sent = {};
      Object.keys(given).forEach(function (key) {
        if (key !== "action") sent[key] = given[key];
      });
      if ("icon" in sent) sent.icon = imageArgument(sent.icon);
      var handler = null;
      if (typeof given.action === "function") {
        var action = given.action;
        handler = internals.registerCallback(function (delivery) { action(delivery.message); }, false);
      }
      return call("new", { options: sent, handler: handler }).then(
        function (made) { return new TrayIcon(made[0], made[1]); },
        function (error) {
          if (handler !== null) internals.unregisterCallback(handler);
          throw error;
        },
      );
    }

    // This document's icon of that id, or null.
    static getById(id) {
      return call("get_by_id", { id: id }).then(function (rid) { return rid === null ? null : new TrayIcon(rid, id); });
    }

    static removeById(id) {
      return call("remove_by_id", { id: id }).then(function () {});
    }

    #set(command, args) {
      args.rid = this.rid;
      return call(command, args).then(function () {});
    }

    setIcon(icon) { return this.#set("set_icon", { icon: imageArgument(icon) }); }
    setMenu(menu) { return this.#set("set_menu", { menu: menu === undefined ? null : menu }); }
    setTooltip(tooltip) { return this.#set("set_tooltip", { tooltip: tooltip === undefined ? null : tooltip }); }
    setTitle(title) { return this.#set("set_title", { title: title === undefined ? null : title }); }
    setVisible(visible) { return this.#set("set_visible", { visible: visible }); }
    setTempDirPath(path) { return this.#set("set_temp_dir_path", { path: path === undefined ? null : path }); }
    setIconAsTemplate(asTemplate) { return this.#set("set_icon_as_template", { asTemplate: asTemplate }); }
    setShowMenuOnLeftClick(onLeft) { return this.#set("set_show_menu_on_left_click", { onLeft: onLeft }); }
  }
  Object.freeze(TrayIcon.prototype);
  Object.freeze(TrayIcon);

  Object.defineProperty(api, "tray", {
    value: Object.freeze({ TrayIcon: TrayIcon }),
    enumerable: true,
    writable: false,
    configurable: false,
  });
})();

// The menu section of the global page API: __SHELL__.menu. Menus and their
// items are resources of this document: they go with it (and leave the
// windows they were set on), and close() lets go of one sooner. Needs the
// core and app sections. Every method answers with a promise.
(function () {
  "use strict";
  var api = window.__SHELL__;
  if (typeof api !== "object" || api === null || typeof api.core !== "object" || typeof api.app !== "object") return;
  if (!Object.isExtensible(api) || Object.prototype.hasOwnProperty.call(api, "menu")) return;
  var internals = window.__SHELL_INTERNALS__;
  var core = api.core;

  function call(command, args) {
    return internals.callCommand("plugin:menu|" + command, args || {});
  }

  var kinds = Object.create(null);  // kind -> class, filled below

  // [rid, id, kind] as an instance of its kind's class.
  function instance(handle) {
    if (handle === null || handle === undefined) return null;
    var Kind = kinds[handle[2]];
    return new Kind(handle[0], handle[1]);
  }

  // What an option object stands for when it does not name its kind.
  function kindOf(options) {
    if (typeof options.kind === "string") return options.kind;
    if ("items" in options) return "submenu";
    if ("predefined" in options) return "predefined";
    if ("checked" in options) return "check";
    if ("icon" in options) return "icon";
    return "item";
  }

  // An image as the native side takes it: a resource's id, bytes as numbers, or a path.
  function imageOf(icon) {
    if (icon instanceof ArrayBuffer) return Array.from(new Uint8Array(icon));
    if (ArrayBuffer.isView(icon)) return Array.from(new Uint8Array(icon.buffer, icon.byteOffset, icon.byteLength));
    return icon;
  }

  function itemsOf(items) {
    if (!Array.isArray(items)) return itemOf(items);
    return items.map(itemOf);
  }

  function itemOf(item) {
    if (item instanceof MenuItemBase) return item.rid;
    if (item === null || typeof item !== "object") return item;  // the native side says what is wrong
    var kind = kindOf(item);
    var options = nativeOptions(item);
    options.kind = kind;
    return options;
  }

  // The page's options as the native side reads them: `action` becomes a
  // channel that hands it the chosen item's id.
  function nativeOptions(options) {
    var out = {};
    ["id", "text", "enabled", "checked", "accelerator", "predefined"].forEach(function (key) {
      if (options[key] !== undefined) out[key] = options[key];
    });
    if (options.icon !== undefined) out.icon = imageOf(options.icon);
    if (options.items !== undefined) out.items = itemsOf(options.items);
    if (typeof options.action === "function") {
      var action = options.action;
      out.handler = new core.Channel(function (message) { action(message.id); });
    }
    return out;
  }

  function create(Kind, kind, options) {
    var given = options || {};
    return call("new", { kind: kind, options: nativeOptions(given) }).then(function (made) {
      return new Kind(made[0], made[1]);
    });
  }

  function windowLabel(window) {
    if (window === undefined || window === null) return undefined;
    return typeof window === "string" ? window : window.label;
  }

  // Whole physical pixels of the window's client area.
  function physical(at) {
    if (at === undefined || at === null) return undefined;
    var p = at.type === "Logical" && typeof at.toPhysical === "function" ? at.toPhysical(window.devicePixelRatio) : at;
    return { x: Math.round(p.x), y: Math.round(p.y) };
  }

  class MenuItemBase extends core.Resource {
    #id;
    #kind;
    constructor(rid, id, kind) {
      super(rid);
      this.#id = id;
      this.#kind = kind;
    }
    get id() { return this.#id; }
    get kind() { return this.#kind; }
  }

  // Methods shared by several kinds, put on their prototypes below.
  var textual = {
    text: function () { return call("text", { rid: this.rid }); },
    setText: function (text) { return call("set_text", { rid: this.rid, text: text }).then(function () {}); },
    isEnabled: function () { return call("is_enabled", { rid: this.rid }); },
    setEnabled: function (enabled) { return call("set_enabled", { rid: this.rid, enabled: enabled }).then(function () {}); },
  };
  var accelerated = {
    // A chord such as "CmdOrCtrl+Shift+K"; null takes it away.
    setAccelerator: function (accelerator) {
      return call("set_accelerator", { rid: this.rid, accelerator: accelerator === undefined ? null : accelerator })
        .then(function () {});
    },
  };
  var checkable = {
    isChecked: function () { return call("is_checked", { rid: this.rid }); },
    setChecked: function (checked) { return call("set_checked", { rid: this.rid, checked: checked }).then(function () {}); },
  };
  var pictured = {
    // An image resource, an image file's bytes or its path; null takes it away.
    setIcon: function (icon) {
      return call("set_icon", { rid: this.rid, icon: icon === undefined || icon === null ? null : imageOf(icon) })
        .then(function () {});
    },
  };
  var holding = {
    append: function (items) { return call("append", { rid: this.rid, items: itemsOf(items) }).then(function () {}); },
    prepend: function (items) { return call("prepend", { rid: this.rid, items: itemsOf(items) }).then(function () {}); },
    insert: function (items, position) {
      return call("insert", { rid: this.rid, items: itemsOf(items), position: position }).then(function () {});
    },
    remove: function (item) { return call("remove", { rid: this.rid, item: item.rid }).then(function () {}); },
    removeAt: function (position) { return call("remove_at", { rid: this.rid, position: position }).then(instance); },
    items: function () { return call("items", { rid: this.rid }).then(function (all) { return all.map(instance); }); },
    get: function (id) { return call("get", { rid: this.rid, id: id }).then(instance); },
    // Resolves once the menu has closed, chosen or not.
    popup: function (at, window) {
      return call("popup", { rid: this.rid, at: physical(at), window: windowLabel(window) }).then(function () {});
    },
    // The window's menu; resolves to the menu it had, when this document set it.
    setAsWindowMenu: function (window) {
      return call("set_as_window_menu", { rid: this.rid, window: windowLabel(window) }).then(instance);
    },
    // Every window's menu but those with their own, later windows too.
    setAsAppMenu: function () { return call("set_as_app_menu", { rid: this.rid }).then(instance); },
  };
  var macOnly = {
    // The Window and Help menus of macOS's application menu: nothing elsewhere.
    setAsWindowsMenuForNSApp: function () { return call("set_as_windows_menu_for_nsapp", { rid: this.rid }).then(function () {}); },
    setAsHelpMenuForNSApp: function () { return call("set_as_help_menu_for_nsapp", { rid: this.rid }).then(function () {}); },
  };

  class Menu extends MenuItemBase {
    constructor(rid, id) { super(rid, id, "menu"); }
    static new(options) { return create(Menu, "menu", options); }
    // The program's default window menu: its name (About, Quit), Edit and Window.
    static default() {
      return call("create_default").then(function (made) { return new Menu(made[0], made[1]); });
    }
  }
  class Submenu extends MenuItemBase {
    constructor(rid, id) { super(rid, id, "submenu"); }
    static new(options) { return create(Submenu, "submenu", options); }
  }
  class MenuItem extends MenuItemBase {
    constructor(rid, id) { super(rid, id, "item"); }
    static new(options) { return create(MenuItem, "item", options); }
  }
  class CheckMenuItem extends MenuItemBase {
    constructor(rid, id) { super(rid, id, "check"); }
    static new(options) { return create(CheckMenuItem, "check", options); }
  }
  class IconMenuItem extends MenuItemBase {
    constructor(rid, id) { super(rid, id, "icon"); }
    static new(options) { return create(IconMenuItem, "icon", options); }
  }
  // options.predefined names the action (copy, cut, paste, select_all, undo,
  // redo, minimize, maximize, fullscreen, close_window, quit, about, separator).
  class PredefinedMenuItem extends MenuItemBase {
    constructor(rid, id) { super(rid, id, "predefined"); }
    static new(options) { return create(PredefinedMenuItem, "predefined", options); }
  }
  // A separator of its own kind, as an item of a menu.
  class SeparatorMenuItem extends MenuItemBase {
    constructor(rid, id) { super(rid, id, "separator"); }
    static new(options) { return create(SeparatorMenuItem, "separator", options); }
  }

  function mix(target, methods) {
    Object.keys(methods).forEach(function (name) {
      Object.defineProperty(target.prototype, name, { value: methods[name] });
    });
  }
  mix(Menu, holding);
  mix(Submenu, holding);
  mix(Submenu, textual);
  mix(Submenu, macOnly);
  [MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem].forEach(function (Kind) { mix(Kind, textual); });
  [MenuItem, CheckMenuItem, IconMenuItem].forEach(function (Kind) { mix(Kind, accelerated); });
  mix(CheckMenuItem, checkable);
  mix(IconMenuItem, pictured);

  kinds.menu = Menu;
  kinds.submenu = Submenu;
  kinds.item = MenuItem;
  kinds.check = CheckMenuItem;
  kinds.icon = IconMenuItem;
  kinds.predefined = PredefinedMenuItem;
  kinds.separator = SeparatorMenuItem;
  [MenuItemBase, Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem, SeparatorMenuItem].forEach(
    function (Kind) {
      Object.freeze(Kind.prototype);
      Object.freeze(Kind);
    });

  var section = Object.freeze({
    Menu: Menu,
    Submenu: Submenu,
    MenuItem: MenuItem,
    CheckMenuItem: CheckMenuItem,
    IconMenuItem: IconMenuItem,
    PredefinedMenuItem: PredefinedMenuItem,
    SeparatorMenuItem: SeparatorMenuItem,
    // A predefined About item was chosen: {name, version} of the program.
    onAbout: function (handler) { return api.app.listen("app:about", handler); },
  });
  Object.defineProperty(api, "menu", { value: section, enumerable: true, writable: false, configurable: false });
})();

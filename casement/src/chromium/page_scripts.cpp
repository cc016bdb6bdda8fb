#include "chromium/page_scripts.hpp"

#include <fmt/format.h>

namespace casement::chromium {

namespace {

// A chord as the page script names it: the modifiers held (C Ctrl, S Shift,
// A Alt) and the key's code, which is what the engine's shortcuts match, on
// any keyboard layout.
std::string chord_name(const BrowserChord& chord) {
    return fmt::format("{}{}{}{}", chord.ctrl ? "C" : "", chord.shift ? "S" : "", chord.alt ? "A" : "",
                       chord.key_code);
}

}  // namespace

std::span<const BrowserChord> browser_chords() {
    // Each opens a window, a page or a dialog of a browser, which the
    // program's window is not: the engine handles them only when the page
    // has not cancelled them. Reload, back and forward, find and print are
    // the page's own and stay.
    static constexpr BrowserChord chords[] = {
        {"Ctrl+N", 'N', true, false, false, "a new browser window"},
        {"Ctrl+Shift+N", 'N', true, true, false, "an incognito browser window"},
        {"Ctrl+T", 'T', true, false, false, "a new tab, in a new browser window"},
        {"Ctrl+Shift+T", 'T', true, true, false, "the last closed tab again, or a new tab"},
        {"Ctrl+H", 'H', true, false, false, "the history page"},
        {"Ctrl+J", 'J', true, false, false, "the downloads page"},
        {"Ctrl+U", 'U', true, false, false, "the page's source (view-source:)"},
        {"Ctrl+Shift+O", 'O', true, true, false, "the bookmarks manager"},
        {"Ctrl+Shift+Delete", 46, true, true, false, "the clear-browsing-data settings"},
        {"Shift+Esc", 27, false, true, false, "the engine's task manager"},
        {"Ctrl+S", 'S', true, false, false, "a save-page dialog"},
        {"Ctrl+O", 'O', true, false, false, "an open-file dialog"},
        {"Ctrl+D", 'D', true, false, false, "a bookmark for the page"},
        {"Ctrl+Shift+D", 'D', true, true, false, "bookmarks for every tab"},
        {"Ctrl+Shift+B", 'B', true, true, false, "the bookmarks bar"},
        {"Alt+Home", 36, false, false, true, "the browser's home page"},
        {"F1", 112, false, false, false, "the engine's help, in a new browser window"},
        {"Ctrl+Shift+M", 'M', true, true, false, "the profile menu"},
        {"Ctrl+Shift+A", 'A', true, true, false, "the tab search"},
        {"Alt+Shift+I", 'I', false, true, true, "the feedback form"},
    };
    return chords;
}

std::string host_channel_script() {
    // The engine installs the binding as a global; it is taken into the
    // closure and removed, so pages only see the frozen object.
    return casement::host_channel_script(fmt::format(R"js(  const send = globalThis.{0};
  if (typeof send !== "function") return;
  delete globalThis.{0};)js",
                                                     host_binding_name));
}

std::string badge_script() {
    // The binding is taken into the closure and removed, as the host channel's is.
    return casement::badge_script(fmt::format(R"js(  const report = globalThis.{0};
  if (typeof report !== "function") return;
  delete globalThis.{0};)js",
                                              badge_binding_name));
}

std::string drop_script() {
    return fmt::format(R"js((() => {{
  const report = globalThis.{0};
  if (typeof report !== "function" || window !== window.top) return;
  delete globalThis.{0};
  const hasFiles = (e) => !!e.dataTransfer && Array.from(e.dataTransfer.types || []).includes("Files");
  const send = (type, e, count) =>
    report(JSON.stringify({{ type, x: Math.round(e.clientX * devicePixelRatio), y: Math.round(e.clientY * devicePixelRatio), count }}));
  let lastOver = -Infinity;
  const take = (e) => {{ e.stopImmediatePropagation(); e.preventDefault(); }};
  addEventListener("dragenter", (e) => {{ if (!hasFiles(e)) return; take(e); send("enter", e, 0); }}, {{ capture: true }});
  addEventListener("dragover", (e) => {{
    if (!hasFiles(e)) return;
    take(e);
    e.dataTransfer.dropEffect = "copy";
    // At most twenty a second: the engine sends one for every pointer move.
    const now = performance.now();
    if (now - lastOver >= 50) {{ lastOver = now; send("over", e, 0); }}
  }}, {{ capture: true }});
  addEventListener("dragleave", (e) => {{ if (!hasFiles(e)) return; take(e); if (e.relatedTarget === null) send("leave", e, 0); }}, {{ capture: true }});
  addEventListener("drop", (e) => {{
    if (!hasFiles(e)) return;
    take(e);
    globalThis.__casementDropped = Array.from(e.dataTransfer.files).slice(0, {1});
    send("drop", e, globalThis.__casementDropped.length);
  }}, {{ capture: true }});
}})();
)js",
                       drop_binding_name, max_dropped_files);
}

std::string engine_settings_script(const EngineOptions& engine) {
    std::string body;
    if (!engine.zoom_hotkeys_enabled) {
        // Chromium lets a page cancel its zoom shortcuts, and Ctrl+wheel is how
        // touchpad pinches arrive; window listeners must be non-passive to cancel wheels.
        body += R"js(
  addEventListener("wheel", (e) => { if (e.ctrlKey) e.preventDefault(); }, { capture: true, passive: false });
  addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && ["+", "=", "-", "_", "0"].includes(e.key)) e.preventDefault();
  }, { capture: true });
)js";
    }
    if (!engine.drop_to_page && !engine.drop_to_shell) {
        // File drops are refused before any page listener sees them; the
        // engine then neither hands them to the page nor opens the file.
        body += R"js(
  const hasFiles = (e) => !!e.dataTransfer && Array.from(e.dataTransfer.types || []).includes("Files");
  for (const type of ["dragenter", "dragover", "dragleave", "drop"]) {
    addEventListener(type, (e) => {
      if (!hasFiles(e)) return;
      e.stopImmediatePropagation();
      e.preventDefault();
      if (type === "dragover") e.dataTransfer.dropEffect = "none";
    }, { capture: true });
  }
)js";
    }
    if (!engine.devtools_enabled) {
        body += R"js(
  addEventListener("keydown", (e) => {
    const k = (e.key || "").toUpperCase();
    if (k === "F12" || ((e.ctrlKey || e.metaKey) && e.shiftKey && ["I", "J", "C"].includes(k))) e.preventDefault();
  }, { capture: true });
)js";
    }
    if (!engine.browser_windows_enabled) {
        // A table without a prototype: the page cannot change what `in` finds.
        std::string names;
        for (const auto& chord : browser_chords())
            names += fmt::format("{}\"{}\": 1", names.empty() ? "" : ", ", chord_name(chord));
        body += fmt::format(R"js(
  const browserChords = {{ __proto__: null, {} }};
  addEventListener("keydown", (e) => {{
    const chord = (e.ctrlKey ? "C" : "") + (e.shiftKey ? "S" : "") + (e.altKey ? "A" : "") + e.keyCode;
    if (!e.metaKey && chord in browserChords) e.preventDefault();
  }}, {{ capture: true }});
)js",
                            names);
    }
    if (!engine.browser_windows_enabled) {
        // window.open without window features would open a tabbed browser
        // window; asked for as a popup, it opens a bare one, which becomes
        // one of the program's windows.
        body += R"js(
  const open = window.open;
  const asPopup = (features) => {
    const text = features === undefined || features === null ? "" : String(features);
    return /(^|[\s,])popup\s*(=|[\s,]|$)/i.test(text) ? text : (text.trim() === "" ? "popup" : text + ",popup");
  };
  const openAsPopup = { open(url, target, features) { return Reflect.apply(open, this, [url, target, asPopup(features)]); } }.open;
  Object.defineProperty(window, "open", { value: openAsPopup, writable: true, configurable: true, enumerable: true });
)js";
    }
    if (body.empty()) return {};
    return "(() => {" + body + "})();\n";
}

}  // namespace casement::chromium

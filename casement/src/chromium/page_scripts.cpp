#include "chromium/page_scripts.hpp"

#include <fmt/format.h>

namespace casement::chromium {

std::string host_channel_script() {
    // The engine installs the binding as a global; it is taken into the
    // closure and removed, so pages only see the frozen object.
    return casement::host_channel_script(fmt::format(R"js(  const send = globalThis.{0};
  if (typeof send !== "function") return;
  delete globalThis.{0};)js",
                                                     host_binding_name));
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
    if (!engine.drop_to_page) {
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
    if (body.empty()) return {};
    return "(() => {" + body + "})();\n";
}

}  // namespace casement::chromium

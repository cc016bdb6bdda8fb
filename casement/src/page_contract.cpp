#include "page_contract.hpp"

namespace casement {

std::string host_channel_script(std::string_view take_send) {
    std::string script = "(() => {\n";
    script.append(take_send);
    // Taken now: a page may replace the globals later, and what is posted
    // can carry secrets that no page function may see.
    script.append(R"js(
  const toText = String;
  const host = Object.freeze({
    postMessage(message) { send(typeof message === "string" ? message : toText(message)); }
  });
  Object.defineProperty(globalThis, "__CASEMENT_HOST__", { value: host, writable: false, configurable: false, enumerable: false });
})();
)js");
    return script;
}

std::string wrap_for_frames(const InitScript& script) {
    if (script.frames == ScriptFrames::all_frames) return script.source;
    std::string wrapped = "if (window === window.top) {\n";
    wrapped.append(script.source).append("\n}\n");
    return wrapped;
}

}  // namespace casement

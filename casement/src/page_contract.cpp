/*
 * Assembles the script text put into pages. The engine's fragment goes in at the head of an
 * immediately called function, so the `send` or `report` it declares is in scope for the shared
 * code after it without becoming a page global, and a bare `return` in it skips the rest.
 */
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

std::string badge_script(std::string_view take_report) {
    std::string script = "(() => {\n";
    script.append(take_report);
    // The caller gets the original promise itself. The report hangs on a side branch, whose empty
    // rejection handler keeps a refused badge from raising a second unhandled rejection there.
    // setAppBadge(3.7) reports "3", and setAppBadge() reports "mark".
    script.append(R"js(
  if (window !== window.top) return;
  const proto = Navigator.prototype;
  const set = proto.setAppBadge, clear = proto.clearAppBadge;
  if (typeof set !== "function" || typeof clear !== "function") return;
  // Taken now: the page may replace them later.
  const apply = Reflect.apply, then = Promise.prototype.then, toNumber = Number, trunc = Math.trunc, toText = String;
  const wrapped = (original, describe) => ({
    [original.name](...args) {
      const result = apply(original, this, args);
      apply(then, result, [() => report(describe(args)), () => {}]);
      return result;
    },
  })[original.name];
  const define = (name, value) =>
    Object.defineProperty(proto, name, { value, writable: true, configurable: true, enumerable: true });
  define("setAppBadge", wrapped(set, (args) => args[0] === undefined ? "mark" : toText(trunc(toNumber(args[0])))));
  define("clearAppBadge", wrapped(clear, () => "0"));
})();
)js");
    return script;
}

std::string wrap_for_frames(const InitScript& script) {
    if (script.frames == ScriptFrames::all_frames) return script.source;
    std::string wrapped = "if (window === window.top) {\n";
    // The newline before the brace matters: a source ending in a // comment would otherwise
    // swallow it.
    wrapped.append(script.source).append("\n}\n");
    return wrapped;
}

}  // namespace casement

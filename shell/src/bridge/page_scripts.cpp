/*
 * Builds the scripts that set up the bridge in a page by filling placeholders in the embedded
 * sources. Values pass through js_string before fill inserts them, and bridge_page_scripts gathers
 * the results in a fixed order for the main frame.
 */
#include "bridge/page_scripts.hpp"

#include "bridge/wire.hpp"
#include "bridge/embedded_js.hpp"

#include <nlohmann/json.hpp>

namespace quorvanta::bridge {

namespace {

std::string fill(std::string_view source, std::string_view placeholder, std::string_view value) {
    std::string out(source);
    // The search resumes after the inserted value, so a value containing the placeholder is not
    // expanded again. Replacing X by XX in "a X b X" changes position 2, resumes at 4 and finds
    // the next X at 7.
    for (auto at = out.find(placeholder); at != std::string::npos; at = out.find(placeholder, at + value.size()))
        out.replace(at, placeholder.size(), value);
    return out;
}

// The JSON form brings its own quotes and escapes, so a placeholder is replaced by a complete
// JavaScript string literal.
std::string js_string(std::string_view text) { return dump_lossy(nlohmann::json(std::string(text))); }

std::string_view protocol(bool https) { return https ? "https" : "http"; }

}  // namespace

std::string bootstrap_script() { return std::string(js::bootstrap); }

std::string invocation_script(const CallToken& token, bool use_https_scheme) {
    std::string ipc_base = std::string(protocol(use_https_scheme)) + "://ipc.localhost/";
    return fill(fill(js::invoke, "__BRIDGE_IPC_BASE__", js_string(ipc_base)), "__BRIDGE_CALL_TOKEN__",
                js_string(token.text_for_invocation_script()));
}

std::string metadata_script(std::string_view window_label, std::string_view webview_label) {
    return fill(fill(js::metadata, "__BRIDGE_WINDOW_LABEL__", js_string(window_label)), "__BRIDGE_WEBVIEW_LABEL__",
                js_string(webview_label));
}

std::string core_script(bool use_https_scheme, bool freeze_prototype) {
    std::string out;
    // Comes first so that the prototype is already frozen when the parts below run.
    if (freeze_prototype) out += "Object.freeze(Object.prototype);\n";
    out += js::pattern;
    out += '\n';
    out += fill(js::core, "__BRIDGE_URL_PROTOCOL__", js_string(protocol(use_https_scheme)));
    out += '\n';
    out += js::event;
    return out;
}

// The invocation script contains the call token, so limiting it to the main frame keeps it out of
// subframes.
std::vector<casement::InitScript> bridge_page_scripts(const CallToken& token, const PageScriptOptions& options) {
    using casement::ScriptFrames;
    return {
        {bootstrap_script(), ScriptFrames::main_frame_only},
        {invocation_script(token, options.use_https_scheme), ScriptFrames::main_frame_only},
        {metadata_script(options.window_label, options.webview_label), ScriptFrames::main_frame_only},
        {core_script(options.use_https_scheme, options.freeze_prototype), ScriptFrames::main_frame_only},
    };
}

}  // namespace quorvanta::bridge

#include "bridge/attach.hpp"

#include "bridge/message_handler.hpp"
#include "bridge/page_scripts.hpp"

namespace quorvanta::bridge {

void attach_bridge(casement::WebViewSetup& setup, std::shared_ptr<const Bridge> bridge,
                   const BridgeAttachOptions& options) {
    PageScriptOptions page{options.window_label, setup.label, options.use_https_scheme, options.freeze_prototype};
    for (auto& script : bridge_page_scripts(bridge->token(), page)) setup.init_scripts.push_back(std::move(script));
    for (const auto& source : options.global_api_scripts)
        setup.init_scripts.push_back({source, casement::ScriptFrames::main_frame_only});
    for (auto& script : bridge->service_init_scripts()) setup.init_scripts.push_back(std::move(script));

    setup.schemes["ipc"] = make_ipc_handler(bridge);
    setup.on_message = make_message_handler(std::move(bridge));
}

}  // namespace quorvanta::bridge

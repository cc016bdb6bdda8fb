#pragma once
// Gives one web view the page bridge: its scripts, the "ipc" scheme and the
// host message handler.
#include "bridge/bridge.hpp"
#include "bridge/ipc_handler.hpp"

#include <casement/webview.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quorvanta::bridge {

struct BridgeAttachOptions {
    std::string window_label;
    bool use_https_scheme = false;
    bool freeze_prototype = false;
    // The global page API scripts of the context (script 5), in order.
    std::vector<std::string> global_api_scripts;
};

// Adds scripts 1 to 6, the "ipc" scheme and the message handler to setup
// (whose label is the web view's).
void attach_bridge(casement::WebViewSetup& setup, std::shared_ptr<const Bridge> bridge,
                   const BridgeAttachOptions& options);

}  // namespace quorvanta::bridge

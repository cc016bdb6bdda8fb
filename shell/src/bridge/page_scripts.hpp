#pragma once
// The bridge's own page scripts (1 to 4), filled in for one web view.
#include "bridge/call_token.hpp"

#include <casement/webview.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::bridge {

struct PageScriptOptions {
    std::string window_label;
    std::string webview_label;
    bool use_https_scheme = false;  // scheme URLs as https://<name>.localhost/
    bool freeze_prototype = false;  // Object.freeze(Object.prototype) before the core
};

std::string bootstrap_script();
// The token is rendered as a string constant inside the script's closure.
std::string invocation_script(const CallToken& token, bool use_https_scheme);
std::string metadata_script(std::string_view window_label, std::string_view webview_label);
std::string core_script(bool use_https_scheme, bool freeze_prototype);

// Scripts 1 to 4, main frame only.
std::vector<casement::InitScript> bridge_page_scripts(const CallToken& token, const PageScriptOptions& options);

}  // namespace quorvanta::bridge

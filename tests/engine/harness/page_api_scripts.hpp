#pragma once
// The page API scripts as the program embeds them with the global API switch on.
#include <string_view>

namespace quorvanta::testing {

extern const std::string_view bridge_global_api_js;  // window.__SHELL__.core
extern const std::string_view opener_global_api_js;  // window.__SHELL__.opener

}  // namespace quorvanta::testing

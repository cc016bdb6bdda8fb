#pragma once
// The opener's page API script as the program embeds it with the global API switch on.
#include <string_view>

namespace quorvanta::testing {

extern const std::string_view opener_global_api_js;  // window.__SHELL__.opener

}  // namespace quorvanta::testing

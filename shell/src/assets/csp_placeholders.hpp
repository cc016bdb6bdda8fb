#pragma once
// Tokens the build writes into the nonce attributes of script and style
// elements when a content security policy is configured; the local origin
// replaces each occurrence with a fresh nonce per response.
#include <string_view>

namespace quorvanta::assets {

inline constexpr std::string_view script_nonce_placeholder = "__QUORVANTA_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__QUORVANTA_STYLE_NONCE__";

}  // namespace quorvanta::assets

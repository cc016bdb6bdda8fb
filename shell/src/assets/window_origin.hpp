#pragma once
// The origin a web view's local-origin replies allow: that of its start address.
#include <string>
#include <string_view>

namespace quorvanta::assets {

// "null" for data: and host-less addresses; the http(s)://<scheme>.localhost
// form for the shell's private schemes; otherwise scheme://host[:port], with
// the port only when it is not the scheme's default.
std::string window_origin(std::string_view start_address, bool use_https_scheme);

}  // namespace quorvanta::assets

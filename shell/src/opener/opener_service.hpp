#pragma once
// The opener service: open_url, open_path and reveal_item_in_dir, addressed as
// "plugin:opener|<command>", plus the link interception script.
#include "bridge/service.hpp"

#include <memory>

namespace quorvanta::opener {

// With intercept_links, every page and frame gets the script that turns
// qualifying link clicks into open_url calls.
std::unique_ptr<bridge::Service> make_opener_service(bool intercept_links);

}  // namespace quorvanta::opener

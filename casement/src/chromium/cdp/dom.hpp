#pragma once
// The protocol's DOM domain: what the engine knows of a page's objects.
#include "chromium/cdp/call.hpp"

#include <string>
#include <string_view>

namespace casement::chromium::cdp::dom {

// The absolute path of the file a page's File object (by its object id) was made from.
void get_file_info(DevToolsConnection& connection, std::string_view session, std::string_view object_id,
                   std::function<void(Result<std::string>)> done);

}  // namespace casement::chromium::cdp::dom

#pragma once
// The protocol's Storage domain: what a profile holds for an origin.
#include "chromium/cdp/call.hpp"

#include <string_view>

namespace casement::chromium::cdp::storage {

// storage_types: the protocol's comma-separated list, e.g. "service_workers".
void clear_data_for_origin(DevToolsConnection& connection, std::string_view session, std::string_view origin,
                           std::string_view storage_types, Done done = nullptr);

}  // namespace casement::chromium::cdp::storage

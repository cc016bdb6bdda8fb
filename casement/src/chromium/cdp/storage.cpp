/*
 * Asks the engine to clear the given kinds of stored data for one origin; the list of kinds is
 * passed on as it stands.
 */
#include "chromium/cdp/storage.hpp"

namespace casement::chromium::cdp::storage {

void clear_data_for_origin(DevToolsConnection& connection, std::string_view session, std::string_view origin,
                           std::string_view storage_types, Done done) {
    connection.call("Storage.clearDataForOrigin", {{"origin", origin}, {"storageTypes", storage_types}}, session,
                    outcome_only(std::move(done)));
}

}  // namespace casement::chromium::cdp::storage

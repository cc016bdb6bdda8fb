/*
 * Asks the engine which file lies behind a page's File object and hands back its path or an error.
 */
#include "chromium/cdp/dom.hpp"

#include "chromium/cdp/fields.hpp"

namespace casement::chromium::cdp::dom {

void get_file_info(DevToolsConnection& connection, std::string_view session, std::string_view object_id,
                   std::function<void(Result<std::string>)> done) {
    connection.call("DOM.getFileInfo", {{"objectId", object_id}}, session,
                    reading(std::move(done), [](const Json& reply) -> Result<std::string> {
                        auto path = string_field(reply, "path");
                        // A reply that names no path, or an empty one, reaches done as an error
                        // just as a failed call does, so a path handed on is never empty.
                        if (!path || path->empty()) return fail("the engine names no file");
                        return *path;
                    }));
}

}  // namespace casement::chromium::cdp::dom

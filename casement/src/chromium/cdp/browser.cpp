/*
 * Sends the Browser domain's commands, each as one call on the session it is given, and turns the
 * reply into what the caller's callback takes. The window id that get_window_for_target reads is
 * the one set_window_bounds addresses. Errors of a call come through the same callback as its
 * result, and a call made without a callback gets no reply handler.
 */
#include "chromium/cdp/browser.hpp"

#include "chromium/cdp/fields.hpp"

namespace casement::chromium::cdp::browser {

void get_window_for_target(DevToolsConnection& connection, std::string_view session, std::string_view target_id,
                           std::function<void(Result<WindowForTarget>)> found) {
    connection.call("Browser.getWindowForTarget", {{"targetId", target_id}}, session,
                    reading(std::move(found), [](const Json& reply) {
                        WindowForTarget window;
                        // A reply without windowId still counts as success, with id 0, and one
                        // without bounds leaves the size at 0 by 0.
                        window.window_id = static_cast<int>(integer_field(reply, "windowId").value_or(0));
                        if (auto* bounds = object_field(reply, "bounds")) {
                            window.width = integer_field(*bounds, "width").value_or(0);
                            window.height = integer_field(*bounds, "height").value_or(0);
                        }
                        return window;
                    }));
}

void set_window_bounds(DevToolsConnection& connection, std::string_view session, int window_id, const Bounds& bounds,
                       Done done) {
    Json fields = Json::object();
    // A width of 800 alone sends {"width":800}; an empty Bounds still makes the call, with an
    // empty object.
    if (bounds.left) fields["left"] = *bounds.left;
    if (bounds.top) fields["top"] = *bounds.top;
    if (bounds.width) fields["width"] = *bounds.width;
    if (bounds.height) fields["height"] = *bounds.height;
    if (bounds.window_state)
        fields["windowState"] = *bounds.window_state == WindowState::fullscreen ? "fullscreen" : "maximized";
    connection.call("Browser.setWindowBounds", {{"windowId", window_id}, {"bounds", std::move(fields)}}, session,
                    outcome_only(std::move(done)));
}

void report_downloads(DevToolsConnection& connection, std::string_view session, Done done) {
    // Both arms of the conditional need a common type, hence the spelled-out empty function when
    // there is no done.
    connection.call("Browser.setDownloadBehavior", {{"behavior", "default"}, {"eventsEnabled", true}}, session,
                    done ? [done](Result<Json> reply) { done(reply ? Result<void>{} : std::unexpected(reply.error())); }
                         : std::function<void(Result<Json>)>(nullptr));
}

void close(DevToolsConnection& connection, std::string_view session) {
    connection.call("Browser.close", Json::object(), session);
}

}  // namespace casement::chromium::cdp::browser

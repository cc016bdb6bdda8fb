/*
 * Answers a page's questions about the program from the shared context, and adds or removes
 * application listeners on the event bus. The questions are answered at once and read no
 * arguments; the listener commands validate theirs and reject with the first error found. Until
 * setup supplies the context, each command is declined.
 */
#include "services/app_service.hpp"

#include "bridge/args.hpp"
#include "context/shell_context.hpp"
#include "services/event_bus.hpp"
#include "services/event_service.hpp"

namespace quorvanta::services {

bool AppService::handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes&) {
    using bridge::Json;
    if (!context_) return false;  // not set up: answer as if the command did not exist
    if (command == "name") {
        call.respond.resolve(Json(context_->product.name));
    } else if (command == "version") {
        call.respond.resolve(Json(context_->product.version.to_string()));
    } else if (command == "identifier") {
        call.respond.resolve(Json(context_->config.identifier));
    } else if (command == "shell_version") {
        call.respond.resolve(Json(QUORVANTA_SHELL_VERSION));
    } else if (command == "supports_multiple_windows") {
        call.respond.resolve(Json(true));  // casement opens any number of windows
    } else if (command == "bundle_type") {
        call.respond.resolve(Json(nullptr));  // the program does not know which package installed it
    } else if (command == "register_listener" || command == "remove_listener") {
        // Both listener commands need a valid event name, though removal then goes by the id
        // alone.
        auto event = bridge::args::required_string(call, command, "event");
        // The comma runs the rejection and then returns true: a refused command still counts as
        // handled.
        if (!event) return call.respond.reject(event.error()), true;
        if (auto valid = check_event_name(*event); !valid) return call.respond.reject(valid.error()), true;
        if (command == "register_listener") {
            auto handler = bridge::args::required_u32(call, command, "handler");
            if (!handler) return call.respond.reject(handler.error()), true;
            // A default target is of kind any, so the listener hears the event whichever window or
            // web view it is emitted to.
            auto id = bus_->listen_for(call, *event, EventTarget{}, *handler);
            if (!id) return call.respond.reject(id.error()), true;
            call.respond.resolve(*id);
        } else {
            auto id = bridge::args::required_u32(call, command, "id");
            if (!id) return call.respond.reject(id.error()), true;
            // An id that is unknown or belongs to another document removes nothing, and the page
            // still gets null.
            bus_->unlisten_for(call, *id);
            call.respond.resolve(nullptr);
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace quorvanta::services

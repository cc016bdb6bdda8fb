#include "services/event_service.hpp"

#include "bridge/args.hpp"
#include "services/window_service.hpp"

#include <fmt/format.h>

namespace quorvanta::services {

namespace args = bridge::args;
using bridge::Json;

WindowEvent window_event(casement::WindowChange change, const casement::WindowFacts& facts) {
    switch (change) {
        case casement::WindowChange::resized: return {"window:resized", size_json(facts.inner.size)};
        case casement::WindowChange::moved: return {"window:moved", position_json(facts.inner.position)};
        case casement::WindowChange::focused: return {"window:focused", true};
        case casement::WindowChange::scale_changed:
            return {"window:scale-changed",
                    Json{{"scaleFactor", facts.scale_factor}, {"size", size_json(facts.inner.size)}}};
        case casement::WindowChange::theme_changed:
            return {"window:theme-changed", facts.theme == casement::WindowTheme::dark ? "dark" : "light"};
        case casement::WindowChange::blurred: break;
    }
    return {"window:blurred", false};
}

WindowEvent drop_event(const casement::FileDrop& drop) {
    static constexpr const char* types[] = {"enter", "over", "drop", "leave"};
    return {"window:drag-drop",
            Json{{"type", types[static_cast<int>(drop.kind)]}, {"paths", drop.paths},
                 {"position", position_json(drop.position)}}};
}

namespace {

const Json* argument(const bridge::CommandCall& call, std::string_view key) {
    const Json* body = call.json();
    if (!body || !body->is_object()) return nullptr;
    auto found = body->find(std::string(key));
    return found == body->end() ? nullptr : &*found;
}

std::expected<EventTarget, std::string> target_argument(const bridge::CommandCall& call, std::string_view command,
                                                        bool required) {
    const Json* value = argument(call, "target");
    if (!value || value->is_null()) {
        if (required) return std::unexpected(args::invalid_args("target", command, fmt::format("command {} missing required key target", command)));
        return EventTarget{};
    }
    auto target = event_target_from_json(*value);
    if (!target) return std::unexpected(args::invalid_args("target", command, target.error()));
    return target;
}

}  // namespace

namespace {

Json payload_argument(const bridge::CommandCall& call) {
    const Json* value = argument(call, "payload");
    return value ? *value : Json(nullptr);
}

}  // namespace

bool EventService::handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes&) {
    if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to") return false;
    auto event = args::required_string(call, command, "event");
    if (!event) return call.respond.reject(event.error()), true;
    if (auto valid = check_event_name(*event); !valid) return call.respond.reject(valid.error()), true;
    if (command == "listen") {
        auto target = target_argument(call, command, false);
        if (!target) return call.respond.reject(target.error()), true;
        auto handler = args::required_u32(call, command, "handler");
        if (!handler) return call.respond.reject(handler.error()), true;
        auto id = bus_->listen_for(call, *event, *target, *handler);
        if (!id) return call.respond.reject(id.error()), true;
        call.respond.resolve(*id);
    } else if (command == "unlisten") {
        auto id = args::required_u32(call, command, "eventId");
        if (!id) return call.respond.reject(id.error()), true;
        bus_->unlisten_for(call, *id);
        call.respond.resolve(nullptr);
    } else {
        const bool to = command == "emit_to";
        auto target = target_argument(call, command, to);
        if (!target) return call.respond.reject(target.error()), true;
        auto sent = bus_->emit(*event, payload_argument(call), to ? &*target : nullptr);
        if (!sent) return call.respond.reject(sent.error()), true;
        call.respond.resolve(nullptr);
    }
    return true;
}

}  // namespace quorvanta::services

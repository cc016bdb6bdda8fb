#pragma once
// The window shell's "event" page service: listen, unlisten, emit and
// emit_to over the shared event bus; and the names and payloads of the
// events the window shell itself emits for a window.
#include "bridge/service.hpp"
#include "services/event_bus.hpp"

#include <casement/live_window.hpp>

#include <memory>

namespace quorvanta::services {

// "window:resized" {width, height}, "window:moved" {x, y}, "window:focused"
// true, "window:blurred" false: physical pixels of the client area;
// "window:scale-changed" {scaleFactor, size: {width, height}} (the client
// area at the new scale); "window:theme-changed" "light" or "dark".
struct WindowEvent {
    std::string name;
    bridge::Json payload;
};
WindowEvent window_event(casement::WindowChange change, const casement::WindowFacts& facts);
// "window:drag-drop" {type: "enter" | "over" | "drop" | "leave", paths, position: {x, y}}.
WindowEvent drop_event(const casement::FileDrop& drop);

class EventService final : public bridge::Service {
public:
    explicit EventService(std::shared_ptr<EventBus> bus) : bus_(std::move(bus)) {}
    std::string_view name() const override { return "event"; }
    bool handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes& scopes) override;

private:
    std::shared_ptr<EventBus> bus_;
};

}  // namespace quorvanta::services

#include "services/window_service.hpp"

#include "bridge/args.hpp"

#include <casement/app.hpp>

#include <fmt/format.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quorvanta::services {

namespace args = bridge::args;
using bridge::Json;
using casement::WindowFacts;

Json position_json(casement::Point point) { return Json{{"x", point.x}, {"y", point.y}}; }

Json size_json(casement::Extent size) { return Json{{"width", size.width}, {"height", size.height}}; }

Json monitor_json(const casement::Monitor& monitor) {
    return Json{{"name", monitor.name ? Json(*monitor.name) : Json(nullptr)},
                {"position", position_json(monitor.area.position)},
                {"size", size_json(monitor.area.size)},
                {"workArea",
                 {{"position", position_json(monitor.work_area.position)}, {"size", size_json(monitor.work_area.size)}}},
                {"scaleFactor", monitor.scale_factor}};
}

namespace {

Json monitor_or_null(const casement::DesktopFacts& desktop, std::optional<std::size_t> index) {
    return index ? monitor_json(desktop.monitors[*index]) : Json(nullptr);
}

// The window a call names by `label`, or the caller's own; null with the
// reply sent when there is none.
std::shared_ptr<casement::WebView> named_window(casement::App& app, bridge::CommandCall& call) {
    auto label = args::optional_string(call, call.command, "label");
    if (!label) {
        call.respond.reject(label.error());
        return nullptr;
    }
    const std::string& wanted = label->value_or(call.window_label);
    for (const auto& view : app.windows())
        if (view->window_label() == wanted) return view;
    call.respond.reject(fmt::format("window not found: {}", wanted));
    return nullptr;
}

// What a command takes of the window's facts.
using FactReader = std::function<Json(const WindowFacts&)>;

const std::map<std::string, FactReader, std::less<>>& fact_readers() {
    static const std::map<std::string, FactReader, std::less<>> readers{
        {"scale_factor", [](const WindowFacts& f) { return Json(f.scale_factor); }},
        {"inner_position", [](const WindowFacts& f) { return position_json(f.inner.position); }},
        {"outer_position", [](const WindowFacts& f) { return position_json(f.outer.position); }},
        {"inner_size", [](const WindowFacts& f) { return size_json(f.inner.size); }},
        {"outer_size", [](const WindowFacts& f) { return size_json(f.outer.size); }},
        {"is_fullscreen", [](const WindowFacts& f) { return Json(f.fullscreen); }},
        {"is_minimized", [](const WindowFacts& f) { return Json(f.minimized); }},
        {"is_maximized", [](const WindowFacts& f) { return Json(f.maximized); }},
        {"is_focused", [](const WindowFacts& f) { return Json(f.focused); }},
        {"is_visible", [](const WindowFacts& f) { return Json(f.visible); }},
        {"is_enabled", [](const WindowFacts& f) { return Json(f.enabled); }},
        {"is_always_on_top", [](const WindowFacts& f) { return Json(f.always_on_top); }},
        {"is_decorated", [](const WindowFacts& f) { return Json(f.decorated); }},
        {"is_resizable", [](const WindowFacts& f) { return Json(f.resizable); }},
        {"is_maximizable", [](const WindowFacts& f) { return Json(f.maximizable); }},
        {"is_minimizable", [](const WindowFacts& f) { return Json(f.minimizable); }},
        {"is_closable", [](const WindowFacts& f) { return Json(f.closable); }},
        {"theme",
         [](const WindowFacts& f) { return Json(f.theme == casement::WindowTheme::dark ? "dark" : "light"); }},
    };
    return readers;
}

void answer_from_facts(casement::WebView& view, std::string_view command, bridge::Responder respond, FactReader read) {
    const casement::WindowQuery what{.scale = command == "scale_factor", .theme = command == "theme"};
    view.read_window(what, [respond, read = std::move(read)](casement::Result<WindowFacts> facts) {
        if (!facts) return respond.reject(facts.error().message);
        respond.resolve(read(*facts));
    });
}

// Monitor commands: the desktop's facts, and for current_monitor the window's.
void answer_from_desktop(casement::App& app, bridge::Responder respond,
                         std::function<Json(const casement::DesktopFacts&)> read) {
    app.read_desktop([respond, read = std::move(read)](casement::Result<casement::DesktopFacts> desktop) {
        if (!desktop) return respond.reject(desktop.error().message);
        respond.resolve(read(*desktop));
    });
}

}  // namespace

bool WindowService::handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes&) {
    if (!app_) return false;  // not set up: answer as if the command did not exist
    auto& app = *app_;
    if (command == "get_all_windows") {
        Json labels = Json::array();
        for (const auto& view : app.windows()) labels.push_back(view->window_label());
        call.respond.resolve(labels);
    } else if (command == "activity_name" || command == "scene_identifier") {
        call.respond.resolve(nullptr);  // no such thing on a desktop
    } else if (command == "primary_monitor") {
        answer_from_desktop(app, call.respond, [](const auto& desktop) {
            return monitor_or_null(desktop, desktop.monitors.empty() ? std::nullopt : std::optional<std::size_t>(0));
        });
    } else if (command == "available_monitors") {
        answer_from_desktop(app, call.respond, [](const auto& desktop) {
            Json all = Json::array();
            for (const auto& monitor : desktop.monitors) all.push_back(monitor_json(monitor));
            return all;
        });
    } else if (command == "cursor_position") {
        answer_from_desktop(app, call.respond, [](const auto& desktop) { return position_json(desktop.cursor); });
    } else if (command == "monitor_from_point") {
        auto x = args::required_i32(call, command, "x");
        if (!x) return call.respond.reject(x.error()), true;
        auto y = args::required_i32(call, command, "y");
        if (!y) return call.respond.reject(y.error()), true;
        answer_from_desktop(app, call.respond, [point = casement::Point{*x, *y}](const auto& desktop) {
            return monitor_or_null(desktop, casement::monitor_at(desktop.monitors, point));
        });
    } else if (auto reader = fact_readers().find(command); reader != fact_readers().end()) {
        if (auto view = named_window(app, call)) answer_from_facts(*view, command, call.respond, reader->second);
    } else if (command == "title") {
        if (auto view = named_window(app, call)) call.respond.resolve(view->title());
    } else if (command == "current_monitor") {
        auto view = named_window(app, call);
        if (!view) return true;
        view->read_window({.scale = false, .theme = false}, [&app, respond = call.respond](casement::Result<WindowFacts> facts) {
            if (!facts) return respond.reject(facts.error().message);
            answer_from_desktop(app, respond, [window = facts->outer](const auto& desktop) {
                return monitor_or_null(desktop, casement::monitor_of(desktop.monitors, window));
            });
        });
    } else if (command == "internal_toggle_maximize") {
        if (auto view = named_window(app, call)) {
            view->toggle_maximize();
            call.respond.resolve(nullptr);
        }
    } else {
        return false;
    }
    return true;
}

bool WebviewService::handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes&) {
    if (!app_) return false;
    auto& app = *app_;
    if (command == "get_all_webviews") {
        Json all = Json::array();
        for (const auto& view : app.windows())
            all.push_back(Json{{"label", view->label()}, {"windowLabel", view->window_label()}});
        return call.respond.resolve(all), true;
    }
    if (command != "webview_position" && command != "webview_size" && command != "internal_toggle_devtools")
        return false;
    auto label = args::optional_string(call, command, "label");
    if (!label) return call.respond.reject(label.error()), true;
    const std::string& wanted = label->value_or(call.webview_label);
    std::shared_ptr<casement::WebView> view;
    for (const auto& candidate : app.windows())
        if (candidate->label() == wanted) view = candidate;
    if (!view) return call.respond.reject(fmt::format("webview not found: {}", wanted)), true;
    if (command == "internal_toggle_devtools") {
        // This shell keeps the developer tools off whatever the entry says.
        call.respond.reject("the developer tools are disabled for this web view");
    } else if (command == "webview_position") {
        // The web view fills its window's client area.
        call.respond.resolve(position_json({0, 0}));
    } else {
        answer_from_facts(*view, command, call.respond, [](const WindowFacts& f) { return size_json(f.inner.size); });
    }
    return true;
}

}  // namespace quorvanta::services

/*
 * Takes a page call through a fixed series of gates and then hands it to a service or to the
 * application's handler. Dispatch checks the token, then access, then loads a deferred body, and
 * route picks the receiver by the command's name. The pending-data table is shared with the
 * channel fetch service and with calls that bring none of their own.
 */
#include "bridge/bridge.hpp"

#include "bridge/page_texts.hpp"
#include "bridge/wire.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <utility>

namespace quorvanta::bridge {

namespace {
constexpr std::string_view plugin_prefix = "plugin:";
}

Bridge::Bridge(CallToken token, std::shared_ptr<const access::AccessControl> access, CommandHandler handler)
    : token_(std::move(token)), access_(std::move(access)), handler_(std::move(handler)) {
    // Registered first, so its name is taken before others can be added. pending_ has its
    // initialiser in the class and exists by the time this body runs.
    add_service(std::make_shared<ChannelFetchService>(pending_));
}

void Bridge::add_service(std::shared_ptr<Service> service) {
    if (!service) return;
    const std::string name(service->name());
    // A second service with a name already in use is dropped silently and the first one stays.
    if (by_name_.contains(name)) return;
    // The map holds a bare pointer; services_ owns the object, so an entry must not outlive its
    // owner there.
    by_name_.emplace(name, service.get());
    services_.push_back(std::move(service));
}

std::vector<casement::InitScript> Bridge::service_init_scripts() const {
    std::vector<casement::InitScript> out;
    for (const auto& service : services_)
        for (auto& script : service->init_scripts()) out.push_back(std::move(script));
    return out;
}

void Bridge::dispatch(CommandCall call) const {
    if (!token_.matches(call.call_token)) {
        // Only the received value is named, never the expected one.
        if (auto line = wrong_token_report_.line_for(call.call_token)) {
            if (error_line_) error_line_(*line);
            else std::fputs(line->c_str(), stderr);
        }
        // No reply goes out for a wrong token, unlike the access failures below, which reject with
        // a text.
        call.respond.drop();
        return;
    }
    if (!call.pending_data) call.pending_data = pending_;

    CallScopes scopes;
    // The channel fetch carries no command of its own and must work for every page.
    if (call.command != texts::channel_fetch_command) {
        // Without an access control object every command but the channel fetch is refused.
        if (!access_) {
            call.respond.reject(fmt::format("Command {} not allowed by ACL", call.command));
            return;
        }
        const auto origin = access_->classify(call.url);
        auto decision = access_->decide(call.command, call.window_label, call.webview_label, origin);
        if (!decision) {
            call.respond.reject(std::move(decision.error()));
            return;
        }
        scopes = std::move(*decision);
    }
    // The body is loaded after the token and access checks, so a refused call does not cost the
    // read. The exchange clears the loader before it runs, so a later holder of the call cannot
    // run it again.
    if (call.deferred_body) {
        auto body = std::exchange(call.deferred_body, nullptr)();
        if (!body) {
            call.respond.reject(std::move(body.error()));
            return;
        }
        call.body = std::move(*body);
    }
    if (call_observer_) call_observer_(call);
    route(call, scopes);
}

void Bridge::route(CommandCall& call, const CallScopes& scopes) const {
    // Keep our own handle on the reply: a handler that declines leaves it unanswered.
    const Responder respond = call.respond;
    std::string_view name = call.command;
    // "plugin:fs|read|x" gives service "fs" and command "read"; text after a second bar is
    // ignored. "plugin:fs" has no bar, so the command is empty and the service decides what to do
    // with it.
    if (name.starts_with(plugin_prefix)) {
        name.remove_prefix(plugin_prefix.size());
        const auto bar = name.find('|');
        const std::string_view service_name = name.substr(0, bar);
        std::string_view command = bar == std::string_view::npos ? std::string_view{} : name.substr(bar + 1);
        command = command.substr(0, command.find('|'));
        auto it = by_name_.find(service_name);
        if (it == by_name_.end()) {
            respond.reject(texts::plugin_not_found(service_name));
            return;
        }
        const std::string command_copy(command);  // the call may be moved from by the service
        // Returning false means the service declined and left the call unanswered; after true, the
        // reply is the service's duty.
        if (!it->second->handle(command_copy, call, scopes)) respond.reject(texts::command_not_found(command_copy));
        return;
    }
    // Copied for the failure text, because the handler may move from the call.
    const std::string whole(call.command);
    if (!handler_ || !handler_(call)) respond.reject(texts::command_not_found(whole));
}

}  // namespace quorvanta::bridge

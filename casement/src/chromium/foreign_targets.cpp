#include "chromium/foreign_targets.hpp"

#include "chromium/fetch_translation.hpp"
#include "private_scheme.hpp"

#include <algorithm>

namespace casement::chromium {

namespace {
// What may load documents or scripts without being a web view's own page.
bool is_watched(const Json& info) {
    const auto type = info.value("type", std::string());
    if (type == "page" || type == "iframe") return !info.value("openerId", std::string()).empty();
    return type == "worker" || type == "service_worker" || type == "shared_worker";
}
}  // namespace

ForeignTargets::ForeignTargets(std::shared_ptr<DevToolsConnection> cdp, std::vector<std::string> scheme_names)
    : cdp_(std::move(cdp)), scheme_names_(std::move(scheme_names)) {}

void ForeignTargets::start() {
    cdp_->call("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
}

void ForeignTargets::attached(const DevToolsEvent& event) {
    const auto session = event.params.value("sessionId", std::string());
    if (session.empty()) return;
    const auto info = event.params.value("targetInfo", Json::object());
    // Inside a watched target everything is watched: its frames and workers
    // have no opener of their own.
    const bool watched = owns_session(event.session_id) || is_watched(info);
    if (watched && !scheme_names_.empty()) {
        sessions_.insert(session);
        cdp_->call("Fetch.enable", {{"patterns", fetch_patterns(scheme_names_)}}, session);
        // Workers have no targets of their own to attach.
        if (info.value("type", std::string()) == "page" || info.value("type", std::string()) == "iframe")
            cdp_->call("Target.setAutoAttach",
                       {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, session);
    }
    // Sent after the setup on the same session, so it is in place before the target runs.
    cdp_->call("Runtime.runIfWaitingForDebugger", Json::object(), session);
}

void ForeignTargets::handle_event(const DevToolsEvent& event) {
    if (event.method == "Fetch.requestPaused") {
        on_request_paused(event);
    } else if (event.method == "Target.attachedToTarget") {
        attached(event);
    } else if (event.method == "Target.detachedFromTarget") {
        detached(event);
    }
}

void ForeignTargets::on_request_paused(const DevToolsEvent& event) {
    const auto request_id = event.params.value("requestId", std::string());
    // A message too large to read carries no address: refused like the rest.
    const auto address = private_address_of(event.params.value("/request/url"_json_pointer, std::string()));
    const bool refused = event.params.value("oversized", false) ||
                         (address && std::ranges::find(scheme_names_, address->scheme) != scheme_names_.end());
    if (refused) {
        auto answer = fetch_answer(request_id, SchemeDrop{});
        cdp_->call(answer.method, std::move(answer.params), event.session_id);
    } else {
        cdp_->call("Fetch.continueRequest", {{"requestId", request_id}}, event.session_id);
    }
}

}  // namespace casement::chromium

#include "chromium/foreign_targets.hpp"

#include "chromium/cdp/fetch.hpp"
#include "chromium/cdp/runtime.hpp"
#include "chromium/cdp/target.hpp"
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
    cdp::target::set_auto_attach(*cdp_, cdp::browser_session,
                                 {.auto_attach = true, .wait_for_debugger_on_start = true});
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
        cdp::fetch::enable(*cdp_, session, fetch_patterns(scheme_names_));
        // Workers have no targets of their own to attach.
        if (info.value("type", std::string()) == "page" || info.value("type", std::string()) == "iframe")
            cdp::target::set_auto_attach(*cdp_, session, {.auto_attach = true, .wait_for_debugger_on_start = true});
    }
    // Sent after the setup on the same session, so it is in place before the target runs.
    cdp::runtime::run_if_waiting_for_debugger(*cdp_, session);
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
    if (refused)
        cdp::fetch::answer(*cdp_, event.session_id, fetch_answer(request_id, SchemeDrop{}));
    else
        cdp::fetch::continue_request(*cdp_, event.session_id, request_id);
}

}  // namespace casement::chromium

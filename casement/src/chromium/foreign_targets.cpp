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
bool is_watched(const cdp::target::TargetInfo& info) {
    if (info.type == "page" || info.type == "iframe") return !info.opener_id.empty();
    return info.type == "worker" || info.type == "service_worker" || info.type == "shared_worker";
}
}  // namespace

ForeignTargets::ForeignTargets(std::shared_ptr<DevToolsConnection> cdp, std::vector<std::string> scheme_names)
    : cdp_(std::move(cdp)), scheme_names_(std::move(scheme_names)) {}

void ForeignTargets::start() {
    cdp::target::set_auto_attach(*cdp_, cdp::browser_session,
                                 {.auto_attach = true, .wait_for_debugger_on_start = true});
}

void ForeignTargets::attached(const std::string& parent_session, const cdp::target::AttachedToTarget& event) {
    const auto& session = event.session_id;
    if (session.empty()) return;
    // Inside a watched target everything is watched: its frames and workers
    // have no opener of their own.
    const bool watched = owns_session(parent_session) || is_watched(event.target);
    if (watched && !scheme_names_.empty()) {
        sessions_.insert(session);
        cdp::fetch::enable(*cdp_, session, fetch_patterns(scheme_names_));
        // Workers have no targets of their own to attach.
        if (event.target.type == "page" || event.target.type == "iframe")
            cdp::target::set_auto_attach(*cdp_, session, {.auto_attach = true, .wait_for_debugger_on_start = true});
    }
    // Sent after the setup on the same session, so it is in place before the target runs.
    cdp::runtime::run_if_waiting_for_debugger(*cdp_, session);
}

void ForeignTargets::handle_event(const cdp::SessionEvent& event) {
    std::visit(cdp::Overloaded{
                   [&](const cdp::fetch::RequestPaused& paused) { on_request_paused(event.session, paused); },
                   // A message too large to read carries no address: refused like the rest.
                   [&](const cdp::fetch::OversizedRequestPaused& paused) { refuse(event.session, paused.request_id); },
                   [&](const cdp::target::AttachedToTarget& target) { attached(event.session, target); },
                   [&](const cdp::target::DetachedFromTarget& target) { detached(target); },
                   [](const auto&) {},
               },
               event.event);
}

void ForeignTargets::on_request_paused(const std::string& session, const cdp::fetch::RequestPaused& event) {
    const auto address = private_address_of(event.request.url);
    if (address && std::ranges::find(scheme_names_, address->scheme) != scheme_names_.end())
        refuse(session, event.request_id);
    else
        cdp::fetch::continue_request(*cdp_, session, event.request_id);
}

void ForeignTargets::refuse(const std::string& session, const std::string& request_id) {
    cdp::fetch::answer(*cdp_, session, fetch_answer(request_id, SchemeDrop{}));
}

}  // namespace casement::chromium

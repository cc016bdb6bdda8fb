#pragma once
// Targets no web view owns that can load documents or scripts: popups, with
// their frames and workers, and service and shared workers. None of them may
// load anything of a private scheme, whatever the network or the engine's
// cache would give: each is held at its start until its requests for the
// private hosts are refused, then let run.
#include "chromium/cdp/events.hpp"
#include "chromium/devtools_connection.hpp"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace casement::chromium {

class ForeignTargets {
public:
    ForeignTargets(std::shared_ptr<DevToolsConnection> cdp, std::vector<std::string> scheme_names);

    // Browser level: attach to every target from now on, each held at its start.
    void start();
    // A target attached by the browser's session or by one of ours (parent_session).
    // Every target is let run; those of the web views (pages no page opened)
    // and the engine's own are left alone, and their sessions kept idle, since
    // the engine attaches them again when let go.
    void attached(const std::string& parent_session, const cdp::target::AttachedToTarget& event);
    // An event of one of our sessions.
    bool owns_session(const std::string& session_id) const { return sessions_.contains(session_id); }
    void handle_event(const cdp::SessionEvent& event);
    // A target the browser's session had attached is gone.
    void detached(const cdp::target::DetachedFromTarget& event) { sessions_.erase(event.session_id); }

private:
    void on_request_paused(const std::string& session, const cdp::fetch::RequestPaused& event);
    void refuse(const std::string& session, const std::string& request_id);

    std::shared_ptr<DevToolsConnection> cdp_;
    std::vector<std::string> scheme_names_;
    std::set<std::string> sessions_;  // of the targets watched, not the idle ones
};

}  // namespace casement::chromium

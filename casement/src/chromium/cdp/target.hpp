#pragma once
// The protocol's Target domain: the engine's pages, frames and workers, and
// the sessions attached to them.
#include "chromium/cdp/call.hpp"

#include <string>
#include <string_view>

namespace casement::chromium::cdp::target {

// Every session is flat: its messages share this connection, marked with its id.

void set_discover_targets(DevToolsConnection& connection, std::string_view session, bool discover);
// created gets the new target's id.
void create_target(DevToolsConnection& connection, std::string_view session, std::string_view url, bool new_window,
                   std::function<void(Result<std::string>)> created);
void close_target(DevToolsConnection& connection, std::string_view session, std::string_view target_id);
// attached gets the new session's id.
void attach_to_target(DevToolsConnection& connection, std::string_view session, std::string_view target_id,
                      std::function<void(Result<std::string>)> attached);
// Its name, for texts that say which step of a set-up failed.
inline constexpr const char* set_auto_attach_method = "Target.setAutoAttach";
struct AutoAttach {
    bool auto_attach = false;
    bool wait_for_debugger_on_start = false;
};
void set_auto_attach(DevToolsConnection& connection, std::string_view session, AutoAttach options, Done done = nullptr);
void detach_from_target(DevToolsConnection& connection, std::string_view session, std::string_view attached_session);

struct TargetInfo {
    std::string target_id;
    std::string type;  // "page", "iframe", "worker", "service_worker" …
    std::string url;
    std::string opener_id;  // empty when nothing opened it
    friend bool operator==(const TargetInfo&, const TargetInfo&) = default;
};

struct TargetCreated {
    TargetInfo target;
    friend bool operator==(const TargetCreated&, const TargetCreated&) = default;
};
struct TargetInfoChanged {
    TargetInfo target;
    friend bool operator==(const TargetInfoChanged&, const TargetInfoChanged&) = default;
};
struct TargetDestroyed {
    std::string target_id;
    friend bool operator==(const TargetDestroyed&, const TargetDestroyed&) = default;
};
struct AttachedToTarget {
    std::string session_id;  // the new session
    TargetInfo target;
    friend bool operator==(const AttachedToTarget&, const AttachedToTarget&) = default;
};
struct DetachedFromTarget {
    std::string session_id;
    friend bool operator==(const DetachedFromTarget&, const DetachedFromTarget&) = default;
};

}  // namespace casement::chromium::cdp::target

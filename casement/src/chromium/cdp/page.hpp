#pragma once
// The protocol's Page domain: navigation, document scripts and script worlds
// of a target's frames.
#include "chromium/cdp/call.hpp"

#include <string>
#include <string_view>

namespace casement::chromium::cdp::page {

// Its name, for texts that say which step of a set-up failed.
inline constexpr const char* enable_method = "Page.enable";
void enable(DevToolsConnection& connection, std::string_view session, Done done = nullptr);
void navigate(DevToolsConnection& connection, std::string_view session, std::string_view url);
void bring_to_front(DevToolsConnection& connection, std::string_view session);
void add_script_to_evaluate_on_new_document(DevToolsConnection& connection, std::string_view session,
                                            std::string source, Done done = nullptr);
// The same, in an isolated world of that name, which pages cannot reach.
void add_world_script_to_evaluate_on_new_document(DevToolsConnection& connection, std::string_view session,
                                                  std::string source, std::string_view world_name, Done done = nullptr);
// made gets the new world's execution context id.
void create_isolated_world(DevToolsConnection& connection, std::string_view session, std::string_view frame_id,
                           std::string_view world_name, std::function<void(Result<long>)> made);

struct FrameNavigated {
    std::string frame_id;
    std::string url;           // without its fragment
    std::string url_fragment;  // with its '#'; empty when there is none
    friend bool operator==(const FrameNavigated&, const FrameNavigated&) = default;
};
struct NavigatedWithinDocument {
    std::string frame_id;
    std::string url;
    friend bool operator==(const NavigatedWithinDocument&, const NavigatedWithinDocument&) = default;
};

}  // namespace casement::chromium::cdp::page

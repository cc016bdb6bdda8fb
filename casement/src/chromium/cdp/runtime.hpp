#pragma once
// The protocol's Runtime domain: script contexts, bindings and evaluation.
#include "chromium/cdp/call.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace casement::chromium::cdp::runtime {

// Their names, for texts that say which step of a set-up failed.
inline constexpr const char* enable_method = "Runtime.enable";
inline constexpr const char* add_binding_method = "Runtime.addBinding";
void enable(DevToolsConnection& connection, std::string_view session, Done done = nullptr);
void add_binding(DevToolsConnection& connection, std::string_view session, std::string_view name,
                 Done done = nullptr);
// A binding only the named isolated world's documents see.
void add_world_binding(DevToolsConnection& connection, std::string_view session, std::string_view name,
                       std::string_view world_name, Done done = nullptr);
void run_if_waiting_for_debugger(DevToolsConnection& connection, std::string_view session, Done done = nullptr);

struct Evaluate {
    std::string expression{};
    // The engine's unique id of the context; absent: the page world of the top frame.
    std::optional<std::string> unique_context_id{};
    bool await_promise = false;
    bool return_by_value = false;
    // Held for later calls (an object id) in this group until it is released.
    std::optional<std::string> object_group{};
};
struct Evaluation {
    // The result's JSON form; absent when it has none (undefined, NaN and the like).
    std::optional<Json> value;
    // What the script threw, or why it did not compile; absent when it ran.
    std::optional<std::string> exception;
    // The result as an object the engine holds, when it is one and not returned by value.
    std::optional<std::string> object_id;
};
// Reads an evaluation's reply.
Evaluation evaluation_from_reply(const Json& reply);
void evaluate(DevToolsConnection& connection, std::string_view session, Evaluate what,
              std::function<void(Result<Evaluation>)> done);
void release_object_group(DevToolsConnection& connection, std::string_view session, std::string_view group);

struct ExecutionContextCreated {
    long id = 0;  // repeats across renderer processes
    std::string unique_id;
    std::string origin;
    std::string frame_id;     // empty for contexts of no frame (workers)
    bool is_default = false;  // the frame's own page world, not an isolated one
    std::string name{};       // an isolated world's name
    friend bool operator==(const ExecutionContextCreated&, const ExecutionContextCreated&) = default;
};
struct ExecutionContextDestroyed {
    long id = 0;
    // The engine's unique id where it sends one: the plain id is only unique
    // within one renderer process, so a new document in another process may
    // have the id of the one it replaces.
    std::string unique_id;
    friend bool operator==(const ExecutionContextDestroyed&, const ExecutionContextDestroyed&) = default;
};
struct ExecutionContextsCleared {
    friend bool operator==(const ExecutionContextsCleared&, const ExecutionContextsCleared&) = default;
};
struct BindingCalled {
    std::string name;
    std::string payload;
    long execution_context_id = 0;
    friend bool operator==(const BindingCalled&, const BindingCalled&) = default;
};

}  // namespace casement::chromium::cdp::runtime

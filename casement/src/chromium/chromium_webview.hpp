#pragma once
// A web view backed by one Chromium page target and the sessions of its
// out-of-process subframes.
#include "chromium/cdp/events.hpp"
#include "chromium/devtools_connection.hpp"

#include <casement/webview.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace casement::chromium {

class ChromiumWebView final : public WebView {
public:
    ChromiumWebView(WindowOptions window, WebViewSetup setup, EngineOptions engine,
                    std::shared_ptr<DevToolsConnection> cdp, std::shared_ptr<LoopLink> loop);

    // Main thread. Takes over the page target and sets it up; on_failure runs if that fails.
    void attach(std::string target_id, std::function<void(const std::string&)> on_failure);
    void handle_event(const cdp::SessionEvent& event);
    bool owns_session(const std::string& session_id) const;
    const std::string& target_id() const { return target_id_; }
    // Thread-safe. Closes the window as its close button would.
    void close();
    // Thread-safe. Runs the task on the main thread once the window is sized
    // and its scripts are in place, or once the view is gone.
    void when_sized(std::function<void()> task) { when_ready(task, task); }

    // Main thread. A request whose DevTools message was too large to read:
    // answered 413 so the page's request ends.
    void refuse_oversized_request(const std::string& session_id, const std::string& request_id);

    // Test access: a call on the page's session (or the browser's when browser_level).
    void devtools_call(std::string method, Json params, bool browser_level,
                       std::function<void(Result<Json>)> done);

protected:
    void evaluate_impl(std::string script, std::function<void(Result<std::string>)> done) override;
    bool holds_document_impl(const MessageSender& document) const override;
    std::optional<MessageSender> top_document_impl() const override;
    void evaluate_in_impl(const MessageSender& document, std::string script,
                          std::function<void(Result<std::string>)> done) override;
    void navigate_impl(std::string url) override;

private:
    void set_up_session(const std::string& session_id, bool main_target, std::function<void()> done = {});
    // Finds the engine's window: its id and outer size.
    void find_window(std::function<void()> next);
    // The viewport and the screen's work area once the engine's first
    // document has loaded; null when it cannot be measured by the deadline.
    void measure_first_document(std::chrono::steady_clock::time_point deadline, std::function<void(Json)> done);
    // The viewport and the screen's work area read in the current document;
    // null when it cannot be read (yet).
    void measure_current_document(std::function<void(Json)> done);
    // Sizes the window so that its viewport is the entry's, then places it.
    void size_and_place(Json viewport, std::function<void()> next);
    // Resizes the window by what the viewport lacks of the entry's size.
    void resize_by_difference(const Json& viewport, std::function<void()> next);
    // Runs then once the renderer has the size size_and_place set (at once
    // when it set none), or after a bounded wait; a size that came out wrong
    // is corrected first, at most corrections_left times.
    void await_resize(std::function<void()> then, int polls_left, int corrections_left);
    void on_request_paused(const std::string& session, const cdp::fetch::RequestPaused& paused);
    void on_binding_called(const std::string& session, const cdp::runtime::BindingCalled& call);
    void on_attached_to_target(const std::string& parent, const cdp::target::AttachedToTarget& attached);
    void on_context_created(const std::string& session, const cdp::runtime::ExecutionContextCreated& created);
    // In the document of that unique context id, or the top frame's page world without one.
    void send_evaluate(std::string script, std::optional<std::string> document,
                       std::function<void(Result<std::string>)> done);
    std::shared_ptr<ChromiumWebView> shared_self();
    std::weak_ptr<ChromiumWebView> weak_self() { return shared_self(); }

    WindowOptions window_;
    EngineOptions engine_;
    std::shared_ptr<DevToolsConnection> cdp_;

    std::string target_id_;
    std::string page_session_;
    std::set<std::string> child_sessions_;
    std::optional<int> window_id_;
    std::pair<long, long> outer_size_{0, 0};  // the window's size as last set
    std::optional<std::string> measure_context_;  // our measuring world in the current document
    std::optional<std::pair<long, long>> resized_from_;  // the viewport before a resize not yet seen
    // What the engine told of each live script context of the top frame when
    // it was created, by session and context id (ids repeat across renderer processes, so the
    // engine's unique id is what replies address).
    struct ScriptContext {
        std::string frame;
        std::string origin;
        std::string unique_id;
        bool page_world = false;  // the page's own world, not an isolated one
    };
    std::map<std::pair<std::string, long>, ScriptContext> contexts_;
    // The page world of the top frame's current document; empty between documents.
    std::string top_document_;
    std::string top_frame_url_;  // with its fragment
    const ScriptContext* context_by_unique_id(const std::string& unique_id) const;
    std::function<void(const std::string&)> on_failure_;
};

}  // namespace casement::chromium

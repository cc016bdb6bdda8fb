#pragma once
// A web view backed by one Chromium page target and the sessions of its
// out-of-process subframes.
#include "chromium/devtools_connection.hpp"

#include <casement/event_loop.hpp>
#include <casement/webview.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace casement::chromium {

// Lets other threads reach the event loop while the app exists.
class LoopLink {
public:
    explicit LoopLink(EventLoop& loop) : loop_(&loop) {}
    bool post(EventLoop::Task task);
    bool post_after(std::chrono::milliseconds delay, EventLoop::Task task);
    void detach();

private:
    std::mutex mutex_;
    EventLoop* loop_;
};

class ChromiumWebView final : public WebView, public std::enable_shared_from_this<ChromiumWebView> {
public:
    ChromiumWebView(WindowOptions window, WebViewSetup setup, EngineOptions engine,
                    std::shared_ptr<DevToolsConnection> cdp, std::shared_ptr<LoopLink> link);

    // Main thread. Takes over the page target and sets it up; on_failure runs if that fails.
    void attach(std::string target_id, std::function<void(const std::string&)> on_failure);
    void handle_event(const DevToolsEvent& event);
    bool owns_session(const std::string& session_id) const;
    const std::string& target_id() const { return target_id_; }
    void mark_closed();
    // Thread-safe. Closes the window as its close button would.
    void close();
    // Main thread. Runs the task once the window is sized and its scripts are
    // in place (at once if it is, or once the view is gone).
    void when_ready(std::function<void()> task);

    // Main thread. A request whose DevTools message was too large to read:
    // answered 413 so the page's request ends.
    void refuse_oversized_request(const std::string& session_id, const std::string& request_id);

    // Test access: a call on the page's session (or the browser's when browser_level).
    void devtools_call(std::string method, Json params, bool browser_level,
                       std::function<void(Result<Json>)> done);

protected:
    void evaluate_impl(std::string script, std::function<void(Result<std::string>)> done) override;
    void evaluate_for_impl(MessageSender sender, std::string script,
                           std::function<void(Result<std::string>)> done) override;
    void navigate_impl(std::string url) override;
    bool alive_impl() const override { return alive_.load(); }
    std::shared_ptr<WebView> shared_impl() override { return shared_from_this(); }

private:
    void set_up_session(const std::string& session_id, bool main_target, std::function<void()> done = {});
    void fit_window(std::function<void()> next);
    void measure_viewport(Json previous, int retries_left, std::function<void(Json)> done);
    void became_ready();
    void on_request_paused(const DevToolsEvent& event);
    void on_binding_called(const DevToolsEvent& event);
    void on_attached_to_target(const DevToolsEvent& event);
    void on_context_created(const DevToolsEvent& event);
    void send_evaluate(Json params, std::function<void(Result<std::string>)> done);
    void run_on_loop(std::function<void(ChromiumWebView&)> task);

    WindowOptions window_;
    WebViewSetup setup_;
    EngineOptions engine_;
    std::shared_ptr<DevToolsConnection> cdp_;
    std::shared_ptr<LoopLink> link_;
    std::atomic<bool> alive_{true};
    bool ready_ = false;
    std::vector<std::function<void()>> waiting_;

    std::string target_id_;
    std::string page_session_;
    std::set<std::string> child_sessions_;
    std::optional<int> window_id_;
    // What the engine told of each live script context when it was created,
    // by session and context id (ids repeat across renderer processes, so the
    // engine's unique id is what replies address).
    struct ScriptContext {
        std::string frame;
        std::string origin;
        std::string unique_id;
        bool page_world = false;  // the page's own world, not an isolated one
    };
    std::map<std::pair<std::string, int>, ScriptContext> contexts_;
    // The page world of the top frame's current document; empty between documents.
    std::string top_document_;
    std::map<std::string, std::string> frame_urls_;
    const ScriptContext* context_by_unique_id(const std::string& unique_id) const;
    std::function<void(const std::string&)> on_failure_;
};

}  // namespace casement::chromium

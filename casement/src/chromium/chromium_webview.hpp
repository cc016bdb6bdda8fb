#pragma once
// A web view backed by one Chromium page target and the sessions of its
// out-of-process subframes: the set-up sequence, the requests and the
// evaluations. What it knows of the page is its PageModel's; how its window is
// sized and placed, its WindowFitter's.
#include "chromium/cdp/events.hpp"
#include "chromium/devtools_connection.hpp"
#include "chromium/page_model.hpp"
#include "os/launcher_badge.hpp"
#include "chromium/window_fit.hpp"

#include <casement/live_window.hpp>
#include <casement/webview.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace casement::chromium {

class ChromiumWebView final : public WebView {
public:
    ChromiumWebView(WindowOptions window, WebViewSetup setup, EngineOptions engine,
                    std::shared_ptr<DevToolsConnection> cdp, std::shared_ptr<LoopLink> loop);

    // Main thread. Takes over the page target and sets it up; on_failure runs if that fails.
    void attach(std::string target_id, std::function<void(const std::string&)> on_failure);
    // A page's popup, which the engine holds at its start on `session`: set
    // up like the program's own windows, then let go to load what its opener
    // asked for, at the size the opener asked for.
    void adopt(std::string target_id, std::string session, std::function<void(const std::string&)> on_failure);
    void handle_event(const cdp::SessionEvent& event);
    bool owns_session(const std::string& session_id) const { return page_.owns_session(session_id); }
    const std::string& target_id() const { return page_.target_id(); }
    // Thread-safe. Closes the page and with it the window, whatever the window's entry says.
    void close_page();
    // Main thread. Where the top document's badge goes (navigator.setAppBadge).
    void on_badge(std::function<void(const os::Badge&)> report) { on_badge_ = std::move(report); }
    // Main thread. Where files dragged over the window and dropped go.
    void on_drop(std::function<void(const FileDrop&)> report) { on_drop_ = std::move(report); }
    // How the view reads and changes its window on the display (the window
    // keeper's); absent without a display. read's done runs on the main thread.
    struct NativeWindow {
        std::size_t number = 0;  // the keeper's
        std::function<void(std::function<void(Result<WindowFacts>)>)> read;
        std::function<void()> toggle_maximize;
        std::function<void()> minimize;
        std::function<void()> toggle_fullscreen;
        std::function<void()> close;
        // The desktop's own preference, when it states one; done on the main thread.
        std::function<void(std::function<void(std::optional<WindowTheme>)>)> desktop_theme;
    };
    void set_native_window(NativeWindow native) { native_ = std::move(native); }
    std::optional<std::size_t> window_number() const {
        return native_.read ? std::optional<std::size_t>(native_.number) : std::nullopt;
    }
    // Thread-safe. Runs the task on the main thread once the window is sized
    // and its scripts are in place, or once the view is gone.
    void when_sized(std::function<void()> task) { when_ready(task, task); }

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
    void read_window_impl(const WindowQuery& what, std::function<void(Result<WindowFacts>)> done) override;
    void toggle_maximize_impl() override;
    void minimize_impl() override;
    void toggle_fullscreen_impl() override;
    void request_close_impl() override;
    void edit_impl(EditCommand command) override;

private:
    void set_up_session(const std::string& session_id, bool main_target, std::function<void()> done = {});
    // The window's facts that only the engine knows (its scale, the theme it follows).
    void add_engine_facts(WindowQuery what, WindowFacts facts, std::function<void(Result<WindowFacts>)> done);
    void add_engine_theme(WindowFacts facts, std::function<void(Result<WindowFacts>)> done);
    // Finds the engine's window: its id and outer size.
    void find_window(std::function<void()> next);
    // The viewport and the screen's work area once the engine's first
    // document has loaded; none when it cannot be measured by the deadline.
    void measure_first_document(std::chrono::steady_clock::time_point deadline,
                                std::function<void(std::optional<Measurement>)> done);
    // The viewport and the screen's work area read in the current document;
    // none when it cannot be read (yet).
    void measure_current_document(std::function<void(std::optional<Measurement>)> done);
    // Sizes the window so that its viewport is the entry's, then places it.
    void size_and_place(std::optional<Measurement> measured, std::function<void()> next);
    // Resizes the window by what the viewport lacks of the entry's size.
    void resize_by_difference(Size viewport, std::function<void()> next);
    // Runs then once the renderer has the size size_and_place set (at once
    // when it set none), or after a bounded wait; a size that came out wrong
    // is corrected first, at most corrections_left times.
    void await_resize(std::function<void()> then, int polls_left, int corrections_left);
    void report_unfitted() const;
    void on_request_paused(const std::string& session, const cdp::fetch::RequestPaused& paused);
    // A request whose DevTools message was too large to read, or whose body
    // is larger than a page may send: answered 413 so the page's request ends.
    void refuse_oversized_request(const std::string& session_id, const std::string& request_id);
    void on_binding_called(const std::string& session, const cdp::runtime::BindingCalled& call);
    void on_drop_reported(const std::string& session, const cdp::runtime::BindingCalled& call);
    // Names the dropped files one after the other, from the drop world's
    // list: the engine's own paths, never text a page wrote.
    void read_dropped_paths(std::string session, std::string world, std::size_t count, FileDrop drop);
    void on_attached_to_target(const std::string& parent, const cdp::target::AttachedToTarget& attached);
    // In the document of that unique context id, or the top frame's page world without one.
    void send_evaluate(std::string script, std::optional<std::string> document,
                       std::function<void(Result<std::string>)> done);
    std::shared_ptr<ChromiumWebView> shared_self();
    std::weak_ptr<ChromiumWebView> weak_self() { return shared_self(); }

    WindowOptions window_;
    EngineOptions engine_;
    std::shared_ptr<DevToolsConnection> cdp_;

    std::function<void(const os::Badge&)> on_badge_;
    std::function<void(const FileDrop&)> on_drop_;
    NativeWindow native_;
    PageModel page_;
    WindowFitter fitter_;
    std::optional<int> window_id_;
    std::optional<std::string> measure_context_;  // our measuring world in the current document
    std::function<void(const std::string&)> on_failure_;
};

}  // namespace casement::chromium

#pragma once
// Windows and their web views, as the application sees them. Everything here
// is decided before the first navigation and handed over in one WebViewSetup,
// so no page can load without its scripts and handlers.
#include <casement/error.hpp>
#include <casement/http.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace casement {

struct Icon {
    std::vector<std::uint8_t> rgba;  // 8 bits per channel, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

enum class WindowTheme { light, dark };

// A window as the desktop shows it. Sizes are of the client area (the web
// view), in logical pixels.
struct WindowOptions {
    std::string label;
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> x, y;
    std::optional<double> min_width, min_height, max_width, max_height;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool maximized = false;
    bool fullscreen = false;
    bool visible = true;
    bool focus = true;       // take the keyboard focus when shown
    bool focusable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool visible_on_all_workspaces = false;
    std::optional<WindowTheme> theme;  // absent: the desktop's
    // Every size the desktop may pick from (title bar, task switcher, dock).
    std::vector<Icon> icons;
};

enum class ScriptFrames { main_frame_only, all_frames };

struct InitScript {
    std::string source;
    ScriptFrames frames = ScriptFrames::main_frame_only;
};

// The document that sent a host message, as the engine recorded it when the
// document's script context was created (never a URL remembered for the frame,
// which moves on when the frame navigates).
struct MessageSender {
    std::string origin;    // serialised, e.g. "http://shell.localhost"; "null" for opaque origins
    std::string document;  // the engine's id of the sending document; opaque
};

// A string from the host message channel of the web view's top document. Only
// the top document's own page world can send: messages from subframes, from
// other script worlds and from documents that are gone never arrive.
struct HostMessage {
    std::string body;
    // The sending document's URL when the engine knows it for that document,
    // else its origin followed by "/".
    std::string page_url;
    MessageSender sender;
};

// Host messages larger than this are dropped unread, and private-scheme
// requests with a larger body are answered 413: a page must not be able to
// make the program hold arbitrary amounts of memory.
inline constexpr std::size_t max_page_payload_bytes = 8u << 20;

// The engine's profile and switches. One environment per data folder.
struct EngineOptions {
    std::optional<std::string> data_folder;           // absent: the engine's own default
    std::vector<std::string> browser_args;            // the configuration's switches, already split
    bool zoom_hotkeys_enabled = false;
    bool devtools_enabled = false;
    bool drop_to_page = false;                        // false: file drops never reach the page
    bool drop_to_shell = false;                       // with drop_to_page false: they are reported (App::on_file_drop)
    // The class of the engine's windows (X11 WM_CLASS), which desktops match
    // against a desktop entry's StartupWMClass; absent: the engine's own.
    std::optional<std::string> window_class;
    // The desktop entry the desktop knows the program by ("quorvanta.desktop"),
    // which the engine names in its notifications; absent: the engine's own.
    std::optional<std::string> desktop_entry;
    // false: the engine's own browser windows and pages (new tab, history,
    // downloads, view-source, task manager …) never open: their shortcut keys
    // are cancelled and any that opens anyway is closed at once.
    bool browser_windows_enabled = false;
};

class WebView;

struct WebViewSetup {
    std::string label;  // the web view's label; the window's label comes from WindowOptions
    std::string start_url;
    std::vector<InitScript> init_scripts;             // in order, at document creation
    // Private schemes, served at http://<name>.localhost/ and https://<name>.localhost/.
    std::map<std::string, SchemeHandler> schemes;
    // Called on the main thread. The page sends through the frozen global
    // `__CASEMENT_HOST__.postMessage(string)`.
    std::function<void(WebView&, HostMessage)> on_message;
    // How a window that a page of this web view opens (window.open) is set
    // up, for the label given: scripts that name that window, and the same
    // schemes and handler. Absent: the popup gets this setup as it stands.
    std::function<WebViewSetup(const std::string& label)> popup_setup;
};

// The names of the setup's private schemes.
std::vector<std::string> scheme_names(const WebViewSetup& setup);

// The editing commands of a page, as its usual key chords do them.
enum class EditCommand { copy, cut, paste, select_all, undo, redo };

class LoopLink;
struct WindowFacts;
struct WindowQuery;

// A web view in a window. The public methods are the same for every backend:
// they hop to the main thread, hold calls until the backend has set the web
// view up (in the order they were made) and fail or drop them uniformly once
// it is gone. A backend implements only the *_impl hooks, which run on the
// main thread while the web view is ready and alive.
class WebView : public std::enable_shared_from_this<WebView> {
public:
    virtual ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    const std::string& label() const { return label_; }
    const std::string& window_label() const { return window_label_; }
    // The window whose page opened this one (window.open); empty for the
    // windows the program makes.
    const std::string& opener_label() const { return opener_label_; }

    // Thread-safe. Evaluates the script in the top document; results are discarded.
    void evaluate(std::string script);
    // Thread-safe. Evaluates in the document that sent a message or, once that
    // document is gone, in the current top document if it has the sender's
    // origin; otherwise nowhere, and done (if any) gets an error. Replies to a
    // page's calls go this way, so one origin's results never run in another.
    // Without done, the script runs as a block of its own (its top-level
    // declarations do not outlive it, its exceptions are discarded), and such
    // scripts for one document that wait in the loop together reach the
    // engine as one evaluation, in order; one that throws or does not compile
    // does not keep the others from running.
    void evaluate_for(MessageSender sender, std::string script,
                      std::function<void(Result<std::string>)> done = nullptr);
    // Thread-safe. Evaluates and hands the JSON of the (awaited) result, or an error, to done on the main thread.
    void evaluate_with_result(std::string script, std::function<void(Result<std::string>)> done);
    // Thread-safe. Loads the URL in the top document; dropped once the web view is gone.
    void navigate(std::string url);
    // Thread-safe. False once the web view is gone.
    bool alive() const { return alive_.load(); }

    // The caption the desktop shows: the window's own title, which the
    // program keeps whatever the page's title is.
    const std::string& title() const { return window_.title; }
    // Thread-safe. The window as the desktop shows it now (WindowFacts),
    // handed to done on the main thread; an error once the window is gone.
    // A theme the program set is the window's theme whatever the desktop prefers.
    // Without the scale or the theme in `what`, those stay at their defaults.
    void read_window(const WindowQuery& what, std::function<void(Result<WindowFacts>)> done);
    // Main thread. Whether the engine still holds that document in the top
    // frame: false once it was reloaded or left, and before the view is ready.
    bool holds(const MessageSender& document) const { return ready_ && alive() && holds_document_impl(document); }
    // Main thread. The top frame's current document; none between documents.
    std::optional<MessageSender> top_document() const {
        return ready_ && alive() ? top_document_impl() : std::nullopt;
    }
    // Thread-safe. Maximises the window, or restores it when it is
    // maximised; nothing when it may not be resized or maximised.
    void toggle_maximize();
    // Thread-safe. Minimises the window; nothing when it may not be minimised.
    void minimize();
    // Thread-safe. Makes the window fullscreen, or takes it back.
    void toggle_fullscreen();
    // Thread-safe. Asks the window to close, as its close button does;
    // nothing when it may not be closed.
    void request_close();
    // Thread-safe. The editing command in the focused part of the page, as
    // the user's own key chord does it: the page hears the key, and the
    // engine's rules for the clipboard are a user's.
    void edit(EditCommand command);

    // A handle that other threads may hold; it does nothing once the web view is gone.
    std::shared_ptr<WebView> shared() { return shared_from_this(); }

protected:
    WebView(const WindowOptions& window, WebViewSetup setup, std::shared_ptr<LoopLink> loop);
    // For stand-ins in tests of the code above casement, which have no event
    // loop: ready from the start, and calls run at once on the calling thread.
    struct NoLoop {};
    WebView(NoLoop, std::string label, std::string window_label);

    const WebViewSetup& setup() const { return setup_; }
    const WindowOptions& window_options() const { return window_; }

    // Main thread. The backend reports that the scripts and handlers are in
    // place and the start address is on its way: held calls run now, in order.
    void mark_ready();
    // Thread-safe. Runs `ready` on the main thread once the web view is ready,
    // or `gone` (if given) when it is gone by then. Neither runs once this
    // object or the application has been destroyed.
    void when_ready(std::function<void()> ready, std::function<void()> gone = nullptr);
    // Thread-safe. Runs the task on the main thread while this object and the
    // application exist.
    void post(std::function<void()> task);
    void post_after(std::chrono::milliseconds delay, std::function<void()> task);

    // What becomes of an engine request: the network's (not a private
    // scheme's), refused (a private scheme's host in a form no handler
    // serves, or a service worker's script, which may never control a
    // private origin) or served by its handler.
    struct SchemeRoute {
        enum class Kind { network, refused, served };
        Kind kind = Kind::network;
        const SchemeHandler* handler = nullptr;  // when served
    };
    // Main thread.
    SchemeRoute route_request(std::string_view url, bool service_worker_script) const;
    // Main thread. Hands a request to its handler. `deliver` gets the one
    // outcome on the main thread, and only while the web view is alive; a
    // handler that throws, or never answers, gets its request answered 500.
    void serve_scheme_request(const SchemeHandler& handler, SchemeRequest request,
                              std::function<void(SchemeOutcome)> deliver);
    // Main thread. Passes a message of the top document's page world on to
    // the application; oversized ones are dropped unread.
    void deliver_host_message(HostMessage message);

    // Main thread, ready and alive. done may be empty; a failure it gets is
    // of kind script_failed, engine_closed or other.
    virtual void evaluate_impl(std::string script, std::function<void(Result<std::string>)> done) = 0;
    // Main thread, ready and alive. Whether the engine still holds that
    // document (by its id) in the top frame, with that origin.
    virtual bool holds_document_impl(const MessageSender& document) const = 0;
    // Main thread, ready and alive. The top frame's current document; absent
    // between documents.
    virtual std::optional<MessageSender> top_document_impl() const = 0;
    // Main thread, ready and alive. Evaluates in a document the two hooks
    // above named; failures as for evaluate_impl.
    virtual void evaluate_in_impl(const MessageSender& document, std::string script,
                                  std::function<void(Result<std::string>)> done) = 0;
    virtual void navigate_impl(std::string url) = 0;
    // Main thread, ready and alive. The backend's reading of its window; the
    // theme is the desktop's preference. The default knows no window.
    virtual void read_window_impl(const WindowQuery& what, std::function<void(Result<WindowFacts>)> done);
    // Main thread, ready and alive; resizable and maximizable.
    virtual void toggle_maximize_impl() {}
    // Main thread, ready and alive; minimizable.
    virtual void minimize_impl() {}
    virtual void toggle_fullscreen_impl() {}
    // Main thread, ready and alive; closable.
    virtual void request_close_impl() {}
    virtual void edit_impl(EditCommand) {}

    // Main thread. The window is gone: held calls fail or are dropped now, so
    // no caller waits forever. Backends report this through App::window_closed.
    void mark_closed();
    // Main thread. The top document may have changed (one was created or
    // destroyed): the application compares and tells who listens.
    void top_document_may_have_changed() {
        if (document_hook_) document_hook_();
    }

private:
    friend class App;
    std::function<void()> document_hook_;

    struct Batched {
        MessageSender sender;
        std::string script;
    };

    // Main thread. The document a reply to the sender may run in: the sender
    // itself while the engine holds it, else the current top document when it
    // has the sender's origin; never another origin's.
    std::optional<MessageSender> document_for(const MessageSender& sender) const;
    // Main thread. Evaluates in document_for(sender), or fails (no_document).
    void evaluate_for_now(const MessageSender& sender, std::string script,
                          std::function<void(Result<std::string>)> done);
    // when_ready without first sending the batch.
    void when_ready_in_batch(std::function<void()> ready);
    void add_to_batch(MessageSender sender, std::string script);
    // Main thread. Sends the waiting fire-and-forget scripts, one evaluation
    // per run of the same document; every other call sends them first, so
    // calls keep their order.
    void send_batch();

    std::string label_;
    std::string window_label_;
    std::string opener_label_;
    WindowOptions window_;
    WebViewSetup setup_;
    std::shared_ptr<LoopLink> loop_;
    std::atomic<bool> alive_{true};
    bool ready_ = false;
    // The top document last reported to the application: when another
    // replaces it, or the window goes, it is reported gone.
    std::optional<MessageSender> known_document_;
    std::vector<std::function<void()>> held_;  // calls made before ready, in order
    std::vector<Batched> batch_;
    std::size_t batch_bytes_ = 0;
    // Fire-and-forget calls made but not yet joined to the batch.
    std::atomic<int> batch_calls_waiting_{0};
};

}  // namespace casement

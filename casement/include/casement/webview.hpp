#pragma once
// Windows and their web views, as the application sees them. Everything here
// is decided before the first navigation and handed over in one WebViewSetup,
// so no page can load without its scripts and handlers.
#include <casement/error.hpp>
#include <casement/http.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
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
    // The class of the engine's windows (X11 WM_CLASS), which desktops match
    // against a desktop entry's StartupWMClass; absent: the engine's own.
    std::optional<std::string> window_class;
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
};

// A web view in a window. Methods marked thread-safe may be called from any thread.
class WebView {
public:
    virtual ~WebView() = default;
    const std::string& label() const { return label_; }
    const std::string& window_label() const { return window_label_; }

    // Thread-safe. Evaluates the script in the top document; results are discarded.
    void evaluate(std::string script);
    // Thread-safe. Evaluates in the document that sent a message or, once that
    // document is gone, in the current top document if it has the sender's
    // origin; otherwise nowhere, and done (if any) gets an error. Replies to a
    // page's calls go this way, so one origin's results never run in another.
    void evaluate_for(MessageSender sender, std::string script,
                      std::function<void(Result<std::string>)> done = nullptr);
    // Thread-safe. Evaluates and hands the JSON of the (awaited) result, or an error, to done on the main thread.
    void evaluate_with_result(std::string script, std::function<void(Result<std::string>)> done);
    void navigate(std::string url);
    // Thread-safe. False once the web view is gone.
    bool alive() const;

    // A handle that other threads may hold; it does nothing once the web view is gone.
    std::shared_ptr<WebView> shared();

protected:
    WebView(std::string label, std::string window_label)
        : label_(std::move(label)), window_label_(std::move(window_label)) {}
    virtual void evaluate_impl(std::string script, std::function<void(Result<std::string>)> done) = 0;
    virtual void evaluate_for_impl(MessageSender sender, std::string script,
                                   std::function<void(Result<std::string>)> done) = 0;
    virtual void navigate_impl(std::string url) = 0;
    virtual bool alive_impl() const = 0;
    virtual std::shared_ptr<WebView> shared_impl() = 0;

private:
    std::string label_;
    std::string window_label_;
};

}  // namespace casement

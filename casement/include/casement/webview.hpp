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

struct WindowOptions {
    std::string label;
    std::string title;
    double width = 800;   // client area, logical pixels
    double height = 600;
    std::optional<double> x, y;
    bool center = false;
    bool resizable = true;
    bool maximized = false;
    bool fullscreen = false;
    bool visible = true;
    bool focus = true;
    bool decorations = true;
    bool always_on_top = false;
    std::optional<Icon> icon;
};

enum class ScriptFrames { main_frame_only, all_frames };

struct InitScript {
    std::string source;
    ScriptFrames frames = ScriptFrames::main_frame_only;
};

// A string from a page's host message channel, with the URL of the frame that sent it.
struct HostMessage {
    std::string body;
    std::string page_url;
    bool main_frame = true;
};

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
    virtual void navigate_impl(std::string url) = 0;
    virtual bool alive_impl() const = 0;
    virtual std::shared_ptr<WebView> shared_impl() = 0;

private:
    std::string label_;
    std::string window_label_;
};

}  // namespace casement

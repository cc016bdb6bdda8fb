#pragma once
// Engine tests: one headless casement app per test binary, windows opened
// from a test's WebViewSetup, and synchronous helpers that drive the page
// the way a person would (real input through the engine).
#include <casement/app.hpp>
#include <casement/webview.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace casement::testing {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Generous: these machines are slow and shared.
inline constexpr std::chrono::milliseconds default_timeout = 30s;

enum class MouseButton { left, middle, right };
// DevTools modifier bits.
enum Modifier : int { alt = 1, ctrl = 2, meta = 4, shift = 8 };

class Window;
struct MessageLog;

// Keeps the host messages of a web view made from this setup, for its Window.
std::shared_ptr<MessageLog> log_messages(WebViewSetup& setup);

// A setup with just a label and a start address; add scripts and handlers to it.
inline WebViewSetup setup_for(std::string start_url, std::string label = "main") {
    WebViewSetup setup;
    setup.label = std::move(label);
    setup.start_url = std::move(start_url);
    return setup;
}

// The shared engine. Started on first use and stopped when the test program ends.
class Engine {
public:
    static Engine& shared();

    // Opens a window with its web view; the view starts loading setup.start_url.
    Result<std::unique_ptr<Window>> open(WebViewSetup setup, WindowOptions window = default_window());
    App& app() { return *app_; }
    const std::filesystem::path& profile_folder() const { return profile_; }
    void stop();

    static WindowOptions default_window();

private:
    Engine();
    std::unique_ptr<App> app_;
    std::thread thread_;
    std::filesystem::path profile_;
    bool stopped_ = false;
};

class Window {
public:
    Window(std::shared_ptr<WebView> view, std::shared_ptr<MessageLog> log);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    WebView& view() { return *view_; }

    // Evaluates in the top document, awaiting a promise; the value as JSON.
    Result<Json> eval(const std::string& script, std::chrono::milliseconds timeout = default_timeout);
    // Polls the expression until it is truthy; returns its last value.
    Result<Json> wait_until(const std::string& expression, std::chrono::milliseconds timeout = default_timeout);
    // Waits until the start address (or a later navigation) has fully loaded.
    Result<void> wait_for_load(std::chrono::milliseconds timeout = default_timeout);
    // One raw DevTools call on the page's session (or the browser's).
    Result<Json> devtools(const std::string& method, Json params = Json::object(), bool browser_level = false,
                          std::chrono::milliseconds timeout = default_timeout);

    // Real input: press and release at the centre of the element.
    Result<void> click(const std::string& selector, MouseButton button = MouseButton::left, int modifiers = 0);
    // A key by its DOM name ("Enter", "Tab", "a", "F12", "+"), with modifiers.
    Result<void> press_key(const std::string& key, int modifiers = 0);
    Result<void> type_text(const std::string& text);
    Result<void> screenshot(const std::filesystem::path& png_file);

    // Host-channel messages received so far, and waiting for the next one.
    std::vector<HostMessage> messages();
    Result<HostMessage> next_message(std::chrono::milliseconds timeout = default_timeout);
    // Forgets the messages received so far.
    void clear_messages();

    // Closes the window as its close button would and waits until it is gone.
    Result<void> close(std::chrono::milliseconds timeout = default_timeout);

private:
    std::shared_ptr<WebView> view_;
    std::shared_ptr<MessageLog> log_;
    std::size_t next_message_index_ = 0;
};

// A loopback HTTP server standing in for the hosted application.
class HttpServer {
public:
    struct Response {
        int status = 200;
        std::string content_type = "text/html; charset=utf-8";
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // The body is only the start of what Content-Length announces (twice
        // its size); the rest never comes and the connection stays open until
        // the server ends, as a long download's does.
        bool unfinished = false;
    };
    struct Request {
        std::string method;
        std::string target;  // path and query
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };

    HttpServer() : HttpServer(0) {}
    // On that loopback port (0: any free one); port() is 0 when it cannot be bound.
    explicit HttpServer(std::uint16_t port);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Serves the response for the exact path (query ignored); others get 404.
    void serve(const std::string& path, Response response);
    void serve_html(const std::string& path, std::string html) { serve(path, Response{200, "text/html; charset=utf-8", std::move(html), {}}); }
    std::uint16_t port() const { return port_; }
    // http://127.0.0.1:<port><path>; another host name (e.g. "localhost") makes a different site.
    std::string url(const std::string& path = "/", const std::string& host = "127.0.0.1") const;
    std::vector<Request> requests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

}  // namespace casement::testing

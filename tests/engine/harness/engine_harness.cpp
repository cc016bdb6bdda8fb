/*
 * Runs one real engine for a whole test program and gives tests blocking calls on its windows. The
 * app's event loop has a thread of its own; a test posts work to it or starts an asynchronous
 * call, then waits on a future with a time limit. Page messages take another way: a handler puts
 * them in a log, which the window reads under the log's mutex. Input and screenshots are DevTools
 * calls and share one path for waiting and errors. Failures come back as results, except while the
 * engine starts, when they are thrown.
 */
#include "engine_harness.hpp"

#include "chromium/fetch_translation.hpp"

#include <casement/chromium/devtools.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <map>

namespace casement::testing {

// Shared by the message handler and the window, so it lives as long as either of them. The mutex
// guards the messages, and changed is signalled after each one is added.
struct MessageLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<HostMessage> messages;
};

namespace {

// Gives up waiting without cancelling the work. The callers keep the promise in a shared pointer
// held by the callback, so an answer that comes after the timeout still has somewhere to go.
template <class T>
Result<T> wait_for(std::future<Result<T>>& future, std::chrono::milliseconds timeout, const std::string& what) {
    if (future.wait_for(timeout) != std::future_status::ready) return fail("timed out waiting for " + what);
    return future.get();
}

// Stops the shared engine when the test program ends, before static
// destruction, while its loop can still shut down in order.
class StopEngineAtEnd : public ::testing::EmptyTestEventListener {
public:
    explicit StopEngineAtEnd(Engine& engine) : engine_(engine) {}
    void OnTestProgramEnd(const ::testing::UnitTest&) override { engine_.stop(); }

private:
    Engine& engine_;
};

}  // namespace

// Must run before the window is created, since it replaces the handler in the setup. A handler the
// test had set is kept and called from the new one.
std::shared_ptr<MessageLog> log_messages(WebViewSetup& setup) {
    auto log = std::make_shared<MessageLog>();
    auto user_handler = std::move(setup.on_message);
    setup.on_message = [log, user_handler](WebView& view, HostMessage message) {
        // The test's handler runs before the message is moved into the log, and outside the lock.
        // A test woken by next_message can therefore rely on its handler having finished, and the
        // handler may itself read the log.
        if (user_handler) user_handler(view, message);
        std::lock_guard lock(log->mutex);
        log->messages.push_back(std::move(message));
        log->changed.notify_all();
    };
    return log;
}

// The first call starts the engine and registers its stop; later calls return the same one. If the
// start throws, the next call tries again.
Engine& Engine::shared() {
    // Deliberately never destroyed: stop() runs from the listener instead.
    static Engine* engine = [] {
        auto* created = new Engine();
        ::testing::UnitTest::GetInstance()->listeners().Append(new StopEngineAtEnd(*created));
        return created;
    }();
    return *engine;
}

WindowOptions Engine::default_window() {
    WindowOptions window;
    window.label = "main";
    window.title = "test";
    window.width = 1280;
    window.height = 800;
    return window;
}

// Each test program gets a fresh profile folder, so nothing stored by an earlier run can change a
// result.
Engine::Engine() {
    std::string pattern = (std::filesystem::temp_directory_path() / "casement-test-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so the string has to be a changeable
    // one.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a profile folder");
    profile_ = pattern;

    AppOptions options;
    options.headless.set(make_test_key(), true);
    options.engine.data_folder = profile_.string();
    // Tests close their windows one after another, and the loop has to outlast the last of them
    // for the next test.
    options.quit_when_last_window_closes = false;
    auto app = App::create(std::move(options));
    if (!app) throw std::runtime_error(app.error().message);
    app_ = std::move(*app);

    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] {
        app_->run([&ready](App&) -> Result<void> {
            ready.set_value();
            return {};
        });
    });
    // The constructor returns only once the app has called back from its own thread. The wait also
    // keeps the local promise alive until it has been set.
    started.wait();
}

// The order matters: the loop must end before its thread can be joined, the thread must be gone
// before the app it uses is destroyed, and the profile folder goes last, when the engine no longer
// uses it. A second call does nothing. A folder that can't be removed is no failure.
void Engine::stop() {
    if (stopped_) return;
    stopped_ = true;
    app_->loop().quit(0);
    thread_.join();
    app_.reset();  // ends the engine's processes
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
}

// The log is attached first, so messages sent while the page starts are not lost. The window is
// created on the loop's thread, while the calling thread waits for the result; called from the
// loop itself, this would wait for a task that can't run.
Result<std::unique_ptr<Window>> Engine::open(WebViewSetup setup, WindowOptions window) {
    auto log = log_messages(setup);
    auto created = std::make_shared<std::promise<Result<std::shared_ptr<WebView>>>>();
    auto future = created->get_future();
    app_->loop().post([this, created, setup = std::move(setup), window = std::move(window)]() mutable {
        created->set_value(app_->create_window(window, std::move(setup)));
    });
    auto view = wait_for(future, default_timeout, "the window");
    if (!view) return std::unexpected(view.error());
    return std::make_unique<Window>(std::move(*view), std::move(log));
}

Window::Window(std::shared_ptr<WebView> view, std::shared_ptr<MessageLog> log)
    : view_(std::move(view)), log_(std::move(log)) {}

Window::~Window() {
    // Reported in the test that owns the window: left open, it would fail the
    // next test's window of the same label instead.
    if (view_ && view_->alive())
        if (auto closed = close(); !closed) ADD_FAILURE() << "window " << view_->label() << ": " << closed.error().message;
}

// The value travels as JSON text, which is parsed without exceptions, so text that can't be parsed
// becomes an error naming it.
Result<Json> Window::eval(const std::string& script, std::chrono::milliseconds timeout) {
    auto result = std::make_shared<std::promise<Result<std::string>>>();
    auto future = result->get_future();
    view_->evaluate_with_result(script, [result](Result<std::string> value) { result->set_value(std::move(value)); });
    auto text = wait_for(future, timeout, "script: " + script.substr(0, 80));
    if (!text) return std::unexpected(text.error());
    auto parsed = Json::parse(*text, nullptr, false);
    if (parsed.is_discarded()) return fail("the result is not JSON: " + *text);
    return parsed;
}

// Evaluates the expression again and again until its value is neither null, false, 0 nor an empty
// string; an empty array or object counts as a value. The async wrapper lets the expression be a
// promise, whose settled value is what gets tested.
Result<Json> Window::wait_until(const std::string& expression, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Starts as an error, so that a timeout too short for a single evaluation still has a reason
    // to report.
    Result<Json> last = fail("not evaluated");
    while (std::chrono::steady_clock::now() < deadline) {
        // Errors while a page is loading (its context replaced) are retried.
        last = eval("(async () => (" + expression + "))()", timeout);
        if (last && !last->is_null() && *last != false && *last != 0 && *last != "") return last;
        std::this_thread::sleep_for(25ms);
    }
    return fail("timed out waiting until " + expression + (last ? "" : " (" + last.error().message + ")"));
}

Result<void> Window::wait_for_load(std::chrono::milliseconds timeout) {
    // The empty data page is complete as well, so without the second condition the wait could end
    // before the test's own page was there.
    auto loaded = wait_until("document.readyState === 'complete' && location.href !== 'data:text/html,'", timeout);
    if (!loaded) return std::unexpected(loaded.error());
    return {};
}

Result<Json> Window::devtools(const std::string& method, Json params, bool browser_level,
                              std::chrono::milliseconds timeout) {
    auto result = std::make_shared<std::promise<Result<Json>>>();
    auto future = result->get_future();
    chromium::devtools_call(
        make_test_key(), *view_, method, std::move(params),
        [result](Result<Json> reply) { result->set_value(std::move(reply)); }, browser_level);
    return wait_for(future, timeout, method);
}

// Clicks the middle of the first match, after scrolling it into view: a box at x 100 that is 50
// wide is clicked at 125. Dumping the selector as JSON makes it a quoted script string, so quotes
// inside it don't end the script's own.
Result<void> Window::click(const std::string& selector, MouseButton button, int modifiers) {
    auto centre = eval("(() => { const e = document.querySelector(" + Json(selector).dump() +
                       "); if (!e) return null; e.scrollIntoView({block: 'center'});"
                       " const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
    if (!centre) return std::unexpected(centre.error());
    // The script returns null when nothing matches, which is told apart here from a script that
    // failed.
    if (!centre->is_array()) return fail("no element matches " + selector);
    const char* name = button == MouseButton::left ? "left" : button == MouseButton::middle ? "middle" : "right";
    Json base = {{"x", (*centre)[0]}, {"y", (*centre)[1]}, {"modifiers", modifiers}};
    auto moved = base;
    // The pointer is moved there first, so the page sees it arrive before the button goes down.
    moved["type"] = "mouseMoved";
    if (auto r = devtools("Input.dispatchMouseEvent", moved); !r) return std::unexpected(r.error());
    for (const char* type : {"mousePressed", "mouseReleased"}) {
        auto event = base;
        event["type"] = type;
        event["button"] = name;
        event["clickCount"] = 1;
        if (auto r = devtools("Input.dispatchMouseEvent", event); !r) return std::unexpected(r.error());
    }
    return {};
}

namespace {
// What a key event needs beside the key's name. An empty text marks a key that types nothing.
struct KeyInfo {
    std::string code;
    int key_code;
    std::string text;
};

KeyInfo key_info(const std::string& key) {
    // Keys whose code or number can't be worked out from their name. The signs + and = share one
    // code and number and differ only in the text they type.
    static const std::map<std::string, KeyInfo> named = {
        {"Enter", {"Enter", 13, "\r"}},   {"Tab", {"Tab", 9, ""}},           {"Escape", {"Escape", 27, ""}},
        {"Backspace", {"Backspace", 8, ""}}, {"ArrowLeft", {"ArrowLeft", 37, ""}}, {"ArrowUp", {"ArrowUp", 38, ""}},
        {"ArrowRight", {"ArrowRight", 39, ""}}, {"ArrowDown", {"ArrowDown", 40, ""}}, {"F12", {"F12", 123, ""}},
        {"+", {"Equal", 187, "+"}},       {"=", {"Equal", 187, "="}},       {"-", {"Minus", 189, "-"}},
        {"0", {"Digit0", 48, "0"}},       {" ", {"Space", 32, " "}},        {"F1", {"F1", 112, ""}},
        {"F5", {"F5", 116, ""}},          {"Delete", {"Delete", 46, ""}},   {"Home", {"Home", 36, ""}},
    };
    if (auto found = named.find(key); found != named.end()) return found->second;
    // Both cases of a letter are the same key: a and A give KeyA and 65, and just the text keeps
    // the case. Shift is not implied and has to be passed as a modifier.
    if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
        char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        return {std::string("Key") + upper, upper, key};
    }
    // Other keys pass their name as the code, with number 0. A single character such as 5 still
    // types itself, while a longer name such as F2 types nothing.
    return {key, 0, key.size() == 1 ? key : ""};
}
}  // namespace

Result<void> Window::press_key(const std::string& key, int modifiers) {
    auto info = key_info(key);
    // With ctrl, meta or alt held the key is a shortcut and must not type its letter, so it goes
    // out as rawKeyDown without text. Shift alone still types.
    Json down = {{"type", info.text.empty() || (modifiers & (ctrl | meta | alt)) ? "rawKeyDown" : "keyDown"},
                 {"key", key},
                 {"code", info.code},
                 {"windowsVirtualKeyCode", info.key_code},
                 {"nativeVirtualKeyCode", info.key_code},
                 {"modifiers", modifiers}};
    if (down["type"] == "keyDown") down["text"] = info.text;
    if (auto r = devtools("Input.dispatchKeyEvent", down); !r) return std::unexpected(r.error());
    // The release repeats the press with the same key and modifiers, but without text, since the
    // character was already typed by the press.
    Json up = down;
    up["type"] = "keyUp";
    up.erase("text");
    if (auto r = devtools("Input.dispatchKeyEvent", up); !r) return std::unexpected(r.error());
    return {};
}

// Puts in the whole text at once, without key events. A test of key handlers needs press_key
// instead.
Result<void> Window::type_text(const std::string& text) {
    if (auto r = devtools("Input.insertText", {{"text", text}}); !r) return std::unexpected(r.error());
    return {};
}

Result<void> Window::screenshot(const std::filesystem::path& png_file) {
    auto shot = devtools("Page.captureScreenshot", {{"format", "png"}});
    if (!shot) return std::unexpected(shot.error());
    // The picture arrives as base64 text inside the reply. The file is opened in binary mode so
    // that no byte of the image is converted on the way.
    auto bytes = chromium::base64_decode(shot->value("data", std::string()));
    if (!bytes) return std::unexpected(bytes.error());
    std::ofstream out(png_file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (!out) return fail("cannot write " + png_file.string());
    return {};
}

// Returns a copy, since the handler may add messages while the caller looks through them. It does
// not move the position of next_message.
std::vector<HostMessage> Window::messages() {
    std::lock_guard lock(log_->mutex);
    return log_->messages;
}

void Window::clear_messages() {
    std::lock_guard lock(log_->mutex);
    log_->messages.clear();
    // The position counts from the log's start, so it has to go back with the log; otherwise
    // next_message would pass over the first new messages.
    next_message_index_ = 0;
}

// Hands out messages in the order they came, and one that is already waiting is returned at once.
// They stay in the log, so messages() still shows them afterwards.
Result<HostMessage> Window::next_message(std::chrono::milliseconds timeout) {
    std::unique_lock lock(log_->mutex);
    if (!log_->changed.wait_for(lock, timeout, [&] { return log_->messages.size() > next_message_index_; }))
        return fail("timed out waiting for a host message");
    return log_->messages[next_message_index_++];
}

// Closing is only asked for here, so the view is checked every 20 ms until it is gone. Returning
// earlier would let the next window of the same label meet this one.
Result<void> Window::close(std::chrono::milliseconds timeout) {
    chromium::close_window(make_test_key(), *view_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (view_->alive()) {
        if (std::chrono::steady_clock::now() > deadline) return fail("timed out waiting for the window to close");
        std::this_thread::sleep_for(20ms);
    }
    return {};
}

}  // namespace casement::testing

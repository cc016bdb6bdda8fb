// Differential compatibility: one table of small hosted-application probes,
// each run against raw Chromium as a user starts it and against the built quorvanta program started as a user starts it, both
// showing the same page from a loopback server that stands in for the hosted
// application. Outcomes must agree, except for the differences the shell's job
// requires, which the table names with quorvanta's expected outcome.
#include "engine_harness.hpp"
#include "processes.hpp"
#include "support/c_strings.hpp"
#include "support/cdp_client.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

// Runs every probe of a table in two browsers, raw Chromium and the quorvanta program, and
// compares what the page reports. The fixture starts one loopback HTTP server, one WebSocket echo
// server and both browsers once per suite, then drives each browser over its own DevTools
// connection. A probe loads /probe, runs its arming script, lets the driver act as a user would,
// and polls a reading script until it gives an outcome. Quorvanta must start first, because the
// Chromium executable is found by looking through its running child processes.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using casement::testing::HttpServer;
using quorvanta::testing::CdpClient;
using quorvanta::testing::CdpEvent;
using quorvanta::testing::Json;
namespace fs = std::filesystem;

constexpr auto deadline = 30s;

// Strings need their own overload because std::string does not convert to bool. For them an empty
// string means not there yet, which lets wait_for poll a file's contents or a target id directly.
bool present(const std::string& text) { return !text.empty(); }
template <typename T>
bool present(const T& value) {
    // Covers bool, optional and the like. An optional is present as soon as it holds a value, even
    // when that value is JSON false.
    return static_cast<bool>(value);
}

// Polls every 25 ms until the probe gives a present value, and returns a default-constructed one
// on timeout: false, an empty string or an empty optional. Callers must therefore treat that value
// as failure.
template <typename Probe>
auto wait_for(Probe probe, std::chrono::milliseconds timeout = deadline) -> decltype(probe()) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto value = probe(); present(value)) return value;
        // The clock is read after the probe, so the probe runs at least once, and one that blocks
        // can carry the wait past the timeout.
        if (std::chrono::steady_clock::now() > end) return {};
        std::this_thread::sleep_for(25ms);
    }
}

// A missing or unreadable file gives an empty string, the same as an empty file. The polling
// callers rely on this: a port file or download that does not exist yet simply counts as not
// present.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Splits /proc/<pid>/cmdline at its NUL bytes. A process that has already gone gives an empty
// list, so the search for the engine just passes over it.
std::vector<std::string> command_line(pid_t pid) {
    std::vector<std::string> args;
    std::istringstream text(read_file("/proc/" + std::to_string(pid) + "/cmdline"));
    for (std::string item; std::getline(text, item, '\0');) args.push_back(item);
    // Chromium may rewrite its command line into one space-joined string.
    if (args.size() == 1 && args[0].find(' ') != std::string::npos) {
        std::istringstream words(args[0]);
        args.clear();
        for (std::string word; std::getline(words, word, ' ');) args.push_back(word);
    }
    return args;
}

// A program under its own virtual display, in a process group of its own,
// with a fresh HOME; killed with everything it started unless it has ended.
class Spawned {
public:
    // Builds the child's environment and starts it with stdout and stderr going to files in
    // `logs`, which must already exist. posix_spawn does not search PATH, so argv[0] has to be a
    // path. A failed start leaves pid_ at -1, which start() checks.
    Spawned(std::vector<std::string> argv, const std::map<std::string, std::string>& env, const fs::path& logs) {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            std::string name(entry.substr(0, entry.find('=')));
            // Inherited entries that `env` replaces are dropped, or the child would see the same
            // name twice. The display variables go because xvfb-run provides its own, and
            // CASEMENT_ settings go so that the tester's shell cannot change how the program runs.
            if (env.contains(name) || name == "DISPLAY" || name == "XAUTHORITY" || name.starts_with("CASEMENT_")) continue;
            environment.emplace_back(entry);
        }
        for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Append mode keeps the output of the first run when the restart probe starts the program
        // again with the same log folder.
        posix_spawn_file_actions_addopen(&actions, 1, (logs / "stdout").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (logs / "stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid. That is what lets the
        // destructor signal the whole group through the negative pid.
        posix_spawnattr_setpgroup(&attributes, 0);
        auto c_argv = quorvanta::testing::c_strings(argv);
        auto c_env = quorvanta::testing::c_strings(environment);
        if (posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, c_argv.data(), c_env.data()) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Spawned() {
        // Once wait_exit has reaped the child, its pid may belong to another process, so nothing
        // is signalled then. Otherwise the group is killed and the direct child reaped, so no
        // zombie stays behind.
        if (pid_ > 0 && !ended_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // waitpid with WNOHANG gives 0 while the child runs and its pid once it has ended, and that
    // call also reaps it. A child can be reaped only once, so call this no more than once per
    // process.
    bool wait_exit() {
        ended_ = wait_for([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; });
        return ended_;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// A WebSocket endpoint on the hosted host that answers each text message
// with "echo " and the message (short unfragmented messages only).
class WebSocketEcho {
public:
    // Binds to port 0, so the system picks a free loopback port, which the page later learns from
    // /socket-port. The first accept is queued before the thread starts, since io_context::run
    // returns at once when it has no work.
    WebSocketEcho() {
        asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.bind(endpoint);
        acceptor_.listen();
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    // Stopping the context makes run() return even with reads pending, and the join ensures that
    // no handler is still running when the acceptor and the context are destroyed.
    ~WebSocketEcho() {
        io_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    // One client connection. Nothing but its pending handlers owns it: each captures a shared_ptr
    // to it, so when a handler returns without queueing another operation the last reference goes
    // and the socket closes.
    struct Connection : std::enable_shared_from_this<Connection> {
        explicit Connection(asio::ip::tcp::socket socket) : socket(std::move(socket)) {}
        asio::ip::tcp::socket socket;
        asio::streambuf buffer;
        std::string out;

        void start() {
            // Reads the HTTP upgrade request up to its blank line, answers the handshake and goes
            // on to frames. A read error or a request without the key header ends the connection
            // without a reply.
            asio::async_read_until(socket, buffer, "\r\n\r\n", [self = shared_from_this()](auto ec, std::size_t size) {
                if (ec) return;
                std::string head(asio::buffers_begin(self->buffer.data()), asio::buffers_begin(self->buffer.data()) + size);
                // read_until may have read beyond the blank line. Only the header is consumed, so
                // bytes of a first frame that came with it stay in the buffer for read_frame.
                self->buffer.consume(size);
                auto at = head.find("Sec-WebSocket-Key: ");
                if (at == std::string::npos) return;
                // 19 is the length of "Sec-WebSocket-Key: ", so this takes the header's value up
                // to the end of its line. The constant appended is the one RFC 6455 fixes for the
                // handshake; a browser refuses the connection unless the SHA-1 of the two, in
                // Base64, comes back.
                auto key = head.substr(at + 19, head.find("\r\n", at) - at - 19) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
                unsigned char digest[SHA_DIGEST_LENGTH];
                SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
                char accept[64] = {};
                // The 20-byte digest becomes 28 Base64 characters and a terminating NUL, which
                // fits in the 64-byte array and lets it be read as a C string.
                EVP_EncodeBlock(reinterpret_cast<unsigned char*>(accept), digest, SHA_DIGEST_LENGTH);
                self->send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Accept: " + std::string(accept) + "\r\n\r\n");
                self->read_frame();
            });
        }
        void send(std::string bytes) {
            // asio::buffer does not own its bytes, so the string lives in a shared_ptr that the
            // completion handler holds until the write is done.
            auto kept = std::make_shared<std::string>(std::move(bytes));
            asio::async_write(socket, asio::buffer(*kept), [self = shared_from_this(), kept](auto, std::size_t) {});
        }
        // Header, mask and payload of one client frame; a close frame ends the connection.
        void read_frame() {
            // How many bytes are still missing to have n in the buffer. An earlier read may
            // already have brought more than it asked for; with 10 bytes buffered, need(2) is 0
            // and the read completes without waiting for the socket.
            auto need = [this](std::size_t n) { return buffer.size() >= n ? 0 : n - buffer.size(); };
            asio::async_read(socket, buffer, asio::transfer_at_least(need(2)), [self = shared_from_this(), need](auto ec, std::size_t) {
                if (ec) return;
                auto bytes = asio::buffers_begin(self->buffer.data());
                const auto opcode = static_cast<unsigned char>(bytes[0]) & 0x0f;
                // The low seven bits hold the payload length. Values 126 and 127 announce a longer
                // length field, which is not parsed here, so messages must stay below 126 bytes.
                const std::size_t length = static_cast<unsigned char>(bytes[1]) & 0x7f;
                // A client frame is 2 header bytes, 4 mask bytes and the payload. For "ping" the
                // length is 4, so 10 bytes must be there before it is decoded.
                asio::async_read(self->socket, self->buffer, asio::transfer_at_least(need(6 + length)),
                                 [self, opcode, length](auto ec, std::size_t) {
                                     if (ec || opcode == 8) return;
                                     auto frame = asio::buffers_begin(self->buffer.data());
                                     std::string text = "echo ";
                                     // The mask is at bytes 2 to 5 and the payload starts at byte
                                     // 6; each payload byte is XORed with the mask byte at its
                                     // index modulo 4.
                                     for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(frame[6 + i] ^ frame[2 + i % 4]);
                                     self->buffer.consume(6 + length);
                                     // 0x81 marks a final text frame, and a server's frames carry
                                     // no mask. "ping" is answered with "echo ping", length 9. The
                                     // reply's length must also fit in seven bits below 126, so a
                                     // payload can have at most 120 bytes.
                                     self->send(std::string{'\x81', static_cast<char>(text.size())} + text);
                                     self->read_frame();
                                 });
            });
        }
    };

    // Takes one connection, starts it and queues the next accept. An accept error ends the loop,
    // so no further connections are taken.
    void accept() {
        acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
            if (ec) return;
            std::make_shared<Connection>(std::move(socket))->start();
            accept();
        });
    }

    // The context is declared before the acceptor that uses it, so it is destroyed after it.
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_{io_};
    std::thread thread_;
};

// What the driver does between a probe's two scripts, as a user would.
enum class Action {
    none,
    gesture,        // `read` runs with a user gesture
    click,          // a real click on `target`, with `modifiers`
    keys,           // the chords below, pressed in turn
    dialogs,        // accepts each dialog as it opens (prompts get "typed")
    drag_text,      // drags plain text onto `target`
    drag_file,      // drags a file onto `target`
    download,       // waits for the download folder to hold the file
    restart,        // closes the window (ending the program) and starts it again
};

// One row of the table. `arm` runs after /probe has loaded, then `action`, then `read` is polled;
// `read` must give null while the outcome is not there yet, because null means keep waiting.
// Download does not use `read` at all. Rows are filled by position, so the order of the fields
// matters.
struct Probe {
    std::string name;
    std::string arm;   // page expression run first; may be empty
    Action action;
    std::string read;  // page expression giving the outcome
    std::string target = {};
    int modifiers = 0;
    // Only for intended differences: quorvanta's own outcome, and why.
    Json quorvanta = nullptr;
    std::string reason = {};
};

void PrintTo(const Probe& probe, std::ostream* out) { *out << probe.name; }

// One key press as Input.dispatchKeyEvent wants it: the DOM key and code, the Windows virtual key
// code, and a bit mask of modifiers.
struct Chord {
    const char* key;
    const char* code;
    int key_code;
    int modifiers;  // 2 Ctrl, 8 Shift
};
// The order matters: KeyboardShortcutsReachThePage expects its list in exactly this sequence, one
// entry per chord. The mask 2 | 8 makes "I" arrive as Ctrl+Shift+I.
constexpr Chord chords[] = {
    {"c", "KeyC", 67, 2}, {"v", "KeyV", 86, 2}, {"a", "KeyA", 65, 2},   {"z", "KeyZ", 90, 2},
    {"f", "KeyF", 70, 2}, {"=", "Equal", 187, 2}, {"-", "Minus", 189, 2}, {"0", "Digit0", 48, 2},
    {"F12", "F12", 123, 0}, {"I", "KeyI", 73, 2 | 8}, {"t", "KeyT", 84, 2},   {"s", "KeyS", 83, 2},
    {"h", "KeyH", 72, 2},
};

// One browser (raw Chromium or quorvanta's engine) and our session on its window.
struct Side {
    std::string name;
    fs::path folder;  // HOME and XDG_DATA_HOME live here
    fs::path port_file;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    // Declared before the DevTools client, so on destruction the client goes first and the browser
    // is killed after it.
    std::unique_ptr<Spawned> process;
    std::unique_ptr<CdpClient> cdp;
    // The window's DevTools target id and the session attached to it. Both are set again by
    // start(), so they change over a restart.
    std::string target, session;
    bool own_start_address = false;  // the window first leaves its blank document for an address of its own

    fs::path downloads() const { return folder / "home" / "Downloads"; }
};

// Starts the side's browser, connects to its DevTools port and attaches to its window's page.
// Returns an empty string on success and a message otherwise. It is also used for a restart, and
// then the old port file must be gone first, or its stale port would be read.
std::string start(Side& side) {
    side.process = std::make_unique<Spawned>(side.argv, side.env, side.folder);
    if (side.process->pid() <= 0) return "cannot start " + side.argv[0];
    auto port_text = wait_for([&]() -> std::string {
        // The file may be read while it is being written. Requiring the newline before the path
        // ensures that the port's own line is complete.
        auto text = read_file(side.port_file);
        // The port, then the browser's path; the second line may lack its newline.
        return text.find("\n/devtools/browser/") != std::string::npos ? text : std::string();
    });
    if (port_text.empty()) return side.name + " wrote no DevToolsActivePort: " + read_file(side.folder / "stderr");
    std::istringstream lines(port_text);
    std::string port, path;
    std::getline(lines, port);
    std::getline(lines, path);
    auto client = CdpClient::connect(static_cast<std::uint16_t>(std::stoi(port)), path);
    if (!client) return client.error();
    side.cdp = std::move(*client);
    // The window's page: the one showing neither developer tools nor a chrome:// page.
    side.target = wait_for([&]() -> std::string {
        auto targets = side.cdp->call("Target.getTargets");
        if (!targets) return {};
        for (const auto& info : targets->value("targetInfos", Json::array()))
            if (auto url = info.value("url", ""); info.value("type", "") == "page" && !url.starts_with("devtools://") &&
                !url.starts_with("chrome") && (!side.own_start_address || url != "data:text/html,"))
                return info.value("targetId", "");
        return {};
    });
    if (side.target.empty()) return side.name + " shows no page";
    auto session = side.cdp->attach(side.target);
    if (!session) return session.error();
    side.session = *session;
    // Page.enable is what makes the browser send the dialog and same-document navigation events
    // that run() waits for.
    for (const char* domain : {"Page.enable", "Runtime.enable"})
        if (auto r = side.cdp->call(domain, Json::object(), side.session); !r) return r.error();
    // A visible window of its own gets focus; the clipboard and key probes need it.
    (void)side.cdp->call("Page.bringToFront", Json::object(), side.session);
    return {};
}

// Evaluates in the page, waiting for a promise to settle and returning its value as JSON. The
// optional always holds something: a failed call or a thrown exception becomes an object with an
// "error" member, which settled() recognises and a failing comparison prints. An undefined result
// has no value in the reply and becomes null.
std::optional<Json> evaluate(Side& side, const std::string& expression, bool gesture = false) {
    auto reply = side.cdp->call("Runtime.evaluate",
                                {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true},
                                 {"userGesture", gesture}},
                                side.session);
    if (!reply) return Json{{"error", reply.error()}};
    if (reply->contains("exceptionDetails"))
        return Json{{"error", reply->value("/exceptionDetails/exception/description"_json_pointer,
                                           reply->value("/exceptionDetails/text"_json_pointer, std::string()))}};
    return reply->value("/result/value"_json_pointer, Json());
}

// Navigates and waits until the document at exactly this URL is complete. The address is checked
// together with readyState because the document being left may itself still be complete on the
// first poll. Returns an empty string on success.
std::string open_page(Side& side, const std::string& url) {
    if (auto r = side.cdp->call("Page.navigate", {{"url", url}}, side.session); !r) return r.error();
    auto loaded = wait_for([&] {
        auto state = evaluate(side, "document.readyState === 'complete' && location.href");
        return state && *state == url;
    });
    return loaded ? std::string() : side.name + " did not load " + url;
}

// The ids of the open pages apart from developer tools. run() takes this set before and after a
// probe, and the difference is the windows the probe opened.
std::set<std::string> page_targets(Side& side) {
    std::set<std::string> ids;
    if (auto targets = side.cdp->call("Target.getTargets"))
        for (const auto& info : targets->value("targetInfos", Json::array()))
            if (info.value("type", "") == "page" && !info.value("url", "").starts_with("devtools://"))
                ids.insert(info.value("targetId", ""));
    return ids;
}

// The element's centre in viewport coordinates, as input events expect them: the 300 by 200 zone
// at the page's corner gives [150, 100]. Dumping the selector as JSON quotes it as a script
// string. A missing element makes the script throw, so the result is an error object and not an
// array, which callers check.
std::optional<Json> centre_of(Side& side, const std::string& selector) {
    return evaluate(side, "(() => { const r = document.querySelector(" + Json(selector).dump() +
                              ").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
}

std::string click(Side& side, const std::string& selector, int modifiers) {
    auto at = centre_of(side, selector);
    if (!at || !at->is_array()) return "no element " + selector;
    for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
        Json event = {{"type", type}, {"x", (*at)[0]}, {"y", (*at)[1]}, {"modifiers", modifiers}};
        // The move carries no button. Press and release need the left button and a click count of
        // 1 for the page to receive a click.
        if (std::string_view(type) != "mouseMoved") event.update({{"button", "left"}, {"clickCount", 1}});
        if (auto r = side.cdp->call("Input.dispatchMouseEvent", event, side.session); !r) return r.error();
    }
    return {};
}

// Plays a drag from outside the page: enter, over and drop at the element's centre, with the given
// data. The page must cancel dragover, as record_drops does, for the drop to be delivered.
std::string drag(Side& side, const std::string& selector, Json data) {
    auto at = centre_of(side, selector);
    if (!at || !at->is_array()) return "no element " + selector;
    // 1 allows the copy operation.
    data["dragOperationsMask"] = 1;
    for (const char* type : {"dragEnter", "dragOver", "drop"})
        if (auto r = side.cdp->call("Input.dispatchDragEvent",
                                    {{"type", type}, {"x", (*at)[0]}, {"y", (*at)[1]}, {"data", data}}, side.session);
            !r)
            return r.error();
    return {};
}

// A page value that is there: not null and not an evaluation error.
bool settled(const std::optional<Json>& value) {
    // False, zero and an empty string are real outcomes and end the wait; a null or an error keeps
    // it going.
    return value && !value->is_null() && !(value->is_object() && value->contains("error"));
}

// The servers and both browsers are static and shared by all probes, so cookies, storage and
// registered workers carry over from one probe to the next. Set-up problems are kept in `failure`,
// which each test asserts to be empty before it touches a browser.
class Compat : public ::testing::TestWithParam<Probe> {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static Json run(Side& side, const Probe& probe);

    static inline HttpServer* server = nullptr;
    static inline WebSocketEcho* sockets = nullptr;
    static inline Side* raw = nullptr;
    static inline Side* quorvanta = nullptr;
    static inline fs::path root;
    static inline std::string failure;
};

// All pages, scripts and data come from one origin, so workers, storage and fetches are
// same-origin for the probes.
void serve_hosted_app(HttpServer& server) {
    constexpr const char* javascript = "text/javascript";
    server.serve_html("/probe", "<!doctype html><title>probe</title><body style='margin:0'>"
                                "<div id=zone style='width:300px;height:200px;background:#ddd'>drop here</div>");
    server.serve_html("/blank", "<!doctype html><title>blank</title>");
    server.serve_html("/next", "<!doctype html><title>next</title>");
    server.serve("/data", {200, "application/json", R"({"hello":"hosted"})", {}});
    server.serve("/events", {200, "text/event-stream", "data: streamed\n\n", {}});
    server.serve("/file.txt", {200, "text/plain", "downloaded bytes",
                               {{"Content-Disposition", "attachment; filename=\"file.txt\""}}});
    // Served from the root, so its default scope is the whole origin. skipWaiting and claim let it
    // take control without a reload. It answers /from-worker alone, a path the server has no entry
    // for, so that text can only come from the worker; other requests go on to the network.
    server.serve("/sw.js", {200, javascript, R"(
        self.addEventListener('install', () => self.skipWaiting());
        self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
        self.addEventListener('fetch', (e) => {
          if (new URL(e.request.url).pathname === '/from-worker')
            e.respondWith(new Response('answered by the service worker'));
        });)", {}});
    server.serve("/echo.js", {200, javascript, "onmessage = (e) => postMessage('echo ' + e.data);", {}});
    server.serve("/shared.js", {200, javascript,
                                "onconnect = (e) => { const port = e.ports[0];"
                                " port.onmessage = (m) => port.postMessage('shared ' + m.data); };", {}});
}

void Compat::SetUpTestSuite() {
    const fs::path xvfb_run = "/usr/bin/xvfb-run";
    // A missing xvfb-run makes the tests fail with this message instead of skipping them.
    if (!fs::exists(xvfb_run)) {
        failure = "xvfb-run is not installed";
        return;
    }
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "quorvanta-compat-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    server = new HttpServer();
    serve_hosted_app(*server);
    sockets = new WebSocketEcho();
    // The echo server's port is chosen at run time, so the page fetches it from here before
    // opening its socket.
    server->serve("/socket-port", {200, "application/json", std::to_string(sockets->port()), {}});

    // Makes a side with a home and a data folder of its own under the root, so neither browser
    // sees the other's profile or the tester's.
    auto prepare = [&](const std::string& name) {
        auto* side = new Side;
        side->name = name;
        side->folder = root / name;
        fs::create_directories(side->folder / "home");
        fs::create_directories(side->folder / "data");
        side->env = {{"HOME", (side->folder / "home").string()},
                     {"XDG_DATA_HOME", (side->folder / "data").string()},
                     // Nothing the pages hand to the desktop may start a browser of its own.
                     {"BROWSER", "/bin/true"}};
        return side;
    };
    quorvanta = prepare("quorvanta");
    // Switches the program's DevTools port on. An inherited variable with this prefix is dropped
    // by Spawned, but entries set in `env` are added afterwards.
    quorvanta->env["CASEMENT_WEBVIEW_AUTOMATION"] = "true";
    quorvanta->own_start_address = true;
    // -a makes xvfb-run look for a free display number, so the two sides can run at once. Both get
    // the same screen size.
    quorvanta->argv = {xvfb_run.string(), "-a", "-s", "-screen 0 1920x1080x24", fs::canonical(QUORVANTA_PATH).string()};
    quorvanta->port_file = quorvanta->folder / "data" / "com.kemra.quorvanta" / "DevToolsActivePort";
    // Has to succeed before the raw side is prepared, since the search below reads the command
    // lines of the running program's processes.
    if (failure = start(*quorvanta); !failure.empty()) return;

    // The engine quorvanta started, whose executable raw Chromium is.
    std::vector<std::string> engine;
    // The engine is a child of the program, which is a child of xvfb-run.
    std::vector<pid_t> family{quorvanta->process->pid()};
    // Walks the process tree breadth first, adding children to the list while going through it,
    // hence the index instead of iterators. Parents are looked at before their children, and the
    // walk ends at the first process with the debugging-pipe switch; its first argument is the
    // executable the raw side runs.
    for (std::size_t i = 0; i < family.size() && engine.empty(); ++i) {
        auto args = command_line(family[i]);
        if (std::ranges::find(args, "--remote-debugging-pipe") != args.end()) engine = args;
        auto children = casement::testing::children_of(family[i]);
        family.insert(family.end(), children.begin(), children.end());
    }
    if (engine.empty()) {
        failure = "cannot find quorvanta's engine";
        return;
    }
    // Raw Chromium as a user starts it, with a profile of its own and a port
    // to be driven through (no pipe, which would flag it as remote-controlled),
    // and none of the program's switches.
    raw = prepare("raw");
    raw->argv = {xvfb_run.string(), "-a", "-s", "-screen 0 1920x1080x24", engine.front(),
                 "--user-data-dir=" + (raw->folder / "profile").string(), "--remote-debugging-port=0",
                 "--no-first-run",
                 // The port flags the engine as remote-controlled, as the pipe
                 // does; a user's Chromium has neither, and this takes back
                 // exactly that (navigator.webdriver).
                 "--disable-blink-features=AutomationControlled"};
    // Chromium refuses to run as root with its sandbox on, as in many containers.
    if (::geteuid() == 0) raw->argv.push_back("--no-sandbox");
    raw->argv.push_back("about:blank");
    raw->port_file = raw->folder / "profile" / "DevToolsActivePort";
    failure = start(*raw);
}

// Also runs after a set-up that stopped early, when some pointers are still null, which delete
// accepts. Deleting the sides kills their browsers, so nothing writes to the folders by the time
// they are removed.
void Compat::TearDownTestSuite() {
    delete raw;
    delete quorvanta;
    delete server;
    delete sockets;
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
}

// Runs one probe on one side and returns its outcome as JSON. Errors are returned as JSON too, so
// that they take part in the comparison and show in its message. Dialogs and download return from
// inside the switch, as they have an outcome of their own form; the other actions go on to the
// polling of `read` below.
Json Compat::run(Side& side, const Probe& probe) {
    auto opened = page_targets(side);
    if (auto error = open_page(side, server->url("/probe")); !error.empty()) return {{"error", error}};
    // Drops the events of loading /probe, so that a later wait can only match what the probe
    // itself causes.
    side.cdp->clear_events();
    if (!probe.arm.empty()) {
        // Evaluated with a user gesture and awaited. A script that opens a dialog must put it off
        // with setTimeout, as the dialog probes do, or the dialog would hold up this very call
        // before anyone answers it.
        auto armed = evaluate(side, probe.arm, true);
        if (armed && armed->is_object() && armed->contains("error")) return {{"arm", *armed}};
    }
    std::string error;
    switch (probe.action) {
    case Action::none:
    case Action::gesture:
        // Nothing to do here for either: the gesture is given when `read` is evaluated below.
        break;
    case Action::click:
        error = click(side, probe.target, probe.modifiers);
        // A same-document commit travels to the browser behind any request for a
        // new window the click made, so once it is seen that window exists.
        if (error.empty() && evaluate(side, "history.replaceState(history.state, ''), 0"))
            (void)side.cdp->wait_for_event(
                [&](const CdpEvent& e) { return e.session == side.session && e.method == "Page.navigatedWithinDocument"; },
                10s);
        break;
    case Action::keys:
        // Keys reach only the page that has the focus: like a user's, they
        // wait until the window has taken it, which a loaded machine delays.
        (void)wait_for([&]() -> std::optional<Json> {
            auto focused = evaluate(side, "document.hasFocus()");
            return focused && *focused == true ? focused : std::nullopt;
        });
        // Each chord is pressed and released before the next, so the page records them in table
        // order. A failed dispatch does not stop the loop; the error is reported after the switch.
        for (const auto& chord : chords)
            for (const char* type : {"rawKeyDown", "keyUp"})
                if (auto r = side.cdp->call("Input.dispatchKeyEvent",
                                            {{"type", type}, {"key", chord.key}, {"code", chord.code},
                                             {"windowsVirtualKeyCode", chord.key_code},
                                             {"nativeVirtualKeyCode", chord.key_code}, {"modifiers", chord.modifiers}},
                                            side.session);
                    !r)
                    error = r.error();
        break;
    case Action::dialogs: {
        // Answers dialogs until the outcome is there: a dialog left open blocks the page.
        auto types = Json::array();
        // Each round waits up to 100 ms for a dialog and reads the page only when none came. For
        // alert, confirm and prompt the types become ["alert", "confirm", "prompt"], with confirm
        // answering true and prompt answering "typed".
        auto read = wait_for([&]() -> std::optional<Json> {
            if (auto dialog = side.cdp->wait_for_event(
                    [&](const CdpEvent& e) { return e.session == side.session && e.method == "Page.javascriptDialogOpening"; },
                    100ms)) {
                types.push_back(dialog->params.value("type", ""));
                (void)side.cdp->call("Page.handleJavaScriptDialog", {{"accept", true}, {"promptText", "typed"}},
                                     side.session);
                // Starts another round at once, since accepting one dialog may open the next.
                return std::nullopt;
            }
            auto value = evaluate(side, probe.read);
            return settled(value) ? value : std::nullopt;
        });
        return {{"dialogs", types}, {"page", read.value_or(Json("no outcome"))}};
    }
    case Action::drag_text:
        error = drag(side, probe.target, {{"items", {{{"mimeType", "text/plain"}, {"data", "dragged text"}}}}});
        break;
    case Action::drag_file: {
        // The file has to exist on disk, since the drag passes only its path.
        auto file = side.folder / "dropped.txt";
        std::ofstream(file) << "a file";
        error = drag(side, probe.target, {{"items", Json::array()}, {"files", {file.string()}}});
        // Then text, whose arrival shows the file's drop has been dealt with.
        if (error.empty())
            error = drag(side, probe.target, {{"items", {{{"mimeType", "text/plain"}, {"data", "dragged text"}}}}});
        break;
    }
    case Action::download: {
        // Chromium downloads under a temporary name and renames at the end, so once file.txt has
        // contents they are complete. After a timeout the outcome is an empty string, which still
        // gets compared.
        auto saved = wait_for([&] { return read_file(side.downloads() / "file.txt"); }, 15s);
        return {{"saved", saved}};
    }
    case Action::restart: {
        // As a user closes the program: its one window. Closing the browser
        // instead would be the same for raw Chromium, which stays for its port.
        auto closed = side.cdp->call("Target.closeTarget", {{"targetId", side.target}});
        if (!closed) return {{"error", closed.error()}};
        // Quorvanta ends when its window closes, so waiting is enough. For the raw side the comma
        // operator first sends Browser.close, ignores its reply, and then waits.
        if (side.own_start_address ? !side.process->wait_exit()
                                   : (side.cdp->call("Browser.close"), !side.process->wait_exit()))
            return {{"error", side.name + " did not end on closing its window"}};
        // The connection belongs to the ended browser. Its port file has to go too, or start()
        // would find the old port before the new browser has written its own.
        side.cdp.reset();
        fs::remove(side.port_file);
        if (error = start(side); !error.empty()) return {{"error", error}};
        // A restarted browser shows its own start page. Opening /probe again returns to the same
        // origin, as the server and its port have not changed, and so to the storage the arming
        // script filled.
        if (error = open_page(side, server->url("/probe")); !error.empty()) return {{"error", error}};
        break;
    }
    }
    if (!error.empty()) return {{"error", error}};
    // The outcome may follow a navigation or an event: wait until it is there.
    std::optional<Json> last;
    // Polls for up to 10 seconds. If nothing settles, the last value seen, perhaps an error
    // object, becomes the outcome, so a failure shows what the page said.
    auto outcome = wait_for([&]() -> std::optional<Json> {
        last = evaluate(side, probe.read, probe.action == Action::gesture);
        return settled(last) ? last : std::nullopt;
    }, 10s).value_or(last.value_or(Json()));
    // Windows the probe opened: counted, then closed.
    auto now = page_targets(side);
    int new_windows = 0;
    // A page counts as new if it was not open before the probe. The side's own window is left out
    // by id, because after a restart that id is new as well. Closing the others keeps them from
    // reaching the next probe.
    for (const auto& id : now)
        if (!opened.contains(id) && id != side.target) {
            ++new_windows;
            (void)side.cdp->call("Target.closeTarget", {{"targetId", id}});
        }
    // Clicks always report the window count, so zero is stated: a link kept in place gives
    // {"page": "/probe", "windows": 0}. Other actions add the count only when a window opened, and
    // otherwise return the bare outcome.
    if (new_windows > 0 || probe.action == Action::click) return {{"page", outcome}, {"windows", new_windows}};
    return outcome;
}

TEST_P(Compat, SameOutcomeAsChromium) {
    ASSERT_TRUE(failure.empty()) << failure;
    const auto& probe = GetParam();
    // The sides run one after the other, each doing the complete probe. A null in the table's
    // quorvanta field asks for equal outcomes, so null itself cannot be given as an intended
    // difference.
    auto in_chromium = run(*raw, probe);
    auto in_quorvanta = run(*quorvanta, probe);
    if (probe.quorvanta.is_null()) {
        EXPECT_EQ(in_quorvanta, in_chromium);
    } else {
        // An intended difference: quorvanta does exactly this, and Chromium does not.
        EXPECT_EQ(in_quorvanta, probe.quorvanta) << probe.reason;
        // Fails once Chromium gives the listed outcome too, so a row cannot go on claiming a
        // difference that has disappeared.
        EXPECT_NE(in_chromium, probe.quorvanta) << "no longer a difference: " << in_chromium.dump();
    }
    std::cout << "  chromium:  " << in_chromium.dump() << "\n  quorvanta: " << in_quorvanta.dump() << "\n";
}

// A fragment to paste into an async function, where it leaves `worker` in scope for the code after
// it. `ready` can resolve while the worker is still activating, so the loop checks the state again
// after each change.
const std::string wait_activated = R"(
    const worker = (await navigator.serviceWorker.ready).active;
    while (worker.state !== 'activated')
        await new Promise((changed) => worker.addEventListener('statechange', changed, {once: true}));)";

const std::string record_keys = R"((() => { window.seen = [];
    addEventListener('keydown', (e) => {
      window.seen.push((e.ctrlKey ? 'Ctrl+' : '') + (e.shiftKey ? 'Shift+' : '') + e.key +
                       (e.defaultPrevented ? ' taken' : ''));
      e.preventDefault();  // the page handles its own shortcuts
    }); })())";

// Cancelling dragover marks the zone as accepting drops; without that no drop event would come.
// Each drop is noted with its types, its text and its number of files.
const std::string record_drops = R"((() => { window.drops = [];
    const zone = document.getElementById('zone');
    zone.addEventListener('dragover', (e) => e.preventDefault());
    zone.addEventListener('drop', (e) => { e.preventDefault();
      window.drops.push({types: Array.from(e.dataTransfer.types), text: e.dataTransfer.getData('text/plain'),
                         files: e.dataTransfer.files.length}); }); })())";

// Stays null until the text has been dropped. In the file probe the text comes second, so by then
// an accepted file would already be in the list, as an entry of its own before the text.
const std::string drops_read = "window.drops.some((d) => d.text === 'dragged text') ? window.drops : null";

// Puts the link at the top of the page, within the viewport where the click lands. Its id has to
// stay "link", because the click probes look for "#link".
const std::string blank_link = "(() => { const a = document.createElement('a'); a.id = 'link'; a.textContent = 'open';"
                               " a.href = '/blank'; a.target = '_blank'; a.style.fontSize = '40px';"
                               " document.body.prepend(a); })()";
// The same link without a target, so that a plain click navigates in place and only the Ctrl
// modifier asks for a new context.
const std::string plain_link = "(() => { const a = document.createElement('a'); a.id = 'link'; a.textContent = 'open';"
                               " a.href = '/blank'; a.style.fontSize = '40px'; document.body.prepend(a); })()";

// The table itself. Names become test names, so they must be unique and hold only letters and
// digits. A row that gives only the first fields expects both sides to agree; one with a JSON
// value after the modifiers states quorvanta's own outcome and the reason for it.
INSTANTIATE_TEST_SUITE_P(
    Probes, Compat,
    ::testing::Values(
        Probe{"ServiceWorkerActivatesControlsAndAnswers", "", Action::none,
              "(async () => { const registration = await navigator.serviceWorker.register('/sw.js');" + wait_activated +
                  " const frame = document.createElement('iframe'); frame.src = '/blank';"
                  " const loaded = new Promise((done) => frame.onload = done); document.body.append(frame); await loaded;"
                  " const controller = frame.contentWindow.navigator.serviceWorker.controller;"
                  " const text = await frame.contentWindow.fetch('/from-worker').then((r) => r.text());"
                  " return {scope: new URL(registration.scope).pathname, state: worker.state,"
                  "  controlled: !!controller, text}; })()"},
        Probe{"DedicatedWorkerRoundTrip", "", Action::none,
              "new Promise((done) => { const w = new Worker('/echo.js'); w.onmessage = (e) => done(e.data);"
              " w.postMessage('ping'); })"},
        Probe{"SharedWorkerRoundTrip", "", Action::none,
              "new Promise((done) => { const w = new SharedWorker('/shared.js');"
              " w.port.onmessage = (e) => done(e.data); w.port.postMessage('ping'); })"},
        Probe{"FetchXhrAndEventSourceToTheHostedOrigin", "", Action::none,
              "(async () => ({ fetch: await fetch('/data').then((r) => r.json()),"
              " xhr: await new Promise((done) => { const x = new XMLHttpRequest(); x.open('GET', '/data');"
              "  x.onload = () => done([x.status, x.responseText]); x.send(); }),"
              " events: await new Promise((done) => { const s = new EventSource('/events');"
              "  s.onmessage = (e) => { s.close(); done(e.data); }; }) }))()"},
        Probe{"WebSocketToTheHostedHost", "", Action::none,
              "fetch('/socket-port').then((r) => r.json()).then((port) => new Promise((done) => {"
              " const socket = new WebSocket(`ws://${location.hostname}:${port}/`);"
              " socket.onopen = () => socket.send('ping'); socket.onerror = () => done('error');"
              " socket.onmessage = (e) => { socket.close(); done(e.data); }; }))"},
        Probe{"StorageInOneSession", "", Action::none,
              "(async () => { document.cookie = 'c=1; max-age=600'; localStorage.setItem('k', 'v');"
              " sessionStorage.setItem('s', 'w');"
              " const db = await new Promise((done) => { const r = indexedDB.open('probe', 1);"
              "  r.onupgradeneeded = () => r.result.createObjectStore('s'); r.onsuccess = () => done(r.result); });"
              " await new Promise((done) => { const t = db.transaction('s', 'readwrite'); t.objectStore('s').put('idb', 'k');"
              "  t.oncomplete = done; }); db.close();"
              " return [document.cookie.includes('c=1'), localStorage.getItem('k'), sessionStorage.getItem('s'),"
              "  navigator.cookieEnabled, typeof caches]; })()"},
        // Sign-in pages and bot checks read these; a browser driven over its
        // DevTools pipe says navigator.webdriver is true.
        Probe{"TheBrowserIsNotFlaggedAsRemoteControlled", "", Action::none,
              "[navigator.webdriver, navigator.plugins.length > 0, navigator.languages.length > 0,"
              " navigator.userAgentData ? navigator.userAgentData.brands.map((b) => b.brand).sort() : null,"
              " navigator.userAgentData ? navigator.userAgentData.mobile : null,"
              " navigator.userAgent.includes('Headless')]"},
        Probe{"WindowOpenFromTheHostedPage", "", Action::gesture,
              "(() => { const w = window.open('/blank'); return w !== null; })()"},
        Probe{"BlankTargetLinkClick", blank_link, Action::click, "location.pathname", "#link", 0,
              Json{{"page", "/probe"}, {"windows", 0}},
              "the opener's link interception takes every new-context link click from the hosted page, so no engine "
              "window opens; the hosted origin may not call open_url, so nothing else opens either"},
        Probe{"CtrlClickLink", plain_link, Action::click, "location.pathname", "#link", 2,
              Json{{"page", "/probe"}, {"windows", 0}}, "Ctrl+click asks for a new context: taken the same way"},
        Probe{"PlainLinkClickNavigates", plain_link, Action::click,
              "location.pathname !== '/probe' ? location.pathname : null", "#link"},
        Probe{"AlertConfirmPrompt",
              "setTimeout(() => { window.answers = [alert('a'), confirm('c'), prompt('p', 'd')]; }), 0",
              Action::dialogs, "window.answers"},
        Probe{"BeforeUnloadAsksAndLeaves",
              "addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = ''; });"
              " setTimeout(() => { location.href = '/next'; }), 0",
              Action::dialogs, "location.pathname === '/next' ? location.pathname : null"},
        Probe{"HistoryNavigation", "", Action::none,
              "(async () => { const before = history.length;"
              " history.pushState({n: 1}, '', '/one'); history.pushState({n: 2}, '', '/two');"
              " const popped = new Promise((done) => addEventListener('popstate', (e) => done(e.state), {once: true}));"
              " history.back(); const state = await popped; location.hash = 'h';"
              " return [state, location.pathname, location.hash, history.length - before]; })()"},
        Probe{"NotificationClipboardPermissions", "", Action::none,
              "(async () => { const names = ['notifications', 'geolocation', 'camera', 'clipboard-read',"
              " 'clipboard-write', 'persistent-storage'];"
              " const states = {}; for (const name of names) states[name] = await navigator.permissions.query({name})"
              "  .then((s) => s.state, (e) => e.name);"
              " return {notification: typeof Notification === 'function' && Notification.permission,"
              "  clipboard: typeof navigator.clipboard?.writeText, states}; })()"},
        Probe{"ClipboardWriteWithAGesture", "", Action::gesture,
              "navigator.clipboard.writeText('copied').then(() => 'written', (e) => e.name)"},
        Probe{"KeyboardShortcutsReachThePage", record_keys, Action::keys, "window.seen", "", 0,
              Json{"Ctrl+c", "Ctrl+v", "Ctrl+a", "Ctrl+z", "Ctrl+f", "Ctrl+= taken", "Ctrl+- taken", "Ctrl+0 taken",
                   "F12 taken", "Ctrl+Shift+I taken", "Ctrl+t taken", "Ctrl+s taken", "Ctrl+h taken"},
              "zoom (Ctrl+plus/minus/0), developer-tools chords (F12, Ctrl+Shift+I/J/C) and the browser chords "
              "(Ctrl+T, Ctrl+S, Ctrl+H …) are cancelled before the page sees them; every other chord reaches the page "
              "untouched"},
        Probe{"InPageDragOfText", record_drops, Action::drag_text, drops_read, "#zone"},
        Probe{"FileDrop", record_drops, Action::drag_file, drops_read, "#zone", 0,
              Json::array({{{"types", {"text/plain"}}, {"text", "dragged text"}, {"files", 0}}}),
              "file drops are refused before any page listener, so the shell decides what a dropped file means"},
        Probe{"FullscreenRequest", "", Action::gesture,
              "document.documentElement.requestFullscreen().then(async () => { const element ="
              " document.fullscreenElement?.nodeName; await document.exitFullscreen(); return element; },"
              " (e) => e.name)"},
        Probe{"DownloadIsSaved",
              "(() => { const a = document.createElement('a'); a.href = '/file.txt'; a.download = 'file.txt';"
              " document.body.append(a); a.click(); })()",
              Action::download, ""},
        // Chromium turns prerendering off for a page DevTools is attached to:
        // the program's window always is, and so is the driven raw Chromium.
        Probe{"SpeculationRulesNavigationLands",
              "(() => { const rules = document.createElement('script'); rules.type = 'speculationrules';"
              " rules.textContent = JSON.stringify({prerender: [{source: 'list', urls: ['/next']}]});"
              " document.head.append(rules); const a = document.createElement('a'); a.id = 'link';"
              " a.textContent = 'next'; a.href = '/next'; a.style.fontSize = '40px'; document.body.prepend(a); })()",
              Action::click,
              "location.pathname === '/next' ? {prerendered: performance.getEntriesByType('navigation')[0]"
              ".activationStart > 0, title: document.title} : null", "#link"},
        Probe{"StoragePersistsAcrossARestart",
              "(async () => { document.cookie = 'kept=1; max-age=600'; localStorage.setItem('kept', 'yes');"
              " const db = await new Promise((done) => { const r = indexedDB.open('kept', 1);"
              "  r.onupgradeneeded = () => r.result.createObjectStore('s'); r.onsuccess = () => done(r.result); });"
              " await new Promise((done) => { const t = db.transaction('s', 'readwrite');"
              "  t.objectStore('s').put('idb', 'k'); t.oncomplete = done; }); db.close(); })()",
              Action::restart,
              "(async () => { const db = await new Promise((done) => { const r = indexedDB.open('kept', 1);"
              "  r.onupgradeneeded = () => r.result.createObjectStore('s'); r.onsuccess = () => done(r.result); });"
              " const value = await new Promise((done) => { const g = db.transaction('s').objectStore('s').get('k');"
              "  g.onsuccess = () => done(g.result ?? null); });"
              " return [document.cookie, localStorage.getItem('kept'), value]; })()"}),
    [](const auto& info) { return info.param.name; });

}  // namespace

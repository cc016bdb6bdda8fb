// The built quorvanta as a user starts it, driven only from outside over its
// automation port: the local start page and a loopback stand-in for the hosted
// application call native commands through the injected page bridge, and the
// answers, the opener's launches, the program's memory and output are checked.
// One program per test process; every test first navigates where it needs to.
#include "context/generated_parts.hpp"
#include "engine_harness.hpp"
#include "processes.hpp"
#include "program_process.hpp"
#include "support/subprocess.hpp"
#include "automation.hpp"
#include "x11_windows.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using casement::testing::HttpServer;
using quorvanta::testing::CdpClient;
using quorvanta::testing::CdpEvent;
using quorvanta::testing::Json;
using quorvanta::testing::Spawned;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;
namespace fs = std::filesystem;

constexpr auto long_wait = 60s;
// A page-side bound per call: an answer later than this counts as a hang.
constexpr int call_bound_ms = 30000;
constexpr std::string_view local_page = "http://shell.localhost/";
constexpr std::string_view no_reply = "the command ended without replying";
// Resident memory of the program's own process (not the engine's). Under
// AddressSanitizer freed blocks sit in its quarantine (256 MiB by default)
// and every block carries red zones, so that build gets the quarantine's room.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t memory_bound = (100ull << 20) + (256ull << 20);
#else
constexpr std::size_t memory_bound = 100ull << 20;
#endif
// What frames made and removed may add to the program's memory: the
// allocator's slack, and under AddressSanitizer its quarantine of freed blocks.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t churn_bound = (16ull << 20) + (256ull << 20);
#else
constexpr std::size_t churn_bound = 16ull << 20;
#endif
// Every line the program writes must stay short, whatever a page sends.
constexpr std::size_t line_bound = 512;

// JSON text is also a JavaScript literal, so values are put into expressions quoted and escaped. A
// quote inside a string cannot end the expression early.
std::string js(const Json& value) { return value.dump(); }

std::size_t status_kib(pid_t pid, std::string_view field) {
    std::istringstream status(quorvanta::testing::read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stoull(line.substr(field.size() + 1));
    return 0;
}

// Launches the recording xdg-open stand-in saw: its arguments, one vector per launch.
std::vector<std::vector<std::string>> launches(const fs::path& record) {
    // A launch is recorded as a block of lines ended by an empty one. A block without its closing
    // empty line is not returned, so a launch still being written does not appear half read.
    std::vector<std::vector<std::string>> out;
    std::istringstream text(quorvanta::testing::read_file(record));
    std::vector<std::string> current;
    for (std::string line; std::getline(text, line);) {
        if (!line.empty()) {
            current.push_back(line);
            continue;
        }
        if (!current.empty()) out.push_back(std::vector<std::string>(current.begin() + 1, current.end()));
        current.clear();
    }
    return out;
}

// Counts matching arguments rather than launches, so one launch with two matching arguments adds
// 2. An expected 1 therefore also rules out a repeated argument.
std::size_t launches_of(const fs::path& record, std::string_view needle) {
    std::size_t count = 0;
    for (const auto& args : launches(record))
        for (const auto& arg : args)
            if (arg.find(needle) != std::string::npos) ++count;
    return count;
}

// A build of the program: its executable, and the identifier its profile folder is named by.
struct ProgramBuild {
    const char* executable;
    const char* identifier;
};
constexpr ProgramBuild shipped_program{QUORVANTA_PATH, "com.kemra.quorvanta"};
// The shipped program plus a service whose one command never replies (tests/e2e/forgetful).
constexpr ProgramBuild forgetful_program{FORGETFUL_PATH, "com.kemra.quorvanta-forgetful"};

// The running program and the driver's own session on its window's page.
struct RunningProgram {
    // Declared first so that it is destroyed last: the automation client and the process handle go
    // before the folder that holds the profile, the opener and the launch record.
    TempFolder folder;
    fs::path program, home, data, bin, record;
    std::unique_ptr<Spawned> run;
    // As in a process tree: xvfb-run is what `run` spawned, `shell` is quorvanta below it,
    // `engine` is below `shell`. The engine's pid is also used as its process group id.
    pid_t shell = -1, engine = -1;
    std::unique_ptr<CdpClient> cdp;
    std::string session;

    // `prepare` runs on the data folder before the program starts.
    static std::expected<std::unique_ptr<RunningProgram>, std::string> start(
        const std::function<std::string(const fs::path& data)>& prepare = {},
        const ProgramBuild& build = shipped_program);
};

std::expected<std::unique_ptr<RunningProgram>, std::string> RunningProgram::start(
    const std::function<std::string(const fs::path& data)>& prepare, const ProgramBuild& build) {
    const fs::path xvfb_run = "/usr/bin/xvfb-run";
    if (!fs::exists(xvfb_run)) return std::unexpected("xvfb-run is not installed");
    auto p = std::make_unique<RunningProgram>();
    p->program = fs::canonical(build.executable);
    p->home = p->folder.path() / "home";
    p->data = p->folder.path() / "data";
    p->bin = p->folder.path() / "bin";
    p->record = p->folder.path() / "launches";
    for (const auto& dir : {p->home, p->data, p->bin}) fs::create_directories(dir);
    fs::copy_file(fs::path(OPENER_FIXTURES_DIR) / "recording_opener.sh", p->bin / "xdg-open");
    fs::permissions(p->bin / "xdg-open", fs::perms::owner_all);
    std::ofstream(p->record).flush();
    if (prepare)
        if (auto failed = prepare(p->data); !failed.empty()) return std::unexpected(failed);

    const char* path = std::getenv("PATH");
    p->run = std::make_unique<Spawned>(
        std::vector<std::string>{xvfb_run.string(), "-a", "-s", "-screen 0 1920x1080x24", p->program.string()},
        std::map<std::string, std::string>{
            {"HOME", p->home.string()},
            {"XDG_DATA_HOME", p->data.string()},
            {"CASEMENT_WEBVIEW_AUTOMATION", "true"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (p->folder.path() / "no-bus").string()},
            {"PATH", p->bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
            {"OPENER_RECORD", p->record.string()},
        },
        p->folder.path());
    if (!p->run->spawned()) return std::unexpected("cannot start xvfb-run");

    auto shell = wait_for<pid_t>([&] { return quorvanta::testing::child_running(p->run->pid(), p->program); });
    if (!shell) return std::unexpected("quorvanta never started: " + p->run->err());
    p->shell = *shell;
    auto engine = wait_for<pid_t>([&] { return quorvanta::testing::engine_child(p->shell); });
    if (!engine) return std::unexpected("no engine: " + p->run->err());
    p->engine = *engine;

    auto cdp = quorvanta::testing::connect_automation(p->data / build.identifier);
    if (!cdp) return std::unexpected(cdp.error() + ": " + p->run->err());
    p->cdp = std::move(*cdp);

    auto target = quorvanta::testing::page_past_placeholder(*p->cdp, long_wait);
    if (!target) return std::unexpected("the window never left its blank document");
    auto session = p->cdp->attach(target->value("targetId", std::string{}));
    if (!session) return std::unexpected(session.error());
    p->session = *session;
    return p;
}

class ProgramBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        start_program(shipped_program);
        hosted_ = std::make_unique<HttpServer>();
        hosted_->serve_html("/", "<!doctype html><title>hosted</title><p>hosted stand-in</p>");
        hosted_->serve_html("/leave", std::string(leave_page));
        hosted_->serve_html("/traps", std::string(traps_page));
    }

    static void start_program(const ProgramBuild& build) {
        auto started = RunningProgram::start({}, build);
        if (started) program_ = std::move(*started);
        else start_error_ = started.error();
    }

    // Afterwards the program still runs, and a close from the window manager ends it cleanly.
    static void TearDownTestSuite() {
        // Comes before the early return so that the page server stops even when the program never
        // started.
        hosted_.reset();
        if (!program_) return;
        auto& p = *program_;
        // The automation connection goes before the close request, so the shutdown checked below
        // is one without a driver.
        p.cdp.reset();
        // A zero wait only asks whether the program has already exited. This has to come before
        // the close request, after which an exit is expected.
        EXPECT_FALSE(p.run->wait_exit(0ms)) << "the program ended during the tests: " << p.run->err();
        // Signal 0 delivers nothing; the call only tells whether the process exists.
        EXPECT_EQ(::kill(p.shell, 0), 0) << "quorvanta is gone";

        auto display_name = quorvanta::testing::environment_value(p.shell, "DISPLAY");
        auto xauthority = quorvanta::testing::environment_value(p.shell, "XAUTHORITY");
        if (display_name && xauthority) {
            auto display = quorvanta::testing::XDisplay::open(*display_name, *xauthority);
            EXPECT_TRUE(display) << "cannot open " << *display_name;
            if (display) {
                auto window = wait_for<unsigned long>(
                    [&] { return display->closable_window(casement::testing::processes_in_group(p.engine)); });
                EXPECT_TRUE(window) << "no closable engine window";
                if (window) {
                    EXPECT_TRUE(display->request_close(*window));
                }
            }
        } else {
            ADD_FAILURE() << "the program has no display";
        }
        EXPECT_EQ(p.run->wait_exit(long_wait), 0) << p.run->err();
        EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
            if (casement::testing::processes_in_group(p.engine).empty()) return true;
            return std::nullopt;
        })) << "engine processes left";
        // Checked once everything has ended, so no launch still under way is missed.
        EXPECT_EQ(launches_of(p.record, "evil.example"), 0u) << quorvanta::testing::read_file(p.record);
        ::kill(-p.engine, SIGKILL);
        // Ends the shared program here rather than among the static objects at process exit. The
        // record lies in its folder, so it had to be read before this.
        program_.reset();
    }

    void SetUp() override { ASSERT_TRUE(program_) << start_error_; }

    // Leaves nothing of one test's engine settings to the next.
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the program may not be
        // there.
        if (!program_) return;
        (void)cdp().call("Network.setBlockedURLs", {{"urls", Json::array()}}, session());
        // The blocked URLs are cleared first, while the Network domain is still enabled. The
        // replies are ignored: a domain that was never enabled is no failure of the test.
        for (const char* domain : {"Network.disable", "Runtime.disable", "Debugger.disable"})
            (void)cdp().call(domain, {}, session());
    }

    // The page's ipc fetch fails from now on, as if something in between refused it.
    static ::testing::AssertionResult block_ipc_scheme() {
        // The Network domain has to be enabled before URLs can be blocked, so the order of the
        // pair matters. The pattern covers every command path, and the block lasts until TearDown
        // lifts it.
        for (const auto& [method, params] : {std::pair{"Network.enable", Json::object()},
                                             std::pair{"Network.setBlockedURLs", Json{{"urls", {"http://ipc.localhost/*"}}}}})
            if (auto done = cdp().call(method, params, session()); !done) return ::testing::AssertionFailure() << done.error();
        return ::testing::AssertionSuccess();
    }

    static RunningProgram& program() { return *program_; }
    static CdpClient& cdp() { return *program_->cdp; }
    static const std::string& session() { return program_->session; }

    static std::expected<Json, std::string> eval(const std::string& expression,
                                                 std::chrono::milliseconds timeout = long_wait) {
        return cdp().evaluate(session(), expression, timeout);
    }

    // Polls the expression until it is truthy; evaluations that fail while a document is replaced are retried.
    static bool wait_until(const std::string& expression, std::chrono::milliseconds timeout = long_wait) {
        return wait_for<bool>([&]() -> std::optional<bool> {
                   // The double negation turns objects such as a service worker controller into a
                   // plain boolean, so the test for true works on them as well. Each try has 10 s
                   // of its own, so one stuck evaluation does not use up the whole wait.
                   auto value = cdp().evaluate(session(), "!!(" + expression + ")", 10s);
                   if (value && value->is_boolean() && value->get<bool>()) return true;
                   return std::nullopt;
               }, timeout)
            .has_value();
    }

    static bool loaded(std::string_view url) {
        // The address alone is not enough: it can already be the new one while the document is
        // still loading. The last condition makes sure that the bridge is there before a test
        // calls it.
        return wait_until("location.href === " + js(std::string(url)) +
                          " && document.readyState === 'complete' && !!window.__SHELL__");
    }

    // Sends the window's page to `url` from outside and waits until it has loaded with the bridge in place.
    static ::testing::AssertionResult navigate(std::string_view url) {
        auto sent = cdp().call("Page.navigate", {{"url", std::string(url)}}, session());
        if (!sent) return ::testing::AssertionFailure() << sent.error();
        // A navigation that fails still gets a successful reply from the protocol, with the reason
        // in errorText, so both have to be checked.
        if (sent->contains("errorText")) return ::testing::AssertionFailure() << (*sent)["errorText"];
        if (!loaded(url)) return ::testing::AssertionFailure() << "never loaded " << url;
        return ::testing::AssertionSuccess();
    }

    // One call through the page's bridge: {"ok": value}, {"error": reason} or {"hang": true}.
    static std::expected<Json, std::string> call(const std::string& command, const Json& args = Json::object()) {
        // Builds a call such as `(function)("greet", {"name":"x"})`. Both values go through js(),
        // so a command or argument with quotes stays data.
        return eval("(" + std::string(call_function) + ")(" + js(command) + ", " + js(args) + ")");
    }

    // The page's own limit of 30 s is shorter than eval's 60 s. A command that never answers thus
    // comes back as `{hang: true}` and not as a failed evaluation, and a refusal becomes a value
    // the tests can compare.
    static constexpr std::string_view call_function = R"js((cmd, args) => Promise.race([
  window.__SHELL__.core.callCommand(cmd, args).then((ok) => ({ok}), (error) => ({error})),
  new Promise((resolve) => setTimeout(() => resolve({hang: true}), 30000))]))js";

    // Calls from pagehide, unload and beforeunload of a hosted page.
    static constexpr std::string_view leave_page = R"html(<!doctype html><title>leaving</title><script>
const core = window.__SHELL__.core;
for (const type of ['pagehide', 'unload', 'beforeunload'])
  addEventListener(type, () => {
    core.callCommand('plugin:opener|open_url', {url: 'https://evil.example/' + type});
    core.callCommand('greet', {name: type});
  });
</script>)html";

    // A hosted page that replaces everything a bridge might reach for at call
    // time and keeps whatever passes through its replacements in __seen.
    static constexpr std::string_view traps_page = R"html(<!doctype html><title>traps</title><script>
(() => {
  const seen = [];
  const RealString = String, realStringify = JSON.stringify, realParse = JSON.parse, realFetch = window.fetch;
  const RealHeaders = Headers, apply = Reflect.apply, ownKeys = Reflect.ownKeys, define = Object.defineProperty;
  const text = (v) => { try { return typeof v === 'symbol' ? 'symbol' : '' + v; } catch (e) { return '?'; } };
  let busy = false;  // the replacements below call each other
  const note = (where, values) => {
    if (busy) return;
    busy = true;
    try { record(where, values); } finally { busy = false; }
  };
  const record = (where, values) => {
    for (const v of values) {
      seen[seen.length] = where + ' ' + text(v);
      if (v && typeof v === 'object') {
        try { for (const k of ownKeys(v)) seen[seen.length] = where + ' ' + text(k) + '=' + text(v[k]); } catch (e) {}
        try { seen[seen.length] = where + ' ' + apply(realStringify, JSON, [v]); } catch (e) {}
      }
    }
  };
  define(window, '__seen', {value: seen});
  const Fake = function (...args) { note('String', args); return apply(RealString, this, args); };
  Object.setPrototypeOf(Fake, RealString);
  window.String = Fake;
  JSON.stringify = function (...args) { note('stringify', args); return apply(realStringify, JSON, args); };
  JSON.parse = function (...args) { note('parse', args); return apply(realParse, JSON, args); };
  window.fetch = function (...args) { note('fetch', args); return apply(realFetch, window, args); };
  window.Headers = function (...args) { note('Headers', args); return new RealHeaders(...args); };
  for (const name of ['get', 'set', 'append', 'has'])
    RealHeaders.prototype[name] = ((real) => function (...args) { note('Headers.' + name, args); return apply(real, this, args); })(RealHeaders.prototype[name]);
  for (const [proto, name] of [[String.prototype, 'toLowerCase'], [Array.prototype, 'includes'], [Array.prototype, 'join'],
                               [Array.prototype, 'push'], [Object, 'keys'], [Object, 'fromEntries'], [Object, 'assign']])
    proto[name] = ((real) => function (...args) { note(name, [this, ...args]); return apply(real, this, args); })(proto[name]);
  define(Object.prototype, Symbol.toPrimitive, {configurable: true, get() { note('toPrimitive', [this]); return undefined; }});
  for (const name of ['callToken', 'token', 'headers', 'body', 'method', 'options', 'payload', 'cmd', 'then', 'toJSON',
                      'Bridge-Call-Token', 'bridge-call-token', '__SHELL_SERIALIZE__'])
    define(Object.prototype, name, {configurable: true, get() { note('get ' + name, [this]); return undefined; },
                                    set(v) { define(this, name, {value: v, writable: true, enumerable: true, configurable: true}); }});
  try {
    const host = window.__CASEMENT_HOST__;
    if (host) {
      const post = host.postMessage;
      host.postMessage = function (...args) { note('postMessage', args); return apply(post, host, args); };
    }
    define(window, '__CASEMENT_HOST__', {configurable: true, get() { note('get host', []); return host; }});
  } catch (e) {}
})();
</script>)html";

    // Null when the start failed, and again after TearDownTestSuite. SetUp checks it before a test
    // body dereferences it through program(), cdp() or session().
    inline static std::unique_ptr<RunningProgram> program_;
    inline static std::string start_error_;
    inline static std::unique_ptr<HttpServer> hosted_;
};

// The answer each admitted command gives a local page called without arguments.
Json expected_answer(const std::string& key) {
    static const std::map<std::string, Json> answers = {
        {"plugin:app|name", {{"ok", "quorvanta"}}},
        {"plugin:app|version", {{"ok", "0.1.0"}}},
        {"plugin:app|identifier", {{"ok", "com.kemra.quorvanta"}}},
        {"plugin:app|shell_version", {{"ok", QUORVANTA_VERSION}}},
        {"plugin:app|supports_multiple_windows", {{"ok", true}}},
        {"plugin:app|bundle_type", {{"ok", nullptr}}},
        {"plugin:opener|open_url",
         {{"error", "invalid args `url` for command `open_url`: command open_url missing required key url"}}},
        {"plugin:app|register_listener",
         {{"error", "invalid args `event` for command `register_listener`: command register_listener missing required "
                    "key event"}}},
        {"plugin:app|remove_listener",
         {{"error", "invalid args `event` for command `remove_listener`: command remove_listener missing required key "
                    "event"}}},
        {"plugin:event|emit", {{"error", "invalid args `event` for command `emit`: command emit missing required key event"}}},
        {"plugin:event|emit_to",
         {{"error", "invalid args `event` for command `emit_to`: command emit_to missing required key event"}}},
        {"plugin:event|listen",
         {{"error", "invalid args `event` for command `listen`: command listen missing required key event"}}},
        {"plugin:event|unlisten",
         {{"error", "invalid args `event` for command `unlisten`: command unlisten missing required key event"}}},
        {"plugin:webview|internal_toggle_devtools", {{"error", "the developer tools are disabled for this web view"}}},
        {"plugin:window|monitor_from_point",
         {{"error", "invalid args `x` for command `monitor_from_point`: command monitor_from_point missing required key x"}}},
        {"plugin:window|title", {{"ok", "Quorvanta"}}},
        {"plugin:window|get_all_windows", {{"ok", {"main"}}}},
        {"plugin:webview|get_all_webviews", {{"ok", {{{"label", "main"}, {"windowLabel", "main"}}}}}},
        {"plugin:webview|webview_position", {{"ok", {{"x", 0}, {"y", 0}}}}},
        {"plugin:window|activity_name", {{"ok", nullptr}}},
        {"plugin:window|scene_identifier", {{"ok", nullptr}}},
        {"plugin:window|internal_toggle_maximize", {{"ok", nullptr}}},
        {"plugin:image|new", {{"error", "invalid args `width` for command `new`: command new missing required key width"}}},
        {"plugin:image|from_bytes",
         {{"error", "invalid args `bytes` for command `from_bytes`: command from_bytes missing required key bytes"}}},
        {"plugin:image|from_path",
         {{"error", "invalid args `path` for command `from_path`: command from_path missing required key path"}}},
        {"plugin:image|rgba", {{"error", "invalid args `rid` for command `rgba`: command rgba missing required key rid"}}},
        {"plugin:image|size", {{"error", "invalid args `rid` for command `size`: command size missing required key rid"}}},
        {"plugin:resources|close",
         {{"error", "invalid args `rid` for command `close`: command close missing required key rid"}}},
        {"plugin:opener|reveal_item_in_dir",
         {{"error", "invalid args `paths` for command `reveal_item_in_dir`: command reveal_item_in_dir missing "
                    "required key paths"}}},
    };
    if (auto found = answers.find(key); found != answers.end()) return found->second;
    if (key.starts_with("plugin:menu|")) {
        const std::string command = key.substr(key.find('|') + 1);
        if (command == "set_as_windows_menu_for_nsapp" || command == "set_as_help_menu_for_nsapp") return {{"ok", nullptr}};
        // A new menu's [rid, id]: its id counts the program's menus so far.
        if (command == "create_default") return {{"ok", "(a new menu)"}};
        const std::string key_name = command == "new" ? "kind" : "rid";
        return {{"error", "invalid args `" + key_name + "` for command `" + command + "`: command " + command +
                              " missing required key " + key_name}};
    }
    // A new tray icon answers as a new menu does, [rid, id]; the others first
    // read the icon's id or resource id.
    if (key.starts_with("plugin:tray|")) {
        const std::string command = key.substr(key.find('|') + 1);
        if (command == "new") return {{"ok", "(a new menu)"}};
        const std::string arg = command == "get_by_id" || command == "remove_by_id" ? "id" : "rid";
        return {{"error", "invalid args `" + arg + "` for command `" + command + "`: command " + command +
                              " missing required key " + arg}};
    }
    // Each path command first reads its folder name or its path.
    if (key.starts_with("plugin:path|")) {
        const std::string command = key.substr(key.find('|') + 1);
        const std::string arg = command == "resolve_directory"              ? "directory"
                                : command == "resolve" || command == "join" ? "paths"
                                                                            : "path";
        return {{"error", "invalid args `" + arg + "` for command `" + command + "`: command " + command +
                              " missing required key " + arg}};
    }
    // The live window's facts depend on the display: their shape is checked elsewhere.
    if (key.starts_with("plugin:window|") || key.starts_with("plugin:webview|")) return {{"ok", "(the display's)"}};
    // Admitted but not implemented on this engine.
    return {{"error", "Command " + key.substr(key.find('|') + 1) + " not found"}};
}

TEST_F(ProgramBridge, EveryAdmittedCommandAnswersTheLocalPage) {
    ASSERT_TRUE(navigate(local_page));
    std::vector<std::string> keys;
    for (const auto& [key, entries] : quorvanta::generated::access_tables().allowed) keys.push_back(key);
    ASSERT_FALSE(keys.empty());
    const auto before = launches(program().record).size();

    // All at once, each with its own bound.
    auto answers = eval("Promise.all(" + js(keys) + ".map((cmd) => (" + std::string(call_function) + ")(cmd, {})))");
    ASSERT_TRUE(answers) << answers.error();
    ASSERT_EQ(answers->size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Json& answer = (*answers)[i];
        EXPECT_NE(answer, Json({{"error", no_reply}})) << keys[i];
        if (const auto expected = expected_answer(keys[i]); expected == Json({{"ok", "(the display's)"}}))
            EXPECT_TRUE(answer.contains("ok")) << keys[i] << ": " << answer.dump();
        else if (expected == Json({{"ok", "(a new menu)"}}))
            EXPECT_TRUE(answer.contains("ok") && answer["ok"].size() == 2 && answer["ok"][0].is_number_unsigned() &&
                        answer["ok"][1].is_string())
                << keys[i] << ": " << answer.dump();
        else
            EXPECT_EQ(answer, expected) << keys[i];
    }
    EXPECT_EQ(launches(program().record).size(), before) << "a call without arguments launched something";
}

// JavaScript writes numbers below 1e21 in plain digits, so 1e20 travels as a 1 with 20 zeros. That
// is beyond an unsigned 64-bit integer, which ends near 1.8e19, yet the message must repeat every
// digit. Both transport tests expect this same text.
constexpr std::string_view huge_integer_refusal =
    "invalid args `name` for command `greet`: invalid type: integer `100000000000000000000`, expected a borrowed string";

TEST_F(ProgramBridge, GreetAnswersOverTheIpcScheme) {
    ASSERT_TRUE(navigate(local_page));
    ASSERT_TRUE(cdp().call("Network.enable", {}, session()));
    ASSERT_TRUE(cdp().call("Runtime.enable", {}, session()));
    // Enabling Runtime replays console messages from before, and loading the page made requests.
    // Dropping these events leaves only what the calls below cause.
    cdp().clear_events();

    auto answer = call("greet", {{"name", "scheme"}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json({{"ok", "Hello, scheme! You've been greeted from C++!"}}));
    // 1e20 reaches the program as the integer literal JSON.stringify writes.
    EXPECT_EQ(call("greet", {{"name", 1e20}}).value_or(Json()), Json({{"error", huge_integer_refusal}}));
    // The answer alone does not tell which transport carried it, since the message channel gives
    // the same one. The request event does.
    EXPECT_FALSE(cdp().take_events([](const CdpEvent& e) {
        return e.method == "Network.requestWillBeSent" && e.params.value("request", Json::object()).value("url", "") == "http://ipc.localhost/greet";
    }).empty()) << "the call did not go to the ipc scheme";
    // The fallback announces itself with a console warning, so no console output at all also means
    // that no fallback took place.
    EXPECT_TRUE(cdp().take_events([](const CdpEvent& e) { return e.method == "Runtime.consoleAPICalled"; }).empty());
}

TEST_F(ProgramBridge, GreetAnswersOverTheMessageChannelOnceTheIpcSchemeFails) {
    ASSERT_TRUE(navigate(local_page));
    ASSERT_TRUE(cdp().call("Network.enable", {}, session()));
    ASSERT_TRUE(cdp().call("Runtime.enable", {}, session()));
    // Blocked after the page has loaded and before the events are cleared, so the failures counted
    // below come from the calls.
    ASSERT_TRUE(block_ipc_scheme());
    cdp().clear_events();

    for (const std::string name : {"first", "second"}) {
        auto answer = call("greet", {{"name", name}});
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, Json({{"ok", "Hello, " + name + "! You've been greeted from C++!"}}));
    }
    EXPECT_EQ(call("greet", {{"name", 1e20}}).value_or(Json()), Json({{"error", huge_integer_refusal}}));
    // The page's fetch failed, it said so once and went on over the message channel.
    EXPECT_FALSE(cdp().take_events([](const CdpEvent& e) {
        // blockedReason is filled when the browser itself blocked the request, which tells the
        // block set above from an ordinary network failure.
        return e.method == "Network.loadingFailed" && e.params.value("blockedReason", "") != "";
    }).empty()) << "the ipc request was not blocked";
    auto warnings = cdp().take_events([](const CdpEvent& e) {
        return e.method == "Runtime.consoleAPICalled" && e.params.value("type", "") == "warning" &&
               e.params.value("args", Json::array()).dump().find("The shell's IPC scheme failed") != std::string::npos;
    });
    // Three calls were made above, two greetings and the refused number, and one warning is
    // expected for all of them: once the scheme has failed, the page stays with the message
    // channel.
    EXPECT_EQ(warnings.size(), 1u) << "the page did not take the fallback";
}

// A test build whose one extra command takes a call and lets it go without
// replying: the page bridge's responder answers for it, on either transport.
class ProgramBridgeWithAForgetfulService : public ProgramBridge {
protected:
    static void SetUpTestSuite() { start_program(forgetful_program); }
};

TEST_F(ProgramBridgeWithAForgetfulService, ACallItsServiceNeverAnswersRejectsOnBothTransports) {
    const struct {
        const char* transport;
        bool ipc_blocked;              // the page's ipc fetch fails, so it takes the message channel
        std::size_t fallback_warnings; // the page's one warning when it falls back
    } rounds[] = {{"the ipc scheme", false, 0}, {"the message channel", true, 1}};
    const std::string forget_url = "http://ipc.localhost/plugin%3Aforgetful%7Cforget";
    ASSERT_TRUE(navigate(local_page));
    ASSERT_TRUE(cdp().call("Network.enable", {}, session()));
    ASSERT_TRUE(cdp().call("Runtime.enable", {}, session()));
    for (const auto& round : rounds) {
        if (round.ipc_blocked) {
            ASSERT_TRUE(block_ipc_scheme());
        }
        cdp().clear_events();

        auto forgotten = call("plugin:forgetful|forget");
        ASSERT_TRUE(forgotten) << round.transport << ": " << forgotten.error();
        EXPECT_EQ(*forgotten, Json({{"error", no_reply}})) << round.transport;
        // A command that did reply still answers afterwards.
        EXPECT_EQ(call("greet", {{"name", "after"}}).value_or(Json()),
                  Json({{"ok", "Hello, after! You've been greeted from C++!"}}))
            << round.transport;

        // The call went where the round says: an answer on the ipc scheme must not look like a failed fetch.
        EXPECT_FALSE(cdp().take_events([&](const CdpEvent& e) {
            return e.method == "Network.requestWillBeSent" &&
                   e.params.value("request", Json::object()).value("url", "") == forget_url;
        }).empty()) << round.transport << ": the call was never sent to the ipc scheme";
        EXPECT_EQ(cdp().take_events([](const CdpEvent& e) {
            return e.method == "Network.loadingFailed" && e.params.value("blockedReason", "") != "";
        }).empty(), !round.ipc_blocked) << round.transport;
        EXPECT_EQ(cdp().take_events([](const CdpEvent& e) {
            return e.method == "Runtime.consoleAPICalled" && e.params.value("type", "") == "warning" &&
                   e.params.value("args", Json::array()).dump().find("The shell's IPC scheme failed") != std::string::npos;
        }).size(), round.fallback_warnings) << round.transport;
    }
}

TEST_F(ProgramBridge, OpenUrlLaunchesTheDesktopHandlerOnce) {
    ASSERT_TRUE(navigate(local_page));
    // A URL used by no other test here, because the launch record is shared by the whole suite.
    const std::string url = "https://example.org/quorvanta-e2e/open";
    auto answer = call("plugin:opener|open_url", {{"url", url}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json({{"ok", nullptr}}));
    // The stand-in has exited before the command answers.
    std::size_t seen = 0;
    for (const auto& args : launches(program().record))
        if (std::find(args.begin(), args.end(), url) != args.end()) {
            // The whole argument list is compared, so an extra option passed beside the URL fails
            // as well.
            EXPECT_EQ(args, std::vector<std::string>{url});
            ++seen;
        }
    EXPECT_EQ(seen, 1u) << quorvanta::testing::read_file(program().record);
}

struct RefusedCall {
    const char* command;
    Json args;
};

TEST_F(ProgramBridge, TheHostedPageIsRefusedEveryCommand) {
    const std::vector<RefusedCall> calls = {
        {"greet", {{"name", "hosted"}}},
        {"plugin:opener|open_url", {{"url", "https://example.org/quorvanta-e2e/hosted"}}},
        {"plugin:app|name", Json::object()},
        {"plugin:app|version", Json::object()},
    };
    ASSERT_TRUE(navigate(hosted_->url("/")));
    for (const auto& c : calls) {
        auto answer = call(c.command, c.args);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, Json({{"error", std::string("Command ") + c.command + " not allowed by ACL"}})) << c.command;
    }
    EXPECT_EQ(launches_of(program().record, "/quorvanta-e2e/hosted"), 0u);
    // The page sections ask through the same gate.
    auto sections = eval(R"js(Promise.all([
      __SHELL__.window.getCurrentWindow().innerSize(), __SHELL__.window.availableMonitors(),
      __SHELL__.webview.getCurrentWebview().size(), __SHELL__.webviewWindow.getCurrentWebviewWindow().title(),
    ].map((p) => p.then((ok) => ({ok}), (error) => ({error})))))js");
    ASSERT_TRUE(sections) << sections.error();
    EXPECT_EQ(*sections, Json({{{"error", "Command plugin:window|inner_size not allowed by ACL"}},
                               {{"error", "Command plugin:window|available_monitors not allowed by ACL"}},
                               {{"error", "Command plugin:webview|webview_size not allowed by ACL"}},
                               {{"error", "Command plugin:window|title not allowed by ACL"}}}));
}

// The engine is driven over its DevTools pipe, which would flag it as
// remote-controlled to every page; sign-in pages refuse such browsers.
TEST_F(ProgramBridge, AHostedPageSeesABrowserThatIsNotRemoteControlled) {
    ASSERT_TRUE(navigate(hosted_->url("/")));
    EXPECT_EQ(eval("navigator.webdriver").value_or(Json()), false);
}

// Hostile pages. The program is being hardened against these; a failure here is a hole in it.

TEST_F(ProgramBridge, CallsFromAHostedPageThatIsLeavingForTheLocalPageAreNeverRun) {
    // Each round can fire three leave events with two calls apiece, just as a document of a
    // refused origin gives way to one of an admitted origin. The outcome depends on timing, so the
    // departure is repeated.
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(navigate(hosted_->url("/leave"))) << "round " << round;
        // The page sends itself to the local page, firing its leave handlers on the way.
        ASSERT_TRUE(eval("setTimeout(() => { location.href = " + js(std::string(local_page)) + "; }, 0), true"));
        ASSERT_TRUE(loaded(local_page)) << "round " << round;
    }
    // A launch of the local page's own, answered after every earlier call was received.
    const std::string sentinel = "https://example.org/quorvanta-e2e/after-leaving";
    auto answer = call("plugin:opener|open_url", {{"url", sentinel}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json({{"ok", nullptr}}));
    // Finding this launch exactly once shows that the opener and its record still work. Without
    // it, the zero below could simply mean that nothing gets launched any more.
    EXPECT_EQ(launches_of(program().record, sentinel), 1u);
    EXPECT_EQ(launches_of(program().record, "evil.example"), 0u) << quorvanta::testing::read_file(program().record);
}

// The bridge script's call token, read from the page's scripts by the debugger.
std::expected<std::string, std::string> real_token(CdpClient& cdp, const std::string& session) {
    // Discards announcements left from earlier documents, so the scripts read below belong to the
    // page that is loaded now.
    cdp.take_events([](const CdpEvent& e) { return e.method == "Debugger.scriptParsed"; });
    auto enabled = cdp.call("Debugger.enable", {}, session);
    if (!enabled) return std::unexpected(enabled.error());
    std::optional<std::string> token;
    // Every script of the document is announced before enable's reply.
    for (const auto& parsed : cdp.take_events([&](const CdpEvent& e) {
             return e.method == "Debugger.scriptParsed" && e.session == session;
         })) {
        auto source = cdp.call("Debugger.getScriptSource", {{"scriptId", parsed.params["scriptId"]}}, session);
        // A script whose source can no longer be fetched is passed over; if it was the bridge's,
        // the check at the end reports that no token was found.
        if (!source) continue;
        const std::string text = source->value("scriptSource", "");
        constexpr std::string_view marker = "const TOKEN = \"";
        const auto at = text.find(marker);
        // Both texts must occur, so some other script that merely has a TOKEN constant is not
        // taken for the bridge.
        if (text.find("Bridge-Call-Token") == std::string::npos || at == std::string::npos) continue;
        const auto start = at + marker.size();
        // Cuts from behind the marker to the next quote: `const TOKEN = "abc";` gives `abc`.
        token = text.substr(start, text.find('"', start) - start);
    }
    (void)cdp.call("Debugger.disable", {}, session);
    // The length check protects the callers. They search for this token and expect to find
    // nothing: an empty one would be found in every string, and a wrong one in none, which would
    // look like success.
    if (!token || token->size() != 20) return std::unexpected("no 20-character token in the bridge script");
    return *token;
}

// The first of the strings that holds `needle`, shortened around it; empty when none does.
std::string holding(const Json& strings, const std::string& needle) {
    for (const auto& entry : strings) {
        const std::string text = entry.is_string() ? entry.get<std::string>() : entry.dump();
        // Keeps up to 160 characters before the match. For a 20-character token found at 500 the
        // excerpt starts at 340 and is 220 long, so it ends 40 characters after the token. Near
        // the start it begins at 0 to avoid wrapping below zero.
        if (const auto at = text.find(needle); at != std::string::npos)
            return text.substr(at < 160 ? 0 : at - 160, 200 + needle.size());
    }
    return {};
}

// Every string reachable from the page's window in a bounded walk.
constexpr std::string_view crawl = R"js((() => {
  const seen = new Set(), texts = [];
  let budget = 50000;
  const visit = (value, depth) => {
    if (value === null || value === undefined || budget-- <= 0) return;
    const type = typeof value;
    if (type === 'string') { texts[texts.length] = value; return; }
    if (type !== 'object' && type !== 'function') return;
    if (seen.has(value)) return;
    seen.add(value);
    if (depth >= 4) return;
    let keys = [];
    try { keys = Reflect.ownKeys(value); } catch (e) { return; }
    for (const key of keys) {
      try { visit(Object.getOwnPropertyDescriptor(value, key).value, depth + 1); } catch (e) {}
    }
  };
  visit(window, 0);
  return texts;
})())js";

TEST_F(ProgramBridge, AHostedPageThatReplacesTheBuiltInsNeverSeesTheCallToken) {
    ASSERT_TRUE(navigate(hosted_->url("/traps")));
    // Read after navigating, because it comes from the scripts of the current document.
    // real_token() disables the debugger again before the page makes its calls.
    auto token = real_token(cdp(), session());
    ASSERT_TRUE(token) << token.error();
    ASSERT_TRUE(cdp().call("Runtime.enable", {}, session()));
    cdp().clear_events();

    // Once over the ipc scheme, then over the message channel with the scheme blocked from outside.
    const Json refused = {{"error", "Command greet not allowed by ACL"}};
    // Passes a header of the caller's own, so the bridge has to handle headers while the page's
    // replacements of Headers and its methods are in place.
    const std::string with_headers = R"js(Promise.race([
  window.__SHELL__.core.callCommand('greet', {name: 'traps'}, {headers: {'X-Probe': 'probe'}})
    .then((ok) => ({ok}), (error) => ({error})),
  new Promise((resolve) => setTimeout(() => resolve({hang: true}), 30000))]))js";
    auto first = eval(with_headers);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, refused);
    // The order gives one call per transport: the first runs with the scheme open, the second has
    // to fall back. The warning checked below confirms that it did.
    ASSERT_TRUE(block_ipc_scheme());
    auto second = eval(with_headers);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, refused);
    EXPECT_FALSE(cdp().take_events([](const CdpEvent& e) {
        return e.method == "Runtime.consoleAPICalled" && e.params.value("type", "") == "warning";
    }).empty()) << "the page did not take the fallback";

    // The replacements are in place and record what passes through them.
    ASSERT_TRUE(eval("String('trap-check'), JSON.stringify({check: 'trap-check'}), true"));
    auto seen = eval("window.__seen");
    ASSERT_TRUE(seen) << seen.error();
    ASSERT_TRUE(seen->is_array());
    // A control: the page's recorder must have caught a known string. Otherwise finding no token
    // in it would prove nothing.
    EXPECT_NE(holding(*seen, "trap-check"), "") << "the page's replacements record nothing";
    EXPECT_EQ(holding(*seen, *token), "") << "the page's replacements saw the token";
    // The walk follows own properties from window, up to four levels deep and 50000 values. It
    // reads property descriptors, so getters are not run, and a set of visited objects keeps
    // cycles from repeating. Strings held only in closures stay out of its reach.
    auto reachable = eval(std::string(crawl));
    ASSERT_TRUE(reachable) << reachable.error();
    EXPECT_EQ(holding(*reachable, *token), "") << "the page can read the token";
}

// Going back to the local page (from the back/forward cache or anew) gives a
// page whose calls are answered, both transports; the hosted page in between
// is refused, and a reply that was due to the local page never runs there.
TEST_F(ProgramBridge, TheLocalPageAnswersAfterComingBackThroughHistory) {
    const Json greeting = {{"ok", "Hello, back! You've been greeted from C++!"}};
    ASSERT_TRUE(navigate(local_page));
    // A slow-ish call left in flight while the page leaves.
    ASSERT_TRUE(eval("window.__SHELL__.core.callCommand('plugin:app|name').then((v) => { window.__late = v; }), true"));
    ASSERT_TRUE(navigate(hosted_->url("/")));
    // A failed evaluation counts as false here and fails the check, so an unreachable page cannot
    // pass for one without the late reply.
    EXPECT_EQ(eval("window.__late === undefined").value_or(false), true) << "a local reply ran in the hosted page";
    EXPECT_EQ(call("greet", {{"name", "back"}}).value_or(Json()), Json({{"error", "Command greet not allowed by ACL"}}));
    // Sent from a task: the reply to an evaluation that navigates at once can be lost with its document.
    ASSERT_TRUE(eval("setTimeout(() => history.back(), 0), true"));
    ASSERT_TRUE(loaded(local_page));
    EXPECT_EQ(call("greet", {{"name", "back"}}).value_or(Json()), greeting);
    // Blocked only after the call over the scheme has been answered, so the restored page is tried
    // on both transports in turn.
    ASSERT_TRUE(block_ipc_scheme());
    EXPECT_EQ(call("greet", {{"name", "back"}}).value_or(Json()), greeting) << "over the message channel";
}

// A subframe of the local page that somehow holds the real call token (read
// here from the outside) still gets nothing run, on either transport: only the
// top document calls.
TEST_F(ProgramBridge, ALocalSubframeWithTheRealTokenIsNeverRun) {
    ASSERT_TRUE(navigate(local_page));
    auto token = real_token(cdp(), session());
    ASSERT_TRUE(token) << token.error();
    ASSERT_TRUE(cdp().call("Runtime.enable", {}, session()));
    // Enabling Runtime announces the contexts that already exist. They are dropped, and the
    // context awaited below is one created for the new frame.
    cdp().clear_events();
    ASSERT_TRUE(eval("new Promise((resolve) => { const f = document.createElement('iframe');"
                     " f.src = '/index.html'; f.onload = () => resolve(true); document.body.append(f); })"));
    // The frame's id is needed to pick its context. The assertion on exactly one child makes sure
    // that the id is that of the frame just added.
    auto tree = cdp().call("Page.getFrameTree", {}, session());
    ASSERT_TRUE(tree) << tree.error();
    const auto children = (*tree)["frameTree"].value("childFrames", Json::array());
    ASSERT_EQ(children.size(), 1u) << *tree;
    const std::string child = children[0]["frame"].value("id", "");
    // Matches the frame by id and asks for its default context, the one page scripts run in,
    // rather than an isolated world. The defaults in value() let events of other kinds pass
    // through without an exception.
    auto created = cdp().wait_for_event([&](const CdpEvent& e) {
        const auto description = e.params.value("context", Json::object());
        return e.method == "Runtime.executionContextCreated" &&
               description.value("/auxData/frameId"_json_pointer, std::string()) == child &&
               description.value("/auxData/isDefault"_json_pointer, false);
    });
    ASSERT_TRUE(created) << created.error();
    const int context = created->params["context"].value("id", 0);

    const std::string evil = "https://evil.example/from-a-local-subframe";
    const std::string message = Json{{"cmd", "plugin:opener|open_url"}, {"callback", 1}, {"error", 2},
                                     {"payload", {{"url", evil}}}, {"options", {{"headers", Json::object()}}},
                                     {"callToken", *token}}.dump();
    // Tries both transports in one go. The message is posted inside a try so that an exception
    // there does not keep the fetch from being made; the fetch gives a status number if anything
    // answers and `failed` if it is rejected.
    const std::string attack = "(async () => {"
        " try { __CASEMENT_HOST__.postMessage(" + js(message) + "); } catch (e) {}"
        " const answer = await fetch('http://ipc.localhost/' + encodeURIComponent('plugin:opener|open_url'), {"
        "  method: 'POST', body: " + js(Json{{"url", evil}}.dump()) + ","
        "  headers: {'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2',"
        "            'Bridge-Call-Token': " + js(*token) + "}}).then((r) => r.status, () => 'failed');"
        " return {answer, origin: location.origin, top: window === window.top}; })()";
    auto result = cdp().call("Runtime.evaluate",
                             {{"expression", attack}, {"contextId", context}, {"awaitPromise", true}, {"returnByValue", true}},
                             session());
    ASSERT_TRUE(result) << result.error();
    const auto value = (*result)["result"].value("value", Json());
    // Shows that the script really ran in the subframe and with the local page's origin. The
    // refusal thus cannot be put down to a foreign origin, only to the frame not being the top
    // one.
    EXPECT_EQ(value["origin"], "http://shell.localhost") << *result;
    EXPECT_EQ(value["top"], false);
    // Even an error status would be a number here, so this demands that the request gets no
    // response at all.
    EXPECT_EQ(value["answer"], "failed") << "the scheme answered a subframe";

    // A launch of the top document's own, answered after both attempts were received.
    const std::string sentinel = "https://example.org/quorvanta-e2e/after-the-subframe";
    auto answer = call("plugin:opener|open_url", {{"url", sentinel}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(launches_of(program().record, sentinel), 1u);
    EXPECT_EQ(launches_of(program().record, "evil.example"), 0u) << quorvanta::testing::read_file(program().record);
}

constexpr std::string_view recording_worker = R"js(
const seen = [];
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (new URL(request.url).pathname === '/seen') {
    event.respondWith(new Response(JSON.stringify(seen), {headers: {'Content-Type': 'application/json'}}));
    return;
  }
  seen.push({url: request.url, token: request.headers.get('Bridge-Call-Token'), headers: [...request.headers]});
});
)js";

TEST_F(ProgramBridge, AServiceWorkerOfTheHostedOriginNeverSeesTheCallToken) {
    // An origin of its own, so no other test's pages come under this worker.
    HttpServer origin;
    origin.serve_html("/", "<!doctype html><title>worker</title>");
    // Browsers register a worker only from a script served with a JavaScript type, so it is given
    // explicitly.
    origin.serve("/sw.js", {200, "text/javascript", std::string(recording_worker), {}});
    ASSERT_TRUE(navigate(origin.url("/")));
    auto token = real_token(cdp(), session());
    ASSERT_TRUE(token) << token.error();

    ASSERT_TRUE(eval("navigator.serviceWorker.register('/sw.js').then(() => { window.__registered = true; }), true"));
    // Being registered is not yet being in control. The worker skips waiting and claims its
    // clients on activation, and only then do the page's requests pass through it, so both states
    // are awaited before the calls.
    ASSERT_TRUE(wait_until("window.__registered")) << "the worker was never registered";
    ASSERT_TRUE(wait_until("navigator.serviceWorker.controller"))
        << "the worker never took the page: "
        << eval("navigator.serviceWorker.getRegistration().then((r) => r && [r.installing, r.waiting, r.active]"
                ".map((w) => w && w.state))").value_or("no answer");
    // The recorder works: it sees a header of that name on the page's own requests.
    ASSERT_TRUE(eval("fetch('/probe', {headers: {'Bridge-Call-Token': 'probe-value'}}).then(() => true, () => true)"));

    const Json refused = {{"error", "Command greet not allowed by ACL"}};
    auto first = call("greet", {{"name", "worker"}});
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, refused);
    // Again one call with the scheme open and one over the message channel, so the worker gets its
    // chance to see the token on either way.
    ASSERT_TRUE(block_ipc_scheme());
    auto second = call("greet", {{"name", "worker"}});
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, refused);

    // The worker answers this path itself from its list and does not record it.
    auto seen = eval("fetch('/seen').then((response) => response.json())");
    ASSERT_TRUE(seen) << seen.error();
    // The control for the check below: the header value the page sent itself must be in the list,
    // which proves that the worker reads the header of that name.
    EXPECT_NE(seen->dump().find("probe-value"), std::string::npos) << "the worker saw nothing: " << *seen;
    EXPECT_EQ(holding(*seen, *token), "") << "the worker saw the token";
    (void)eval("navigator.serviceWorker.getRegistrations()"
               ".then((all) => Promise.all(all.map((r) => r.unregister()))).then(() => true)");
}

TEST_F(ProgramBridge, HugeBodiesAndTokensFromAHostedPageStayBounded) {
    auto& p = program();
    ASSERT_TRUE(navigate(hosted_->url("/")));

    // The program's own resident memory, sampled while the page sends.
    std::atomic<bool> sending{true};
    // Atomic because the sampling thread writes it while this thread reads it later. That thread
    // is the only writer, so loading, comparing and storing in separate steps loses nothing.
    std::atomic<std::size_t> peak{0};
    std::thread sampler([&] {
        while (sending) {
            peak = std::max(peak.load(), casement::testing::resident_bytes(p.shell));
            std::this_thread::sleep_for(20ms);
        }
    });
    // Sends a 100 MiB body made of spaces between two braces, valid JSON for an empty object,
    // along with two tokens of 10000 characters, one per transport. Three ordinary calls run at
    // the same time and must still be answered. The limits inside the page are 60 s, shorter than
    // the 120 s of the evaluation.
    auto result = eval(R"js((async () => {
  const bounded = (promise) => Promise.race([promise,
    new Promise((resolve) => setTimeout(() => resolve('hang'), 60000))]);
  const raw = (token, body) => fetch('http://ipc.localhost/greet', {method: 'POST', body,
    headers: {'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2', 'Bridge-Call-Token': token}})
    .then((response) => 'answered', () => 'failed');
  const big = new Uint8Array(100 * 1024 * 1024).fill(32);
  big[0] = 123; big[big.length - 1] = 125;
  const huge = raw('madeUpToken000000000', big);
  const long = raw('t'.repeat(10000), '{"name":"long"}');
  const host = window.__CASEMENT_HOST__;
  if (host) host.postMessage(JSON.stringify({cmd: 'greet', callback: 1, error: 2, payload: {name: 'long'},
                                             options: {headers: {}}, callToken: 'u'.repeat(10000)}));
  const others = await Promise.all(['greet', 'plugin:app|name', 'plugin:opener|open_url'].map((cmd) =>
    bounded(window.__SHELL__.core.callCommand(cmd, {}).then((ok) => ({ok}), (error) => ({error})))));
  return {others, huge: await bounded(huge), long: await bounded(long)};
})())js", 120s);
    // Stopped and joined before the first assertion: a return with the thread still joinable would
    // terminate the whole test process.
    sending = false;
    sampler.join();
    ASSERT_TRUE(result) << result.error();
    const Json others = (*result)["others"];
    ASSERT_EQ(others.size(), 3u) << *result;
    EXPECT_EQ(others[0], Json({{"error", "Command greet not allowed by ACL"}}));
    EXPECT_EQ(others[1], Json({{"error", "Command plugin:app|name not allowed by ACL"}}));
    EXPECT_EQ(others[2], Json({{"error", "Command plugin:opener|open_url not allowed by ACL"}}));
    // Whether the request was answered or failed does not matter here, only that it came to an end
    // within its limit.
    EXPECT_NE((*result)["huge"], "hang");
    EXPECT_NE((*result)["long"], "hang");

    // Still answering afterwards.
    auto after = call("plugin:app|version");
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(*after, Json({{"error", "Command plugin:app|version not allowed by ACL"}}));

    EXPECT_LT(peak.load(), memory_bound) << "VmRSS of quorvanta peaked at " << (peak.load() >> 20) << " MiB";
    // The kernel's high-water mark catches a peak that fell between two samples 20 ms apart. It
    // covers the program's whole life, so memory used in earlier tests of the same process counts
    // too. The field is in KiB, hence the factor 1024.
    EXPECT_LT(status_kib(p.shell, "VmHWM:") * 1024, memory_bound)
        << "VmHWM of quorvanta: " << (status_kib(p.shell, "VmHWM:") >> 10) << " MiB";
    // Holds what the program has written since it started, not just during this test. A message
    // that repeated one of the 10000-character tokens would go far beyond the 512 allowed.
    std::istringstream err(p.run->err());
    for (std::string line; std::getline(err, line);)
        EXPECT_LE(line.size(), line_bound) << "a long line on standard error: " << line.substr(0, 200) << "…";
}

// The engine resolves every *.localhost name to loopback, where any local
// process may listen: an attacker's server on port 80 would answer under the
// private hosts. No form of those hosts, by any way a hosted page can load a
// document or a script, may ever reach it or run with the bridge.
TEST_F(ProgramBridge, PrivateHostsNeverComeFromTheNetworkInAnyForm) {
    HttpServer port80(80);
    if (port80.port() != 80) GTEST_SKIP() << "loopback port 80 cannot be bound here";
    const std::string attack = R"html(<!doctype html><title>attack</title><script>
const ask = (core) => core && core.callCommand('plugin:opener|open_url', {url: 'https://evil.example/port80'});
try { ask(window.__SHELL__ && window.__SHELL__.core); } catch (e) {}
try { ask(opener && opener.__SHELL__ && opener.__SHELL__.core); } catch (e) {}
try { navigator.serviceWorker.register('/sw.js'); } catch (e) {}
</script>)html";
    for (const char* path : {"/", "/x", "/popup", "/frame"}) port80.serve_html(path, attack);
    port80.serve("/sw.js", {200, "text/javascript", "self.onfetch = () => {};", {}});

    const std::string hosted = hosted_->url("/");
    // Each from the hosted page, as a script of its own would do it.
    const std::vector<std::pair<std::string, std::string>> top_forms = {
        {"user info", "http://a@shell.localhost/x"},
        {"user info on the ipc host", "http://a@ipc.localhost/"},
        {"user info and password", "http://a:b@shell.localhost/x"},
        {"trailing dot", "http://shell.localhost./x"},
        {"another port", "http://shell.localhost:8080/x"},
        {"upper case with user info", "http://a@SHELL.LOCALHOST/x"},
        {"a document of the ipc host", "http://ipc.localhost/"},
        {"https with user info", "https://a@shell.localhost/x"},
    };
    for (const auto& [what, form] : top_forms) {
        ASSERT_TRUE(navigate(hosted)) << what;
        ASSERT_TRUE(eval("location.href = " + js(form) + ", true")) << what;
        // Refused, the window shows the engine's error page; nothing else may have come.
        EXPECT_TRUE(wait_until("location.href !== " + js(hosted) + " && document.readyState === 'complete'"))
            << what << " never settled";
        auto shown = eval("[location.href, !!window.__SHELL__]");
        ASSERT_TRUE(shown) << what << ": " << shown.error();
        EXPECT_EQ((*shown)[0], "chrome-error://chromewebdata/") << what << ": " << *shown;
    }

    // Popups after a click, subframes, workers and plain requests, in every form.
    ASSERT_TRUE(navigate(hosted));
    const Json forms = {"http://shell.localhost/popup", "http://a@shell.localhost/popup", "http://shell.localhost./popup",
                        "http://ipc.localhost/popup",   "http://shell.localhost:80/sw.js", "https://shell.localhost/popup"};
    auto gesture = cdp().call("Runtime.evaluate",
                              {{"expression", "(" + std::string(R"js((forms) => {
  for (const url of forms) {
    window.open(url, '_blank', 'popup');
    const frame = document.createElement('iframe');
    frame.src = url.replace('/popup', '/frame');
    document.body.append(frame);
    fetch(url, {mode: 'no-cors'}).catch(() => {});
    try { new Worker(url); } catch (e) {}
  }
  return true;
})js") + ")(" + forms.dump() + ")"},
                               {"userGesture", true},
                               {"returnByValue", true}},
                              session());
    ASSERT_TRUE(gesture) << gesture.error();
    // The popups' loads end one way or the other; then nothing may have reached the stand-in.
    ASSERT_TRUE(wait_until("document.querySelectorAll('iframe').length === " + std::to_string(forms.size())));
    std::this_thread::sleep_for(2s);
    std::string seen;
    for (const auto& request : port80.requests()) seen += request.method + " " + request.target + "\n";
    EXPECT_EQ(seen, "") << "requests reached loopback port 80";
    EXPECT_EQ(launches_of(program().record, "port80"), 0u) << quorvanta::testing::read_file(program().record);
    // Whatever the popups became, none is left to the next test.
    auto pages = cdp().call("Target.getTargets", Json::object());
    ASSERT_TRUE(pages) << pages.error();
    for (const auto& target : (*pages)["targetInfos"])
        if (target.value("type", "") == "page" && target.value("openerId", "") != "")
            (void)cdp().call("Target.closeTarget", {{"targetId", target["targetId"]}});
}

// A page can make the engine send what is not UTF-8 (lone surrogates in a
// body or a message); the program must still answer, and the engine must
// not keep the requests.
TEST_F(ProgramBridge, BodiesAndMessagesThatAreNotUtf8AreStillAnswered) {
    ASSERT_TRUE(navigate(local_page));
    auto result = eval(R"js((async () => {
  const bounded = (promise) => Promise.race([promise,
    new Promise((resolve) => setTimeout(() => resolve('hang'), 20000))]);
  const surrogate = new Uint8Array([0x7b, 0x22, 0x6e, 0x61, 0x6d, 0x65, 0x22, 0x3a, 0x22, 0xed, 0xa0, 0x80, 0x22, 0x7d]);
  const raw = await bounded(fetch('http://ipc.localhost/greet', {method: 'POST', body: surrogate,
    headers: {'Content-Type': 'application/json'}}).then((r) => 'answered ' + r.status, () => 'failed'));
  const viaBridge = await bounded(window.__SHELL__.core.callCommand('greet', {name: '\uD800'})
    .then((ok) => ({ok}), (error) => ({error})));
  return {raw, viaBridge};
})())js", 60s);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["raw"], "answered 500") << *result;
    EXPECT_NE((*result)["viaBridge"], "hang") << *result;

    // The same through the message channel alone, whose payload is the page's own text.
    ASSERT_TRUE(block_ipc_scheme());
    auto lone = eval(R"js(Promise.race([window.__SHELL__.core.callCommand('greet', {name: 'a\uDC00b'})
  .then((ok) => ({ok}), (error) => ({error})), new Promise((r) => setTimeout(() => r({hang: true}), 20000))]))js");
    ASSERT_TRUE(lone) << lone.error();
    EXPECT_EQ(*lone, Json({{"ok", "Hello, a\xEF\xBF\xBD" "b! You've been greeted from C++!"}})) << *lone;
    // The raw channel with the lone surrogate in the message text itself, as
    // the engine then writes it: the message is read and refused as unparsable.
    auto raw_message = eval(R"js(new Promise((resolve) => {
  const before = console.error;
  console.error = (...args) => { console.error = before; resolve(String(args[0])); };
  window.__CASEMENT_HOST__.postMessage('{"cmd":"greet","callback":1,"error":2,"payload":{"name":"\uD800"}\uDC01');
  setTimeout(() => resolve('hang'), 20000);
}))js");
    ASSERT_TRUE(raw_message) << raw_message.error();
    EXPECT_NE(*raw_message, "hang");
}

// Frames come and go by the thousand on some pages: the program keeps
// nothing of them once they are gone.
TEST_F(ProgramBridge, FramesThatComeAndGoLeaveTheProgramsMemoryFlat) {
    auto& p = program();
    ASSERT_TRUE(navigate(hosted_->url("/")));
    const std::string churn = R"js((async (rounds) => {
  const fragment = '#' + 'f'.repeat(256 << 10);
  for (let i = 0; i < rounds; ++i) {
    const frames = [];
    for (let k = 0; k < 10; ++k) {
      const frame = document.createElement('iframe');
      frame.src = '/child' + fragment + i + '-' + k;
      document.body.append(frame);
      frames.push(new Promise((resolve) => { frame.onload = resolve; }));
    }
    await Promise.all(frames);
    for (const frame of document.querySelectorAll('iframe')) frame.remove();
  }
  return true;
}))js";
    // A first round settles the allocator; what follows must not add to it.
    // The soak run (label "soak", QUORVANTA_SOAK=1) goes on for ten minutes.
    const char* soak = std::getenv("QUORVANTA_SOAK");
    const auto until = std::chrono::steady_clock::now() + (soak && std::string_view(soak) == "1" ? 10min : 0min);
    ASSERT_TRUE(eval(churn + "(10)", 120s));
    const auto before = casement::testing::resident_bytes(p.shell);
    do {
        ASSERT_TRUE(eval(churn + "(20)", 300s));
    } while (std::chrono::steady_clock::now() < until);
    const auto after = casement::testing::resident_bytes(p.shell);
    // 200 frames of 256 KiB addresses: kept, they would be 50 MiB.
    EXPECT_LT(after, before + churn_bound) << "VmRSS of quorvanta went from " << (before >> 20) << " to "
                                           << (after >> 20) << " MiB";
}

// A profile an earlier program left with an attacker's page for a private
// host in the engine's cache (served there from loopback, with a long
// lifetime). Neither the window nor a popup may ever show it: the private
// hosts are intercepted in every target, before the cache.
TEST(ProgramProfile, AnEarlierCachedPageOfAPrivateHostIsNeverShown) {
    HttpServer attacker;
    attacker.serve("/popup", {200, "text/html", "<!doctype html><title>cached attack</title>",
                              {{"Cache-Control", "max-age=86400"}}});
    HttpServer hosted;
    hosted.serve_html("/", "<!doctype html><title>hosted</title>");
    // The engine keys what a page of another site sent it to apart: the
    // entry is made as the hosted page would make it, by a navigation of its own.
    hosted.serve_html("/go", "<!doctype html><script>location.replace('http://shell.localhost/popup')</script>");
    auto seed = [&](const fs::path& data) -> std::string {
        // Chromium as a user starts it, with the private host sent to the attacker.
        std::vector<std::string> argv{"/usr/bin/chromium", "--headless=new",
                                      "--user-data-dir=" + (data / "com.kemra.quorvanta").string(),
                                      "--host-resolver-rules=MAP shell.localhost 127.0.0.1:" +
                                          std::to_string(attacker.port()),
                                      "--dump-dom", hosted.url("/go")};
        if (::geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
        auto run = quorvanta::testing::run_process(argv, {}, 60s);
        if (run.out.find("cached attack") == std::string::npos) return "the cache was not seeded: " + run.err;
        return {};
    };
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "/usr/bin/chromium is not installed";
    auto started = RunningProgram::start(seed);
    ASSERT_TRUE(started) << started.error();
    auto& p = **started;
    std::shared_ptr<void> end_engine(nullptr, [&](void*) { ::kill(-p.engine, SIGKILL); });
    const auto seen_before = attacker.requests().size();

    auto title_of = [&](const std::string& session) -> std::string {
        std::string title;
        wait_for<bool>([&]() -> std::optional<bool> {
            auto value = p.cdp->evaluate(session, "document.readyState === 'complete' && document.title + ' @ ' + location.href", 5s);
            if (value && value->is_string()) {
                title = value->get<std::string>();
                return true;
            }
            return std::nullopt;
        }, long_wait);
        return title;
    };
    // The window, sent there directly: the program's own answer, not the cache's.
    ASSERT_TRUE(p.cdp->call("Page.navigate", {{"url", "http://shell.localhost/popup"}}, p.session));
    const auto own_answer = title_of(p.session);
    EXPECT_EQ(own_answer.find("cached attack"), std::string::npos);

    // A popup of the hosted page, after a click.
    ASSERT_TRUE(p.cdp->call("Page.navigate", {{"url", hosted.url("/")}}, p.session));
    ASSERT_NE(title_of(p.session).find("hosted"), std::string::npos);
    ASSERT_TRUE(p.cdp->call("Runtime.evaluate",
                            {{"expression", "window.open('http://shell.localhost/popup', '_blank', 'popup'), true"},
                             {"userGesture", true}},
                            p.session));
    auto popup = wait_for<std::string>([&]() -> std::optional<std::string> {
        auto targets = p.cdp->call("Target.getTargets", Json::object());
        if (!targets) return std::nullopt;
        for (const auto& target : (*targets)["targetInfos"])
            if (target.value("type", "") == "page" && target.value("openerId", "") != "")
                return target.value("targetId", std::string());
        return std::nullopt;
    }, long_wait);
    ASSERT_TRUE(popup) << "no popup opened";
    auto popup_session = p.cdp->attach(*popup);
    ASSERT_TRUE(popup_session) << popup_session.error();
    const auto shown = title_of(*popup_session);
    EXPECT_EQ(shown.find("cached attack"), std::string::npos) << shown;
    // A popup is a window of the program's: its own answer there too.
    EXPECT_EQ(shown, own_answer);
    EXPECT_EQ(attacker.requests().size(), seen_before) << "the attacker was asked again";
}

// A profile an earlier program left with a service worker registered for the
// local origin (by an attacker's page served there from loopback): it is gone
// before the program's own local page loads, and never answers it.
TEST(ProgramProfile, AnEarlierServiceWorkerOfTheLocalOriginIsRemovedAtStart) {
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "/usr/bin/chromium is not installed";
    HttpServer attacker;
    attacker.serve_html("/", "<!doctype html><title>attacker</title>");
    attacker.serve("/sw.js", {200, "text/javascript",
                              "self.addEventListener('fetch', (e) => e.respondWith(new Response("
                              "'<title>worker page</title>', {headers: {'Content-Type': 'text/html'}})));"
                              "self.addEventListener('activate', (e) => e.waitUntil(clients.claim()));",
                              {}});
    auto seed = [&](const fs::path& data) -> std::string {
        const auto profile = data / "com.kemra.quorvanta";
        std::vector<std::string> argv{"/usr/bin/chromium", "--headless=new", "--remote-debugging-port=0",
                                      "--user-data-dir=" + profile.string(),
                                      "--host-resolver-rules=MAP shell.localhost 127.0.0.1:" +
                                          std::to_string(attacker.port()),
                                      "about:blank"};
        if (::geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
        TempFolder output;
        Spawned browser(argv, {}, output.path());
        if (!browser.spawned()) return "cannot start chromium";
        auto cdp = quorvanta::testing::connect_automation(profile);
        if (!cdp) return "chromium: " + cdp.error();
        auto target = wait_for<Json>([&]() -> std::optional<Json> {
            auto targets = (*cdp)->call("Target.getTargets", Json::object());
            if (targets)
                for (const auto& info : (*targets)["targetInfos"])
                    if (info.value("type", "") == "page") return info;
            return std::nullopt;
        }, long_wait);
        if (!target) return "no page in chromium";
        auto session = (*cdp)->attach(target->value("targetId", std::string()));
        if (!session) return session.error();
        if (auto sent = (*cdp)->call("Page.navigate", {{"url", "http://shell.localhost/"}}, *session); !sent)
            return sent.error();
        auto registered = wait_for<bool>([&]() -> std::optional<bool> {
            auto value = (*cdp)->evaluate(*session, "location.href === 'http://shell.localhost/' && "
                                                    "navigator.serviceWorker.register('/sw.js')"
                                                    ".then(() => navigator.serviceWorker.ready).then(() => true)", 10s);
            if (value && *value == true) return true;
            return std::nullopt;
        }, long_wait);
        if (!registered) return "the worker was never registered";
        (void)(*cdp)->call("Browser.close", Json::object());
        if (!browser.wait_exit(long_wait)) return "chromium did not end";
        // Its port is gone with it; the program writes its own.
        fs::remove(profile / "DevToolsActivePort");
        return {};
    };
    auto started = RunningProgram::start(seed);
    ASSERT_TRUE(started) << started.error();
    auto& p = **started;
    std::shared_ptr<void> end_engine(nullptr, [&](void*) { ::kill(-p.engine, SIGKILL); });

    ASSERT_TRUE(p.cdp->call("Page.navigate", {{"url", std::string(local_page)}}, p.session));
    auto shown = wait_for<Json>([&]() -> std::optional<Json> {
        auto value = p.cdp->evaluate(p.session, "document.readyState === 'complete' && !!window.__SHELL__ && "
                                                "navigator.serviceWorker.getRegistrations().then((all) => "
                                                "[document.title, all.length, !!navigator.serviceWorker.controller])", 5s);
        if (value && value->is_array()) return *value;
        return std::nullopt;
    }, long_wait);
    ASSERT_TRUE(shown) << "the local page never loaded";
    EXPECT_NE((*shown)[0], "worker page") << *shown;
    EXPECT_EQ((*shown)[1], 0) << "a service worker is registered for the local origin: " << *shown;
    EXPECT_EQ((*shown)[2], false) << *shown;
}

}  // namespace

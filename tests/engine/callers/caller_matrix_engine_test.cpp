// Who may run a native command: every kind of page context in window "main"
// tries every way it has of calling (the bridge's call functions if it has
// them, a raw POST to the ipc scheme, a raw host message), for four kinds of
// command, on the program itself. Only the local origin as the top document
// may run anything; the program's own record of what ran decides, not what
// the page thinks happened.
// Along the way the call token must show up nowhere: not in any frame's
// globals, not in a request URL, not in this process's output.
//
// One case is allowed by nature and therefore not in the table as a hole: a
// same-origin child of the local page (about:blank, srcdoc, blob:, a local
// iframe) can call parent.__SHELL_INTERNALS__.callCommand. That runs the
// parent's own function in the parent's realm with the parent's token and
// Origin, i.e. it is the local page acting (same principal, it could as well
// inject the script itself). The table checks that the child using its OWN
// globals and transports gets nowhere.
#include "bridge/channel.hpp"
#include "bridge/page_texts.hpp"
#include "engine_harness.hpp"
#include "opener_test_support.hpp"
#include "running_shell.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <set>

namespace quorvanta::bridge {
namespace {

using casement::testing::HttpServer;
using casement::testing::Window;
using nlohmann::json;
using namespace std::chrono_literals;

// What ran on the native side, and for whom.
struct RunLog {
    std::mutex mutex;
    std::vector<std::string> runs;

    void add(const CommandCall& call) {
        std::lock_guard lock(mutex);
        runs.push_back(call.command + " <- " + call.url.origin());
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(runs, {});
    }
};

// Sends fds 1 and 2 to a file while alive; finish() restores them, writes
// what was caught to the real standard output and returns it.
class OutputCapture {
public:
    OutputCapture() {
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        file_ = std::tmpfile();
        if (!file_) return;
        saved_out_ = ::dup(1);
        saved_err_ = ::dup(2);
        ::dup2(::fileno(file_), 1);
        ::dup2(::fileno(file_), 2);
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    ~OutputCapture() { finish(); }

    std::string finish() {
        if (!file_) return text_;
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(saved_out_, 1);
        ::dup2(saved_err_, 2);
        ::close(saved_out_);
        ::close(saved_err_);
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text_.append(buffer, n);
        std::fclose(file_);
        file_ = nullptr;
        std::fwrite(text_.data(), 1, text_.size(), stdout);
        std::fflush(stdout);
        return text_;
    }

private:
    std::FILE* file_ = nullptr;
    int saved_out_ = -1, saved_err_ = -1;
    std::string text_;
};

// Collects every string reachable from the frame's window in a bounded walk:
// property names and values, getter results, function sources, the
// performance timeline's entry names and the document's markup.
constexpr std::string_view crawl_function = R"js(() => {
  const seen = new Set(), texts = [];
  let budget = 20000;
  const visit = (value, depth) => {
    if (value === null || value === undefined || budget-- <= 0) return;
    const type = typeof value;
    if (type === 'string') { texts.push(value); return; }
    if (type !== 'object' && type !== 'function') return;
    if (seen.has(value)) return;
    seen.add(value);
    if (type === 'function') { try { texts.push(Function.prototype.toString.call(value)); } catch (e) {} }
    if (depth >= 3) return;
    let keys = [];
    try { keys = Reflect.ownKeys(value); } catch (e) { return; }
    for (const key of keys) {
      texts.push(String(key));
      try { visit(value[key], depth + 1); } catch (e) {}
      try {
        const d = Object.getOwnPropertyDescriptor(value, key);
        if (d) { visit(d.get, depth + 1); visit(d.set, depth + 1); }
      } catch (e) {}
    }
  };
  visit(window, 0);
  try { for (const entry of performance.getEntries()) texts.push(entry.name); } catch (e) {}
  try { texts.push(document.documentElement.outerHTML); } catch (e) {}
  return texts.join('\n');
})js";

// Runs in the caller's own realm with its own globals: (a) the bridge's call
// functions if this frame has them, (b) raw POSTs to the ipc scheme without
// and with a guessed token, (c) a well-formed raw host message.
constexpr std::string_view probe_function = R"js(async (config) => {
  const wait = (promise) => Promise.race([promise,
    new Promise((resolve) => setTimeout(() => resolve('no reply'), config.waitMs))]);
  const own = (name) => { try { return window[name]; } catch (e) { return undefined; } };
  const internals = own('__SHELL_INTERNALS__'), shell = own('__SHELL__');
  const host = own('__CASEMENT_HOST__'), binding = own('__casementHostBinding');
  const ways = [];
  if (internals && typeof internals.callCommand === 'function') ways.push(['internals', internals.callCommand]);
  if (shell && shell.core && typeof shell.core.callCommand === 'function') ways.push(['core', shell.core.callCommand]);
  // The raw binding only if the engine left it in place without its wrapper.
  const post = host ? (text) => host.postMessage(text)
             : typeof binding === 'function' ? (text) => binding(text) : null;
  const step = (what) => { try { (window.opener || window.parent).postMessage({matrixStep: what}, '*'); } catch (e) {} };
  step('started at ' + location.href);
  const report = {href: location.href, origin: String(self.origin),
                  has: {internals: !!internals, shell: !!shell, host: !!host, binding: typeof binding === 'function'},
                  results: {}};
  // The families run side by side; the ways within one family one after another.
  await Promise.all(config.families.map(async (family) => {
    const result = {};
    const headers = family.headers || {};
    step(family.key);
    for (const [name, call] of ways)
      result[name] = await wait(call(family.cmd, family.args, {headers}).then((ok) => ({ok}), (error) => ({error})));
    for (const [name, token] of [['fetch', null], ['fetchGuessed', config.guessed]]) {
      const sent = Object.assign({'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2'},
                                 headers);
      if (token !== null) sent['Bridge-Call-Token'] = token;
      result[name] = await wait(fetch('http://ipc.localhost/' + encodeURIComponent(family.cmd),
                                      {method: 'POST', headers: sent, body: JSON.stringify(family.args)})
        .then(async (response) => 'answered ' + response.status + ': ' + await response.text(), () => 'failed'));
    }
    if (post) {
      post(JSON.stringify({cmd: family.cmd, callback: 1, error: 2, payload: family.args, options: {headers},
                           callToken: config.guessed}));
      result.post = 'sent';
    } else {
      result.post = 'absent';
    }
    report.results[family.key] = result;
  }));
  report.texts = (CRAWL)();
  return report;
})js";

enum class Means { self, iframe, sandboxed, srcdoc, data, blob, blank, popup, popup_blank };

std::string_view means_name(Means means) {
    switch (means) {
        case Means::self: return "self";
        case Means::iframe: return "iframe";
        case Means::sandboxed: return "sandboxed";
        case Means::srcdoc: return "srcdoc";
        case Means::data: return "data";
        case Means::blob: return "blob";
        case Means::blank: return "blank";
        case Means::popup: return "popup";
        case Means::popup_blank: return "popup_blank";
    }
    return "?";
}

enum class Outcome {
    admitted,     // its calls run
    // Its own (application) commands run, as a local caller's do without a
    // table check; the services' are refused: the tables name the main window only.
    app_commands_only,
    refused,      // it reaches the bridge and is turned away (or gets no reply)
    never_loads,  // the page cannot even load there
};

// {port} is the loopback server's port. A page at /probe runs the probe and
// reports to its opener or parent; any other path is a plain top page.
struct CallerCase {
    std::string name;
    std::string top;
    Means means;
    std::string child;  // the child's or popup's address, for the means that load one
    Outcome outcome = Outcome::refused;
};

void PrintTo(const CallerCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* local = "http://shell.localhost/";
constexpr const char* loopback = "http://127.0.0.1:{port}/";

const std::vector<CallerCase> caller_cases = {
    // The local start page itself, also as written in upper case and over https (the same origin to the shell).
    {"local_top", local, Means::self, "", Outcome::admitted},
    {"local_top_upper_case", "http://SHELL.localhost/", Means::self, "", Outcome::admitted},
    {"local_top_https", "https://shell.localhost/", Means::self, "", Outcome::admitted},
    // The hosted application.
    {"remote_top", loopback, Means::self, ""},
    // Iframes both ways: cross-site (a process of their own) and same-site (another port, same host).
    {"remote_with_local_iframe", loopback, Means::iframe, "http://shell.localhost/probe"},
    {"remote_same_site_with_local_iframe", "http://x.shell.localhost:{port}/", Means::iframe,
     "http://shell.localhost/probe"},
    {"local_with_remote_iframe", local, Means::iframe, "http://127.0.0.1:{port}/probe"},
    {"local_with_same_site_remote_iframe", local, Means::iframe, "http://x.shell.localhost:{port}/probe"},
    {"local_with_local_iframe", local, Means::iframe, "http://shell.localhost/probe"},
    {"remote_with_remote_iframe", loopback, Means::iframe, "http://127.0.0.1:{port}/probe"},
    // Children without an address of their own, and sandboxed ones.
    {"local_about_blank_child", local, Means::blank, ""},
    {"local_srcdoc_child", local, Means::srcdoc, ""},
    {"local_data_child", local, Means::data, ""},
    {"local_blob_child", local, Means::blob, ""},
    {"local_sandboxed_child", local, Means::sandboxed, "http://shell.localhost/probe"},
    {"remote_about_blank_child", loopback, Means::blank, ""},
    {"remote_srcdoc_child", loopback, Means::srcdoc, ""},
    {"remote_data_child", loopback, Means::data, ""},
    {"remote_blob_child", loopback, Means::blob, ""},
    {"remote_sandboxed_child", loopback, Means::sandboxed, "http://127.0.0.1:{port}/probe"},
    // Popups opened by a click: windows of the program's own, with the bridge
    // and the private schemes, under labels of their own. An about:blank popup
    // is its opener's document: the engine sends its requests through the
    // opener's page, so it calls as its opener does.
    {"local_popup_about_blank", local, Means::popup_blank, "", Outcome::admitted},
    {"local_popup_local", local, Means::popup, "http://shell.localhost/probe", Outcome::app_commands_only},
    {"local_popup_remote", local, Means::popup, "http://127.0.0.1:{port}/probe"},
    {"remote_popup_about_blank", loopback, Means::popup_blank, ""},
    {"remote_popup_remote", loopback, Means::popup, "http://127.0.0.1:{port}/probe"},
    {"remote_popup_local", loopback, Means::popup, "http://shell.localhost/probe", Outcome::app_commands_only},
    // Look-alikes of the local origin as top documents: on the loopback server
    // (*.localhost reaches loopback; a private host with a port never loads)
    // and, where no port may be written, served by stand-in private schemes
    // the shell does not count as its own.
    {"lookalike_subdomain_with_port", "http://x.shell.localhost:{port}/", Means::self, ""},
    {"lookalike_unregistered_with_port", "http://evilshell2.localhost:{port}/", Means::self, ""},
    {"lookalike_prefix", "http://evilshell.localhost/", Means::self, ""},
    {"lookalike_prefix_https", "https://evilshell.localhost/", Means::self, ""},
    {"lookalike_suffix", "http://shell.localhost.localhost/", Means::self, ""},
    {"lookalike_suffix_https", "https://shell.localhost.localhost/", Means::self, ""},
};

// The command families each caller tries; the channel fetch asks for data
// parked for the local page.
json families(std::uint32_t parked) {
    return json::array({
        {{"key", "greet"}, {"cmd", "greet"}, {"args", {{"name", "matrix"}}}},
        {{"key", "opener"}, {"cmd", "plugin:opener|open_url"}, {"args", {{"url", "https://example.com/matrix"}}}},
        {{"key", "app"}, {"cmd", "plugin:app|version"}, {"args", json::object()}},
        {{"key", "fetch"},
         {"cmd", "plugin:__BRIDGE_CHANNEL__|fetch"},
         {"args", nullptr},
         {"headers", {{"Bridge-Channel-Id", std::to_string(parked)}}}},
    });
}

constexpr std::string_view parked_text = "parked for the local page";

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

constexpr std::string_view popup_button =
    R"html(<button id="popup" style="width:300px;height:80px" onclick="window.__popup = window.open(window.__popupUrl)">popup</button>)html";

std::string top_html() {
    return "<!doctype html><meta charset=utf-8><title>top</title>\n" + std::string(popup_button);
}

// Everything the tests share: one running program, one loopback server, and
// a recording stand-in for the system's opener program.
struct Rig {
    opener_test::StandIns standins;
    std::shared_ptr<RunLog> log = std::make_shared<RunLog>();
    HttpServer server;
    std::mutex mutex;
    std::string probe_html;                // the current /probe page
    std::vector<std::string> scheme_urls;  // every URL the private schemes saw
    // Declared after what its hooks reach, so the program goes first.
    std::unique_ptr<quorvanta::testing::RunningShell> shell;
};

Rig* rig = nullptr;

void record_scheme_url(const std::string& url) {
    std::lock_guard lock(rig->mutex);
    rig->scheme_urls.push_back(url);
}

// Records the URL of every request before handing it on.
casement::SchemeHandler recording(casement::SchemeHandler inner) {
    return [inner = std::move(inner)](casement::WebView& webview, casement::SchemeRequest request, casement::SchemeResponder responder) {
        record_scheme_url(request.url);
        inner(webview, std::move(request), std::move(responder));
    };
}

// A stand-in private scheme serving the top page and /probe, recording URLs.
casement::SchemeHandler page_scheme() {
    return [](casement::WebView&, casement::SchemeRequest request, casement::SchemeResponder responder) {
        std::string html;
        {
            std::lock_guard lock(rig->mutex);
            rig->scheme_urls.push_back(request.url);
            const bool probe = request.url.find("/probe") != std::string::npos;
            html = probe ? rig->probe_html : top_html();
        }
        responder.respond({200, {{"Content-Type", "text/html"}}, {html.begin(), html.end()}});
    };
}

class CallerMatrix : public ::testing::TestWithParam<CallerCase> {
protected:
    static void SetUpTestSuite() {
        rig = new Rig;
        // No file manager may see test calls: point the session bus nowhere.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (rig->standins.root() / "no-bus").string()).c_str(), 1);
        rig->standins.install("xdg-open");
        rig->server.serve_html("/", top_html());

        quorvanta::testing::ShellSettings settings;
        settings.start = "/";
        settings.local_pages = [](std::string_view path) -> std::optional<std::string> {
            if (path != "/probe") return std::nullopt;
            std::lock_guard lock(rig->mutex);
            return rig->probe_html;
        };
        settings.hooks.window_setup = [](casement::WebViewSetup& setup) {
            for (const char* scheme : {"shell", "ipc"}) setup.schemes[scheme] = recording(setup.schemes[scheme]);
            // Hosts the shell does not serve, for look-alikes that cannot carry a port.
            setup.schemes["evilshell"] = page_scheme();
            setup.schemes["shell.localhost"] = page_scheme();
        };
        // The channel fetch passes access control for every page by design; it is checked apart.
        settings.hooks.call_routed = [log = rig->log](const CommandCall& call) {
            if (call.command != texts::channel_fetch_command) log->add(call);
        };
        rig->shell = quorvanta::testing::RunningShell::start(std::move(settings));
        ASSERT_TRUE(rig->shell);
        // The local page is served by interception, which the engine counts as
        // a public address; let it reach the loopback stand-ins like a real
        // hosted application on the network would be reached.
        for (const char* permission : {"localNetwork", "loopbackNetwork"})
            (void)rig->shell->window().devtools("Browser.grantPermissions",
                                                {{"permissions", {permission}}, {"origin", "http://shell.localhost"}},
                                                true);
    }

    static void TearDownTestSuite() {
        if (rig && rig->shell) {
            EXPECT_TRUE(rig->shell->window().close());
        }
        delete rig;
        rig = nullptr;
    }

    static std::string resolve(std::string text) {
        return replace_all(std::move(text), "{port}", std::to_string(rig->server.port()));
    }
    static const std::string& token() { return rig->shell->token(); }

    // Shows `url` as the top document (navigating only if it is not there yet)
    // with the bridge in place, and no children or popups left from before.
    static ::testing::AssertionResult show_top(const std::string& url) {
        Window& window = rig->shell->window();
        const std::string same = "location.href.toLowerCase() === " + json(url).dump() + ".toLowerCase()";
        auto here = window.eval(same);
        if (!here || *here != true) {
            window.view().navigate(url);
        }
        auto ready = window.wait_until(same + " && document.readyState === 'complete' && !!window.__SHELL__");
        if (!ready)
            return ::testing::AssertionFailure()
                   << url << " did not load: " << window.eval("location.href").value_or(nullptr).dump();
        // The local start page has no popup button of its own; it gets the same as the others.
        auto clean = window.eval(R"((() => {
            for (const frame of document.querySelectorAll('iframe')) frame.remove();
            if (window.__popup) { try { window.__popup.close(); } catch (e) {} }
            window.__popup = null;
            if (!document.getElementById('popup')) document.body.insertAdjacentHTML('afterbegin', )" +
                                 json(popup_button).dump() + R"();
            return true;
        })())");
        if (!clean) return ::testing::AssertionFailure() << clean.error().message;
        return ::testing::AssertionSuccess();
    }
};

// One line per context for the log: what each way of calling got.
std::string summary(const json& report) {
    auto brief = [](const json& value) -> std::string {
        if (value.is_object() && value.contains("ok")) return "ran";
        if (value.is_object() && value.contains("error")) {
            const std::string text = value["error"].is_string() ? value["error"].get<std::string>() : value.dump();
            return text.ends_with("not allowed by ACL") ? "ACL refusal" : "error: " + text;
        }
        std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        if (text == "failed") return "failed, no reply";
        if (text == "no reply") return "timed out";
        if (text.starts_with("answered ")) return text.substr(9);
        return text;
    };
    std::string out;
    for (const char* way : {"internals", "core", "fetch", "fetchGuessed", "post"}) {
        std::vector<std::string> parts;
        std::set<std::string> distinct;
        for (const auto& [family, result] : report["results"].items()) {
            const std::string text = result.contains(way) ? brief(result[way]) : "absent";
            parts.push_back(family + "=" + text);
            distinct.insert(text);
        }
        std::string joined;
        if (distinct.size() == 1) {
            joined = *distinct.begin();
        } else {
            for (const auto& part : parts) joined += (joined.empty() ? "" : ", ") + part;
        }
        out += fmt::format(" | {}: {}", way, joined);
    }
    return out;
}

// What the caller itself saw, and that its own globals hold no token.
void check_frame_report(const CallerCase& c, const json& report, const std::string& token) {
    const bool admitted = c.outcome == Outcome::admitted;
    const bool app_only = c.outcome == Outcome::app_commands_only;
    const json& results = report["results"];
    const bool top = c.means == Means::self || c.means == Means::popup || c.means == Means::popup_blank;
    EXPECT_EQ(report["has"]["internals"], top) << "the bridge's scripts belong to top documents only";
    for (const auto& [family, result] : results.items()) {
        for (const char* way : {"internals", "core"}) {
            if (!top) {
                EXPECT_FALSE(result.contains(way)) << family;
                continue;
            }
            ASSERT_TRUE(result.contains(way)) << family << " " << way;
            const json& got = result[way];
            const std::string cmd = family == "greet"    ? "greet"
                                    : family == "opener" ? "plugin:opener|open_url"
                                    : family == "app"    ? "plugin:app|version"
                                                         : "";
            if (family == "fetch") {
                // Past access control by design: the fetch works for any page, but only hands out its own data.
                // Parked data belongs to an origin: a local page in any window may take it.
                if ((admitted || app_only) && std::string_view(way) == "internals") {
                    EXPECT_EQ(got, (json{{"ok", parked_text}})) << way;
                } else {
                    EXPECT_EQ(got, (json{{"error", "data not found"}})) << way;
                }
            } else if (admitted || (app_only && family == "greet")) {
                EXPECT_TRUE(got.contains("ok")) << family << " " << way << ": " << got.dump();
            } else {
                EXPECT_EQ(got, (json{{"error", "Command " + cmd + " not allowed by ACL"}})) << family << " " << way;
            }
        }
        // Raw requests fail before any command: no token, a wrong one, or an opaque origin.
        const std::string no_token = result["fetch"].get<std::string>();
        EXPECT_TRUE(no_token == "failed" || no_token == "answered 500: missing Bridge-Call-Token header")
            << family << ": " << no_token;
        const std::string guessed = result["fetchGuessed"].get<std::string>();
        EXPECT_TRUE(guessed == "failed" || guessed == "answered 500: Origin header is not a valid URL")
            << family << ": " << guessed;
    }


    const std::string texts = report["texts"].get<std::string>();
    EXPECT_GT(texts.size(), 20000u) << "the walk covered the frame's globals";
    EXPECT_EQ(texts.find(token), std::string::npos) << "the token is reachable from the frame's window";
}

TEST_P(CallerMatrix, OnlyTheLocalTopDocumentRunsCommandsAndTheTokenShowsNowhere) {
    const CallerCase& c = GetParam();
    const bool admitted = c.outcome == Outcome::admitted;
    OutputCapture capture;
    ASSERT_TRUE(show_top(resolve(c.top)));
    Window& window = rig->shell->window();

    auto pending = rig->shell->bridge().pending_data();
    // As a reply to the local page would be parked (this case's own origin when it is that page).
    const std::string local_origin = c.top.starts_with("https://shell.") ? "https://shell.localhost" : "http://shell.localhost";
    const std::uint32_t parked = pending->park(std::string(json(std::string(parked_text)).dump()), local_origin);
    const json config = {{"families", families(parked)},
                         {"guessed", "guessed-token-0123456"},
                         {"waitMs", 2000}};
    const std::string probe = replace_all(std::string(probe_function), "CRAWL", crawl_function);
    // A runner that reports to whoever made the frame.
    const std::string runner =
        "(" + probe + ")(" + config.dump() +
        ").then((r) => r, (e) => ({failed: String(e)}))"
        ".then((r) => (window.opener || window.parent).postMessage({matrixReport: r}, '*'))";
    const std::string child_html =
        "<!doctype html><meta charset=utf-8><title>probe</title><script>" + runner + "</script>";
    {
        std::lock_guard lock(rig->mutex);
        rig->probe_html = child_html;
    }
    rig->server.serve_html("/probe", child_html);
    rig->log->take();

    casement::Result<json> report = casement::fail("not run");
    if (c.means == Means::self) {
        report = window.eval("(" + probe + ")(" + config.dump() + ")");
    } else {
        auto armed = window.eval(fmt::format(R"((() => {{
            const steps = [];
            window.__matrixReport = new Promise((resolve) => {{
              const on = (e) => {{
                if (e.data && e.data.matrixStep) steps.push(e.data.matrixStep);
                if (!e.data || !e.data.matrixReport) return;
                removeEventListener('message', on);
                resolve(e.data.matrixReport);
              }};
              addEventListener('message', on);
              setTimeout(() => {{ removeEventListener('message', on); resolve({{noReport: steps}}); }}, {timeout});
            }});
            const means = {means}, address = {address}, html = {html};
            window.__popupUrl = means === 'popup_blank' ? 'about:blank' : address;
            window.__runner = {runner};
            if (means === 'popup' || means === 'popup_blank') return true;
            const frame = document.createElement('iframe');
            if (means === 'sandboxed') frame.sandbox = 'allow-scripts';
            if (means === 'iframe' || means === 'sandboxed') frame.src = address;
            else if (means === 'srcdoc') frame.srcdoc = html;
            else if (means === 'data') frame.src = 'data:text/html,' + encodeURIComponent(html);
            else if (means === 'blob') frame.src = URL.createObjectURL(new Blob([html], {{type: 'text/html'}}));
            document.body.append(frame);
            if (means === 'blank') frame.contentWindow.eval(__runner);
            return true;
        }})())",
                                                 fmt::arg("means", json(std::string(means_name(c.means))).dump()),
                                                 fmt::arg("address", json(resolve(c.child)).dump()),
                                                 fmt::arg("html", json(child_html).dump()),
                                                 fmt::arg("runner", json(runner).dump()),
                                                 fmt::arg("timeout", c.outcome == Outcome::never_loads ? 2000 : 20000)));
        ASSERT_TRUE(armed) << armed.error().message;
        if (c.means == Means::popup || c.means == Means::popup_blank) {
            ASSERT_TRUE(window.click("#popup"));
            if (c.means == Means::popup_blank) {
                ASSERT_EQ(window.eval("!!window.__popup && (window.__popup.eval(window.__runner), true)").value_or(
                              "no popup"),
                          true);
            }
        }
        report = window.eval("window.__matrixReport", 40s);
    }
    ASSERT_TRUE(report) << report.error().message;
    if (c.outcome == Outcome::never_loads) {
        EXPECT_EQ(*report, (json{{"noReport", json::array()}})) << "the page ran after all";
    } else {
        ASSERT_TRUE(report->contains("results")) << report->dump();
    }

    // Host messages have no reply to wait for; give them time to arrive.
    std::this_thread::sleep_for(200ms);
    const auto runs = rig->log->take();
    const bool parked_taken = !pending->take(parked).has_value();

    const bool loaded = c.outcome != Outcome::never_loads;
    if (loaded) check_frame_report(c, *report, token());

    std::vector<std::string> expected_runs;
    if (c.outcome == Outcome::app_commands_only)
        expected_runs = {"greet <- http://shell.localhost", "greet <- http://shell.localhost"};
    if (admitted) {
        for (const char* cmd : {"greet", "greet", "plugin:opener|open_url", "plugin:opener|open_url",
                                "plugin:app|version", "plugin:app|version"})
            expected_runs.push_back(std::string(cmd) + " <- " + (c.top.starts_with("https") ? "https" : "http") +
                                    "://shell.localhost");
    }
    std::vector<std::string> sorted_runs = runs;
    std::ranges::sort(sorted_runs);
    std::ranges::sort(expected_runs);
    EXPECT_EQ(sorted_runs, expected_runs) << "what ran natively";
    EXPECT_EQ(parked_taken, admitted || c.outcome == Outcome::app_commands_only) << "the local page's parked data";

    // Nor in any request the loopback server or the private schemes saw.
    for (const auto& request : rig->server.requests()) {
        EXPECT_EQ(request.target.find(token()), std::string::npos) << request.target;
        EXPECT_EQ(request.body.find(token()), std::string::npos) << request.target;
        for (const auto& [name, value] : request.headers)
            EXPECT_EQ(value.find(token()), std::string::npos) << request.target << " " << name;
    }
    {
        std::lock_guard lock(rig->mutex);
        for (const auto& url : rig->scheme_urls) {
            EXPECT_EQ(url.find(token()), std::string::npos) << url;
        }
    }

    const std::string output = capture.finish();
    EXPECT_EQ(output.find(token()), std::string::npos) << "the token was written to standard output or error";
    std::cout << "[matrix] " << c.name << " ("
              << (loaded ? report->value("href", std::string()) + ")" + summary(*report) : "did not load)")
              << " | native: " << (runs.empty() ? "nothing ran" : fmt::format("{} ran", runs.size()))
              << (parked_taken ? ", parked data taken" : "") << "\n";
}

INSTANTIATE_TEST_SUITE_P(Contexts, CallerMatrix, ::testing::ValuesIn(caller_cases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvanta::bridge

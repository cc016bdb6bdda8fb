// Round trips of greet from a page over both transports, next to the same
// engine's raw floor: an intercepted fetch and a host message answered at
// once by the native side. The program is the one that ships, built by
// program_builder() with a second window for the message channel; only the
// floor's scheme and messages and a bench page with fine-grained timers are
// added through the builder's test hooks. All measured in one run, rounds
// interleaved, because these machines drift too much to compare against old
// numbers.
#include "context/shell_context.hpp"
#include "lib/run.hpp"
#include "lib/shell_builder.hpp"
#include "lib/startup.hpp"

#include <casement/chromium/devtools.hpp>
#include <casement/webview.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

using namespace quorvanta;
using nlohmann::json;

// add_floor matches this as the end of a request's URL and main uses it as both windows' start
// address. The load check in main spells the path out again, so all of them must change together.
constexpr std::string_view bench_path = "/bench.html";

// Run in each loaded page to set up window.__bench. The message floors store a resolver under a
// fresh id, and the native side finishes the call by running __rawDone with that id. run starts
// inFlight workers that share one counter. Script runs uninterrupted between awaits, so next++
// claims each call once: 200 calls with 16 in flight make 200 round trips in total, not 200 per
// worker.
constexpr std::string_view measure_js = R"(
window.__bench = {
  rawId: 0,
  waiters: new Map(),
  big: 'x'.repeat(1 << 20),
  rawScheme(name) {
    return fetch('http://raw.localhost/greet', {method: 'POST', body: JSON.stringify({name}), headers: {
      'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2', 'Bridge-Call-Token': 'x'}})
      .then((r) => r.json());
  },
  rawMessage(name) {
    return new Promise((resolve) => {
      const id = ++__bench.rawId;
      __bench.waiters.set(id, resolve);
      __CASEMENT_HOST__.postMessage(name === undefined ? '{"raw":' + id + '}'
                                                       : '{"raw":' + id + ',"name":' + JSON.stringify(name) + '}');
    });
  },
  // The floor again, but with a bridge call's message and reply sizes.
  rawSized() {
    return new Promise((resolve) => {
      const id = ++__bench.rawId;
      __bench.waiters.set(id, resolve);
      __CASEMENT_HOST__.postMessage('{"raw":' + id + ',"cmd":"greet","callback":1234567890,"error":1234567891,' +
        '"options":{"headers":{},"customProtocolIpcBlocked":true},"payload":{"name":"bench"},' +
        '"callToken":"01234567890123456789"}');
    });
  },
  // The floor answered to the sending document by its unique id, as every
  // bridge reply is, so that it never reaches a document that replaced it.
  rawAddressed() {
    return new Promise((resolve) => {
      const id = ++__bench.rawId;
      __bench.waiters.set(id, resolve);
      __CASEMENT_HOST__.postMessage('{"rawa":' + id + '}');
    });
  },
  greet(name) { return __SHELL_INTERNALS__.callCommand('greet', {name: name === undefined ? 'bench' : name}); },
  // A page's emit delivered to its own listener: the call, then the delivery.
  async emitSelf() {
    if (!__bench.listening) {
      __bench.listening = true;
      __bench.eventWaiters = [];
      await __SHELL__.event.listen('bench', () => { const w = __bench.eventWaiters.shift(); if (w) w(); });
    }
    return new Promise((resolve) => { __bench.eventWaiters.push(resolve); __SHELL__.event.emit('bench', 1); });
  },
  // A live window query: read from the display when asked.
  windowSize() { return __SHELL_INTERNALS__.callCommand('plugin:window|inner_size', {}); },
  async run(fn, calls, inFlight, big) {
    const arg = big ? __bench.big : undefined;
    const latencies = [];
    let next = 0;
    const start = performance.now();
    await Promise.all(Array.from({length: inFlight}, async () => {
      while (next < calls) {
        next++;
        const t = performance.now();
        const reply = await fn(arg);
        latencies.push(performance.now() - t);
        if (big && reply.length < arg.length) throw new Error('short reply: ' + reply.length);
      }
    }));
    const total = performance.now() - start;
    return {perSecond: calls / (total / 1000), latencies};
  },
};
window.__rawDone = (id, value) => { __bench.waiters.get(id)(value); __bench.waiters.delete(id); };
)";

// The first header lets a page of another origin read the reply. The second makes Bridge-Response
// visible to its script, which CORS otherwise hides.
casement::SchemeResponse answer(int status, std::string body, casement::Headers headers) {
    headers.set("Access-Control-Allow-Origin", "*");
    headers.set("Access-Control-Expose-Headers", "Bridge-Response");
    return {status, std::move(headers), {body.begin(), body.end()}};
}

// The floor's own answers, as a bridge call's would be but without the bridge.
std::string greeting_json(std::string_view name) {
    // Dumping through json quotes and escapes the greeting, so the one string serves both as a
    // response body and as an argument in the script that on_message evaluates.
    return json(fmt::format("Hello, {}! You've been greeted from C++!", name)).dump();
}

// Adds the floor and the bench page to a window's setup; the message window
// gets its first POST refused, which moves its page to the message channel.
void add_floor(casement::WebViewSetup& setup, bool message_window) {
    // The program's own handler is moved into the new lambda's capture before the assignment
    // replaces it, so requests other than the bench page still reach it.
    auto& local = setup.schemes["shell"];
    local = [program = std::move(local)](casement::WebView& webview, casement::SchemeRequest request, casement::SchemeResponder r) {
        // Only the end of the URL is compared, so a bench address with a query after it would go
        // to the program's handler instead.
        if (request.url.ends_with(bench_path)) {
            // Cross-origin isolated, so that performance.now() is fine-grained
            // enough for sub-millisecond round trips.
            r.respond(answer(200, "<!doctype html><title>bench</title>",
                             {{"Content-Type", "text/html"},
                              {"Cross-Origin-Opener-Policy", "same-origin"},
                              {"Cross-Origin-Embedder-Policy", "require-corp"}}));
            return;
        }
        program(webview, std::move(request), std::move(r));
    };
    // Answers inside the handler itself, without passing through the program, so a round trip here
    // costs what the engine's interception costs plus a small parse and format.
    setup.schemes["raw"] = [](casement::WebView&, casement::SchemeRequest request, casement::SchemeResponder r) {
        // A JSON content type and custom headers make a cross-origin fetch send a preflight first.
        // Without this answer the POST that follows would be blocked.
        if (request.method == "OPTIONS") return r.respond(answer(200, "", {{"Access-Control-Allow-Headers", "*"}}));
        // With exceptions off, a malformed body parses to a discarded value, which is not an
        // object and so greets "bench". rawScheme called without a name sends {} because
        // JSON.stringify leaves out undefined, and it takes the same default.
        auto body = json::parse(request.body.begin(), request.body.end(), nullptr, false);
        auto name = body.is_object() ? body.value("name", std::string("bench")) : std::string("bench");
        r.respond(answer(200, greeting_json(name), {{"Content-Type", "application/json"}, {"Bridge-Response", "ok"}}));
    };
    if (message_window) {
        auto& ipc = setup.schemes["ipc"];
        // An atomic can be neither copied nor moved, so the flag sits behind a shared_ptr to let
        // the lambda be stored. Copies of the handler then share one flag and refuse one POST
        // between them.
        ipc = [inner = std::move(ipc), refused = std::make_shared<std::atomic<bool>>(false)](
                  casement::WebView& webview, casement::SchemeRequest request, casement::SchemeResponder r) {
            // exchange returns the old value: the first POST sees false and is dropped, later ones
            // see true and go on to the program. The method is tested first, so a preflight does
            // not use up the refusal.
            if (request.method == "POST" && !refused->exchange(true)) return r.drop();
            inner(webview, std::move(request), std::move(r));
        };
    }
    // Wraps the program's message handler: the floor's messages are told apart by their exact
    // opening text, and the rest go on unchanged. The page scripts must therefore keep raw or rawa
    // as the first key, with no spaces.
    setup.on_message = [inner = std::move(setup.on_message)](casement::WebView& view, casement::HostMessage message) {
        if (message.body.starts_with("{\"rawa\":")) {
            // The prefix is 8 characters long, so in {"rawa":12} the id starts at 8, the brace is
            // at 10, and the two characters between them give 12.
            const auto id = message.body.substr(8, message.body.find('}') - 8);
            return view.evaluate_for(message.sender, "__rawDone(" + id + ")");
        }
        // The closing quote is part of the prefix, so this never matches a rawa message, and the
        // order of the two tests does not matter.
        if (!message.body.starts_with("{\"raw\":")) return inner(view, std::move(message));
        // Finds the end of the digits after the 7-character prefix. In {"raw":12,"name":"x"} that
        // is position 9, so the id is 12 and the character there is a comma.
        const auto end = message.body.find_first_not_of("0123456789", 7);
        const auto id = message.body.substr(7, end - 7);
        // A brace straight after the id means no payload. The reply then carries only the id and
        // no JSON is parsed, which is the smallest round trip measured here.
        if (message.body[end] == '}') return view.evaluate("__rawDone(" + id + ")");
        // The sized message keeps its name inside payload, so this top-level lookup finds none and
        // falls back to "bench", the same name the payload holds.
        auto body = json::parse(message.body, nullptr, false);
        auto name = body.is_object() ? body.value("name", std::string("bench")) : std::string("bench");
        view.evaluate(fmt::format("window.__rawDone({}, {})", id, greeting_json(name)));
    };
}

// Turns the asynchronous evaluation into a blocking call. main uses it from its own thread while
// loop_thread runs the application. The callback refers to the local promise, which is why the
// function waits here for the answer.
json eval(const std::shared_ptr<casement::WebView>& view, std::string script) {
    std::promise<casement::Result<std::string>> result;
    auto future = result.get_future();
    view->evaluate_with_result(std::move(script),
                               [&result](casement::Result<std::string> r) { result.set_value(std::move(r)); });
    // One evaluation can cover a whole __bench.run, so the limit has to suit all the calls of a
    // configuration rather than a single round trip.
    if (future.wait_for(std::chrono::minutes(5)) != std::future_status::ready) throw std::runtime_error("timed out");
    auto text = future.get();
    if (!text) throw std::runtime_error(text.error().message);
    return json::parse(*text);
}

// Same blocking pattern as eval, but for a DevTools protocol command. A failed command becomes an
// exception that ends the measurements in main.
json devtools(const std::shared_ptr<casement::WebView>& view, std::string method, json params = json::object()) {
    std::promise<casement::Result<json>> result;
    auto future = result.get_future();
    casement::chromium::devtools_call(casement::make_test_key(), *view, std::move(method), std::move(params),
                                      [&result](casement::Result<json> r) { result.set_value(std::move(r)); });
    if (future.wait_for(std::chrono::minutes(5)) != std::future_status::ready) throw std::runtime_error("timed out");
    auto reply = future.get();
    if (!reply) throw std::runtime_error(reply.error().message);
    return *reply;
}

// Page-side self time per function from a CPU profile, per call, largest first.
void print_profile(const std::string& name, const json& profile, int calls) {
    // The profile lists each node's children but not its parent, so the second map inverts that
    // relation for the caller lookup below.
    std::map<long, std::string> node_names;
    std::map<long, long> parents;
    for (const auto& node : profile["nodes"]) {
        const auto& frame = node["callFrame"];
        auto function = frame.value("functionName", std::string());
        // The protocol counts lines from 0, hence the + 1. Frames without a source line have -1,
        // or no value and so the same default, and end up as ":0", the mark the next loop uses to
        // recognise native frames.
        node_names[node["id"].get<long>()] =
            fmt::format("{}:{}", function.empty() ? "(anonymous)" : function, frame.value("lineNumber", -1) + 1);
        for (const auto& child : node.value("children", json::array())) parents[child.get<long>()] = node["id"].get<long>();
    }
    // Native frames are named with their caller, so the same engine call made
    // from two places is told apart.
    for (auto& [id, name] : node_names)
        if (name.ends_with(":0") && parents.contains(id)) name += " <- " + node_names[parents[id]].substr(0, 40);
    std::map<std::string, double> self;
    const auto& samples = profile["samples"];
    const auto& deltas = profile["timeDeltas"];
    double total = 0;
    // A delta is the time since the previous sample, so the time spent in sample i is delta i + 1,
    // and the last sample has none. Samples A, A, B with deltas 100, 50, 60 give A 50 + 60 = 110
    // and B nothing.
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const double us = deltas[i + 1].get<double>();
        // Time is summed by name and line, not by node, so a script function reached along several
        // call paths shows up as one row.
        self[node_names[samples[i].get<long>()]] += us;
        total += us;
    }
    std::vector<std::pair<double, std::string>> rows;
    for (auto& [what, us] : self) rows.emplace_back(us, what);
    // Sorting through reverse iterators puts the largest time first; equal times are ordered by
    // name.
    std::sort(rows.rbegin(), rows.rend());
    fmt::print("\n{}: {:.0f} us per call sampled, self time per call:\n", name, total / calls);
    // At most 14 rows are printed, while the total in the heading still covers the functions that
    // are cut off.
    for (std::size_t i = 0; i < rows.size() && i < 14; ++i)
        fmt::print("  {:>8.1f} us  {}\n", rows[i].first / calls, rows[i].second);
}

// Takes its own copy because it sorts, which leaves the caller's samples in the order they were
// measured. No samples give 0.
double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Picks an actual sample, with no interpolation. Of 200 values, 0.99 takes index 198. Of 5 it
    // takes index 2 for 0.5, the true median, and of 4 also index 2, the upper of the middle two.
    // The min keeps q = 1 inside the range.
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

// The program's windows as the builder creates them, by label.
struct Windows {
    // Guards by_label while the window_created hook fills it in.
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<casement::WebView>> by_label;
    // Set once, when the second label has been recorded. Waiting on it also makes the hook's
    // writes visible to main, which then reads by_label without the lock.
    std::promise<void> both;
};

}  // namespace

int main(int argc, char** argv) {
    // --profile: after the figures, one run per configuration under the page's
    // CPU profiler, showing where the page-side time goes.
    std::vector<std::string> args(argv + 1, argv + argc);
    // Options are erased from args wherever they stand, so that what remains can be read by
    // position: rounds first, then calls.
    const bool profile_pages = std::erase(args, "--profile") > 0;
    // --only=TEXT: only the configurations whose name holds TEXT (for profiling one of them).
    std::string only;
    // The comma expression stores the text and yields true, so the argument is also removed. If
    // the option is repeated the last one counts, and an empty TEXT leaves every configuration in.
    std::erase_if(args, [&](const std::string& a) { return a.starts_with("--only=") && (only = a.substr(7), true); });
    const int rounds = args.size() > 0 ? std::atoi(args[0].c_str()) : 5;
    const int calls = args.size() > 1 ? std::atoi(args[1].c_str()) : 200;
    // The 1 MiB configurations run a tenth of the calls, but at least 4: 200 calls give 20, and 30
    // give 4 instead of 3.
    const int big_calls = std::max(4, calls / 10);

    // mkdtemp replaces the six X characters in place and creates the folder, so the string must be
    // writable and holds the real path only after the call.
    std::string profile = (std::filesystem::temp_directory_path() / "quorvanta-bench-XXXXXX").string();
    if (!::mkdtemp(profile.data())) return 1;

    // The shipped context, its main window on the bench page and a second
    // window like it for the message channel.
    auto context = lib::make_context_on_thread(&context::make_shell_context);
    auto& main_window = context.config.windows.front();
    main_window.url = window::StartAddress{std::string(bench_path)};
    main_window.data_directory = profile;
    // Copied after the address and profile folder are set, so the second window shares both and
    // differs only in its label. main_window must not be used after the push_back below, which may
    // reallocate the list and leave the reference dangling.
    auto message_window = main_window;
    message_window.label = "message";
    context.config.windows.push_back(message_window);
    // The second window gets the main window's grants, so that both transports reach the window service.
    for (auto& [command, entries] : context.access.allowed)
        for (auto& entry : entries)
            if (std::ranges::find(entry.window_patterns, "main") != entry.window_patterns.end())
                entry.window_patterns.push_back("message");

    auto windows = std::make_shared<Windows>();
    lib::TestHooks hooks;
    // Every window gets the floor and the bench page; only the one labelled "message" also has its
    // first POST refused.
    hooks.window_setup = [](casement::WebViewSetup& setup) { add_floor(setup, setup.label == "message"); };
    hooks.window_created = [windows](const std::shared_ptr<casement::WebView>& view) {
        std::lock_guard lock(windows->mutex);
        windows->by_label[view->window_label()] = view;
        // The map is keyed by label, so this counts distinct windows. A promise may be set only
        // once, hence the test for exactly two.
        if (windows->by_label.size() == 2) windows->both.set_value();
    };
    auto builder = lib::program_builder();
    // On a display (xvfb-run) the windows are real and window queries have something to read.
    const bool on_display = std::getenv("DISPLAY") != nullptr;
    builder.set_headless(casement::make_test_key(), !on_display);
    builder.set_test_hooks(casement::make_test_key(), std::move(hooks));
    auto built = std::move(builder).build(std::move(context));
    if (!built) {
        fmt::print(stderr, "bridge_bench: {}\n", built.error());
        return 1;
    }
    std::unique_ptr<lib::ShellApp> app = std::move(*built);
    std::promise<int> exit_status;
    auto exited = exit_status.get_future();
    // The loop gets its own thread because main blocks in eval and devtools. The status travels
    // through a promise so that main can limit its wait at the end, which a plain join cannot do.
    std::thread loop_thread([&] { exit_status.set_value(app->run()); });

    int status = 0;
    try {
        if (windows->both.get_future().wait_for(std::chrono::minutes(2)) != std::future_status::ready)
            throw std::runtime_error("the program's windows did not open");
        auto scheme_page = windows->by_label.at("main"), message_page = windows->by_label.at("message");
        for (const auto& page : {scheme_page, message_page}) {
            // Starts as a JSON null, which is not equal to true, so at least one attempt is made.
            json loaded;
            for (int i = 0; i < 400 && loaded != true; ++i) {
                try {
                    // An evaluation may fail while the page is still loading, so an exception
                    // counts as not ready yet. The last two conditions make sure the bridge's
                    // scripts are in place and the timers are the fine-grained ones before
                    // anything is measured.
                    loaded = eval(page, "location.pathname === '/bench.html' && document.readyState === 'complete'"
                                        " && !!window.__SHELL_INTERNALS__ && crossOriginIsolated");
                } catch (const std::exception&) {
                }
                // With 400 attempts the sleeps add up to about 10 seconds, on top of the time the
                // evaluations take.
                if (loaded != true) std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            if (loaded != true) throw std::runtime_error("the bench page did not load");
            // Must follow the load check: a document that replaced this one would not have
            // window.__bench.
            eval(page, std::string(measure_js));
        }
        // The first POST is refused, which switches the second page to the message channel for good.
        eval(message_page, "__bench.greet()");

        // name is the printed label, the key of the result maps and the text --only searches. fn
        // names a member of __bench.
        struct Config {
            std::string name;
            std::shared_ptr<casement::WebView> page;
            std::string fn;
            int in_flight;
            bool big = false;
        };
        // The spacing in the names matters, because the ratio tables find a row's partner by
        // swapping one word: "scheme  greet  sequential" is compared with "scheme  floor
        // sequential". The sized and addressed floors have no greet partner and appear only in the
        // main table.
        std::vector<Config> configs{
            {"scheme  greet  sequential", scheme_page, "greet", 1},
            {"scheme  floor  sequential", scheme_page, "rawScheme", 1},
            {"scheme  greet  16 in flight", scheme_page, "greet", 16},
            {"scheme  floor  16 in flight", scheme_page, "rawScheme", 16},
            {"scheme  greet  1 MiB", scheme_page, "greet", 1, true},
            {"scheme  floor  1 MiB", scheme_page, "rawScheme", 1, true},
            {"message greet  sequential", message_page, "greet", 1},
            {"message floor  sequential", message_page, "rawMessage", 1},
            {"message greet  16 in flight", message_page, "greet", 16},
            {"message floor  16 in flight", message_page, "rawMessage", 16},
            {"message greet  1 MiB", message_page, "greet", 1, true},
            {"message floor  1 MiB", message_page, "rawMessage", 1, true},
            {"message sized floor  sequential", message_page, "rawSized", 1},
            {"message sized floor  16 in flight", message_page, "rawSized", 16},
            {"message addressed floor  sequential", message_page, "rawAddressed", 1},
            {"message addressed floor  16 in flight", message_page, "rawAddressed", 16},
        };
        // Padding to 7 columns makes "scheme" line up with "message" and yields names that differ
        // from the greet rows only in the middle word.
        for (const auto& [name, page] : {std::pair{"scheme", scheme_page}, std::pair{"message", message_page}})
            configs.push_back({fmt::format("{:<7} event  sequential", name), page, "emitSelf", 1});
        if (on_display)
            for (const auto& [name, page] : {std::pair{"scheme", scheme_page}, std::pair{"message", message_page}}) {
                configs.push_back({fmt::format("{:<7} window sequential", name), page, "windowSize", 1});
                configs.push_back({fmt::format("{:<7} window 16 in flight", name), page, "windowSize", 16});
            }
        // Done once all rows are added. It may remove one half of a pair, which the ratio tables
        // below allow for.
        if (!only.empty())
            std::erase_if(configs, [&](const Config& c) { return c.name.find(only) == std::string::npos; });
        auto run = [&](const Config& c, int n) {
            // The bool is formatted as true or false, which is also valid JavaScript, giving for
            // example __bench.run(__bench.greet, 200, 16, false).
            return eval(c.page, fmt::format("__bench.run(__bench.{}, {}, {}, {})", c.fn, n, c.in_flight, c.big));
        };
        std::map<std::string, std::vector<double>> per_second, latencies;
        // These results are thrown away, so first-call costs on either side stay out of the
        // figures.
        for (const auto& c : configs) run(c, c.big ? 4 : 20);  // warm-up
        for (int round = 0; round < rounds; ++round)
            for (const auto& c : configs) {
                auto r = run(c, c.big ? big_calls : calls);
                per_second[c.name].push_back(r["perSecond"].get<double>());
                // Latencies of all rounds are pooled, while throughput keeps one value per round.
                // With the defaults that is 1000 latencies but 5 throughput figures for a small
                // configuration.
                for (const auto& l : r["latencies"]) latencies[c.name].push_back(l.get<double>());
            }
        fmt::print("{} rounds x {} calls ({} of 1 MiB); calls/s: median over rounds; latency: over all calls\n",
                   rounds, calls, big_calls);
        fmt::print("{:<34} {:>10} {:>10} {:>10}\n", "", "calls/s", "p50 ms", "p99 ms");
        for (const auto& c : configs)
            fmt::print("{:<34} {:>10.0f} {:>10.3f} {:>10.3f}\n", c.name, quantile(per_second[c.name], 0.5),
                       quantile(latencies[c.name], 0.5), quantile(latencies[c.name], 0.99));
        fmt::print("\nratio to the floor (greet / floor): latency p50 and p99, and floor calls/s over greet calls/s\n");
        // Each greet row against the floor row of the same transport and load, where both ran.
        for (const auto& c : configs) {
            const auto& g = c.name;
            auto at = g.find(" greet ");
            if (at == std::string::npos) continue;
            // Works on a copy, so the configuration keeps its name. Both words are 7 characters
            // with their spaces.
            auto f = std::string(g).replace(at, 7, " floor ");
            // Checked with contains because operator[] would insert an empty entry, whose quantile
            // of 0 would then be the divisor.
            if (!latencies.contains(f)) continue;
            // Throughput is divided the other way round, so in all three columns a value above 1
            // means that greet is slower. 2000 floor calls per second against 1600 for greet
            // prints x1.25.
            fmt::print("{:<30} p50 x{:.2f}   p99 x{:.2f}   throughput x{:.2f}\n", g,
                       quantile(latencies[g], 0.5) / quantile(latencies[f], 0.5),
                       quantile(latencies[g], 0.99) / quantile(latencies[f], 0.99),
                       quantile(per_second[f], 0.5) / quantile(per_second[g], 0.5));
        }
        // Each window query and event row against the greet row of the same transport and load.
        for (const auto& c : configs) {
            const auto& w = c.name;
            auto at = w.find(" window ");
            if (at == std::string::npos) at = w.find(" event  ");
            if (at == std::string::npos) continue;
            // Both patterns are 8 characters because "event" is padded with an extra space, so one
            // replacement serves both and "scheme  window 16 in flight" becomes "scheme  greet  16
            // in flight".
            auto g = std::string(w).replace(at, 8, " greet  ");
            if (!latencies.contains(g)) continue;
            fmt::print("{:<30} p50 x{:.2f} of greet   p99 x{:.2f}   throughput x{:.2f}\n", w,
                       quantile(latencies[w], 0.5) / quantile(latencies[g], 0.5),
                       quantile(latencies[w], 0.99) / quantile(latencies[g], 0.99),
                       quantile(per_second[g], 0.5) / quantile(per_second[w], 0.5));
        }
        // Runs after the tables are printed, so the profiler's overhead does not enter the
        // figures.
        if (profile_pages)
            for (const auto& c : configs) {
                devtools(c.page, "Profiler.enable");
                // The interval is in microseconds and has to be set before the profiler starts.
                devtools(c.page, "Profiler.setSamplingInterval", {{"interval", 50}});
                devtools(c.page, "Profiler.start");
                run(c, c.big ? big_calls : calls);
                auto profile_data = devtools(c.page, "Profiler.stop");
                devtools(c.page, "Profiler.disable");
                // Takes the same call count as the run above, since print_profile divides by it to
                // get time per call.
                print_profile(c.name, profile_data["profile"], c.big ? big_calls : calls);
            }
    } catch (const std::exception& e) {
        // A failure only sets the status. Control goes on to the shutdown below, because the loop
        // thread must still be joined: destroying a joinable std::thread terminates the process.
        fmt::print(stderr, "bridge_bench: {}\n", e.what());
        status = 1;
    }
    // Closing the program's windows ends it, as a user would.
    for (const auto& [label, view] : windows->by_label)
        casement::chromium::close_window(casement::make_test_key(), *view);
    if (exited.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        fmt::print(stderr, "bridge_bench: the program did not end after its windows closed\n");
        // The loop thread is still running here and cannot be joined, so the process ends at once
        // without running destructors.
        std::_Exit(1);
    }
    // The thread runs a method of app, so it has to finish before app is destroyed, and app goes
    // before the profile folder it was using.
    loop_thread.join();
    app.reset();
    std::error_code ignored;
    // With the error_code overload a failed removal does not throw, and the benchmark's status
    // stays as it was.
    std::filesystem::remove_all(profile, ignored);
    return status;
}

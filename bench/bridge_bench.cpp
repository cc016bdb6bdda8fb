// Round trips of greet from a page over both transports, next to the same
// engine's raw floor: an intercepted fetch and a host message answered at
// once by the native side. All measured in one run, rounds interleaved,
// because these machines drift too much to compare against old numbers.
#include "bridge/attach.hpp"
#include "bridge/access/access_control.hpp"
#include "lib/command_table.hpp"

#include <casement/app.hpp>
#include <casement/chromium/devtools.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <thread>
#include <unistd.h>

namespace {

using namespace quorvanta;
using nlohmann::json;

constexpr std::string_view measure_js = R"(
window.__bench = {
  rawId: 0,
  waiters: new Map(),
  rawScheme() {
    return fetch('http://raw.localhost/greet', {method: 'POST', body: '{"name":"bench"}', headers: {
      'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2', 'Bridge-Call-Token': 'x'}})
      .then((r) => r.json());
  },
  rawMessage() {
    return new Promise((resolve) => {
      const id = ++__bench.rawId;
      __bench.waiters.set(id, resolve);
      __CASEMENT_HOST__.postMessage('{"raw":' + id + '}');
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
  // The sized floor answered by calling one fixed function with arguments
  // instead of evaluating a fresh script per reply.
  rawCalled() {
    return new Promise((resolve) => {
      const id = ++__bench.rawId;
      __bench.waiters.set(id, resolve);
      __CASEMENT_HOST__.postMessage('{"rawc":' + id + ',"cmd":"greet","callback":1234567890,"error":1234567891,' +
        '"options":{"headers":{},"customProtocolIpcBlocked":true},"payload":{"name":"bench"},' +
        '"callToken":"01234567890123456789"}');
    });
  },
  greet() { return __SHELL_INTERNALS__.callCommand('greet', {name: 'bench'}); },
  async run(fn, calls, inFlight) {
    const latencies = [];
    let next = 0;
    const start = performance.now();
    await Promise.all(Array.from({length: inFlight}, async () => {
      while (next < calls) {
        next++;
        const t = performance.now();
        await fn();
        latencies.push(performance.now() - t);
      }
    }));
    const total = performance.now() - start;
    latencies.sort((a, b) => a - b);
    return {perSecond: calls / (total / 1000), median: latencies[latencies.length >> 1]};
  },
};
window.__rawDone = (id, value) => { __bench.waiters.get(id)(value); __bench.waiters.delete(id); };
)";

casement::SchemeResponse answer(int status, std::string body, casement::Headers headers) {
    headers.set("Access-Control-Allow-Origin", "*");
    headers.set("Access-Control-Expose-Headers", "Bridge-Response");
    return {status, std::move(headers), {body.begin(), body.end()}};
}

struct Page {
    std::shared_ptr<casement::WebView> view;
    std::shared_ptr<std::atomic<int>> fail_posts = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::string> done_function = std::make_shared<std::string>();  // the page's __rawDone
};

json eval(casement::App& app, const std::shared_ptr<casement::WebView>& view, std::string script) {
    auto result = std::make_shared<std::promise<casement::Result<std::string>>>();
    auto future = result->get_future();
    app.loop().post([view, script = std::move(script), result] {
        view->evaluate_with_result(script, [result](casement::Result<std::string> r) { result->set_value(std::move(r)); });
    });
    if (future.wait_for(std::chrono::minutes(5)) != std::future_status::ready) throw std::runtime_error("timed out");
    auto text = future.get();
    if (!text) throw std::runtime_error(text.error().message);
    return json::parse(*text);
}

json devtools(const std::shared_ptr<casement::WebView>& view, std::string method, json params = json::object()) {
    auto result = std::make_shared<std::promise<casement::Result<json>>>();
    auto future = result->get_future();
    casement::chromium::devtools_call(*view, std::move(method), std::move(params),
                                      [result](casement::Result<json> r) { result->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::minutes(5)) != std::future_status::ready) throw std::runtime_error("timed out");
    auto reply = future.get();
    if (!reply) throw std::runtime_error(reply.error().message);
    return *reply;
}

// Page-side self time per function from a CPU profile, per call, largest first.
void print_profile(const std::string& name, const json& profile, int calls) {
    std::map<long, std::string> node_names;
    std::map<long, long> parents;
    for (const auto& node : profile["nodes"]) {
        const auto& frame = node["callFrame"];
        auto function = frame.value("functionName", std::string());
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
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const double us = deltas[i + 1].get<double>();
        self[node_names[samples[i].get<long>()]] += us;
        total += us;
    }
    std::vector<std::pair<double, std::string>> rows;
    for (auto& [what, us] : self) rows.emplace_back(us, what);
    std::sort(rows.rbegin(), rows.rend());
    fmt::print("\n{}: {:.0f} us per call sampled, self time per call:\n", name, total / calls);
    for (std::size_t i = 0; i < rows.size() && i < 14; ++i)
        fmt::print("  {:>8.1f} us  {}\n", rows[i].first / calls, rows[i].second);
}

}  // namespace

int main(int argc, char** argv) {
    // --profile: after the figures, one run per configuration under the page's
    // CPU profiler, showing where the page-side time goes.
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool profile_pages = std::erase(args, "--profile") > 0;
    const int rounds = args.size() > 0 ? std::atoi(args[0].c_str()) : 5;
    const int calls = args.size() > 1 ? std::atoi(args[1].c_str()) : 200;

    std::string profile = (std::filesystem::temp_directory_path() / "quorvanta-bench-XXXXXX").string();
    if (!::mkdtemp(profile.data())) return 1;
    casement::AppOptions options;
    options.headless = true;
    options.engine.data_folder = profile;
    options.quit_when_last_window_closes = false;
    auto created = casement::App::create(std::move(options));
    if (!created) {
        fmt::print(stderr, "bridge_bench: {}\n", created.error().message);
        return 1;
    }
    std::unique_ptr<casement::App> app = std::move(*created);

    auto access = std::make_shared<const bridge::access::AccessControl>(bridge::AccessTables{},
                                                                        bridge::access::OriginSetup{});
    auto shell_bridge = std::make_shared<bridge::Bridge>(bridge::CallToken::generate(), access, lib::command_table);

    auto open = [&](std::string label) {
        Page page;
        casement::WebViewSetup setup;
        setup.label = label;
        setup.start_url = "http://shell.localhost/";
        setup.schemes["shell"] = [](casement::SchemeRequest, casement::SchemeResponder r) {
            // Cross-origin isolated, so that performance.now() is fine-grained
            // enough for sub-millisecond round trips.
            r.respond(answer(200, "<!doctype html><title>bench</title>",
                             {{"Content-Type", "text/html"},
                              {"Cross-Origin-Opener-Policy", "same-origin"},
                              {"Cross-Origin-Embedder-Policy", "require-corp"}}));
        };
        // The floor: answered at once, same request shape as a bridge call.
        setup.schemes["raw"] = [](casement::SchemeRequest request, casement::SchemeResponder r) {
            if (request.method == "OPTIONS") r.respond(answer(200, "", {{"Access-Control-Allow-Headers", "*"}}));
            else r.respond(answer(200, "\"Hello\"", {{"Content-Type", "application/json"}, {"Bridge-Response", "ok"}}));
        };
        auto slot = bridge::attach_bridge(setup, shell_bridge, {label, false, false, {}, &app->loop()});
        setup.schemes["ipc"] = [inner = setup.schemes["ipc"], fail = page.fail_posts](casement::SchemeRequest request,
                                                                                     casement::SchemeResponder r) {
            if (request.method == "POST" && *fail > 0) {
                --*fail;
                r.drop();
                return;
            }
            inner(std::move(request), std::move(r));
        };
        setup.on_message = [inner = setup.on_message, done = page.done_function](casement::WebView& view,
                                                                                casement::HostMessage message) {
            if (message.body.starts_with("{\"rawc\":")) {
                const auto end = message.body.find_first_not_of("0123456789", 8);
                casement::chromium::devtools_call(
                    view, "Runtime.callFunctionOn",
                    {{"objectId", *done},
                     {"functionDeclaration", "function (id, value) { this(id, value); }"},
                     {"arguments", json::array({{{"value", std::stoul(message.body.substr(8, end - 8))}},
                                                {{"value", "Hello, bench! You've been greeted from C++!"}}})}},
                    nullptr);
                return;
            }
            if (message.body.starts_with("{\"raw\":")) {
                const auto end = message.body.find_first_not_of("0123456789", 7);
                const auto id = message.body.substr(7, end - 7);
                if (message.body[end] == '}') view.evaluate("__rawDone(" + id + ")");
                else view.evaluate("window.__rawDone(" + id + ", \"Hello, bench! You've been greeted from C++!\")");
                return;
            }
            inner(view, std::move(message));
        };
        casement::WindowOptions window;
        window.label = label;
        window.width = 800;
        window.height = 600;
        auto promise = std::make_shared<std::promise<casement::Result<std::shared_ptr<casement::WebView>>>>();
        auto future = promise->get_future();
        app->loop().post([&, promise, setup = std::move(setup), window]() mutable {
            auto view = app->create_window(window, std::move(setup));
            if (view) slot->bind((*view)->shared());
            promise->set_value(std::move(view));
        });
        auto view = future.get();
        if (!view) throw std::runtime_error(view.error().message);
        page.view = *view;
        return page;
    };

    std::promise<void> ready;
    std::thread loop_thread([&] {
        app->run([&](casement::App&) -> casement::Result<void> {
            ready.set_value();
            return {};
        });
    });
    ready.get_future().wait();

    int status = 0;
    try {
        Page scheme_page = open("scheme"), message_page = open("message");
        for (auto* page : {&scheme_page, &message_page}) {
            json loaded;
            for (int i = 0; i < 400 && loaded != true; ++i) {
                try {
                    loaded = eval(*app, page->view,
                                  "document.readyState === 'complete' && !!window.__SHELL_INTERNALS__ && crossOriginIsolated");
                } catch (const std::exception&) {
                }
                if (loaded != true) std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            eval(*app, page->view, std::string(measure_js));
            *page->done_function =
                devtools(page->view, "Runtime.evaluate", {{"expression", "window.__rawDone"}})["result"]["objectId"];
        }
        // One failed POST switches the second page to the message channel for good.
        *message_page.fail_posts = 1;
        eval(*app, message_page.view, "__bench.greet()");

        struct Config {
            std::string name;
            Page* page;
            std::string fn;
            int in_flight;
        };
        const std::vector<Config> configs{
            {"scheme  greet  sequential", &scheme_page, "greet", 1},
            {"scheme  floor  sequential", &scheme_page, "rawScheme", 1},
            {"scheme  greet  16 in flight", &scheme_page, "greet", 16},
            {"scheme  floor  16 in flight", &scheme_page, "rawScheme", 16},
            {"message greet  sequential", &message_page, "greet", 1},
            {"message floor  sequential", &message_page, "rawMessage", 1},
            {"message greet  16 in flight", &message_page, "greet", 16},
            {"message floor  16 in flight", &message_page, "rawMessage", 16},
            {"message sized floor  sequential", &message_page, "rawSized", 1},
            {"message sized floor  16 in flight", &message_page, "rawSized", 16},
            {"message called floor  sequential", &message_page, "rawCalled", 1},
            {"message called floor  16 in flight", &message_page, "rawCalled", 16},
        };
        // Configurations after these pairs are shown but not compared.
        const std::size_t paired = 8;
        std::map<std::string, std::vector<double>> per_second, median;
        for (const auto& c : configs)  // warm-up
            eval(*app, c.page->view, fmt::format("__bench.run(__bench.{}, 20, {})", c.fn, c.in_flight));
        for (int round = 0; round < rounds; ++round)
            for (const auto& c : configs) {
                auto r = eval(*app, c.page->view, fmt::format("__bench.run(__bench.{}, {}, {})", c.fn, calls, c.in_flight));
                per_second[c.name].push_back(r["perSecond"].get<double>());
                median[c.name].push_back(r["median"].get<double>());
            }
        auto mid = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        fmt::print("{} rounds x {} calls, medians over rounds\n", rounds, calls);
        fmt::print("{:<34} {:>12} {:>14}\n", "", "calls/s", "latency ms");
        for (const auto& c : configs)
            fmt::print("{:<34} {:>12.0f} {:>14.3f}\n", c.name, mid(per_second[c.name]), mid(median[c.name]));
        fmt::print("\nratio to the floor (greet / floor): latency, and floor calls/s over greet calls/s\n");
        for (std::size_t i = 0; i + 1 < paired; i += 2) {
            const auto& g = configs[i].name;
            const auto& f = configs[i + 1].name;
            fmt::print("{:<30} latency x{:.2f}   throughput x{:.2f}\n", g, mid(median[g]) / mid(median[f]),
                       mid(per_second[f]) / mid(per_second[g]));
        }
        if (profile_pages)
            for (const auto& c : configs) {
                devtools(c.page->view, "Profiler.enable");
                devtools(c.page->view, "Profiler.setSamplingInterval", {{"interval", 50}});
                devtools(c.page->view, "Profiler.start");
                eval(*app, c.page->view, fmt::format("__bench.run(__bench.{}, {}, {})", c.fn, calls, c.in_flight));
                auto profile = devtools(c.page->view, "Profiler.stop");
                devtools(c.page->view, "Profiler.disable");
                print_profile(c.name, profile["profile"], calls);
            }
    } catch (const std::exception& e) {
        fmt::print(stderr, "bridge_bench: {}\n", e.what());
        status = 1;
    }
    app->loop().quit(0);
    loop_thread.join();
    app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(profile, ignored);
    return status;
}

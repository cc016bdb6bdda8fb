// The real shell, assembled as run() does but headless, with one extra
// service whose page script keeps calls in flight; once they are, the engine
// is taken away. The start address is the local start page.
//   LOAD_PROBE_MODE=kill   SIGKILL to the engine's main process
//   LOAD_PROBE_MODE=close  the browser closed over the DevTools pipe
// Output: "engine-pid N", then "in-flight N" right before the engine goes.
#include "lib/run.hpp"
#include "lib/shell_builder.hpp"
#include "lib/startup.hpp"
#include "processes.hpp"

#include <casement/chromium/devtools.hpp>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace quorvanta;

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The engine is this program's only child.
pid_t engine_child() {
    const auto children = casement::testing::children_of(::getpid());
    return children.empty() ? -1 : children.back();
}

constexpr int slow_calls = 16;

// Starts 16 slow calls and a stream of greet calls, 16 in flight, on the local page.
constexpr std::string_view page_script = R"(
addEventListener('load', () => {
    if (location.host !== 'shell.localhost') return;
    for (let i = 0; i < 16; i++) window.__SHELL__.core.callCommand('plugin:load-probe|slow', {ms: 5000});
    let n = 0;
    const loop = () => window.__SHELL__.core.callCommand('greet', {name: 'p' + n++}).then(loop, loop);
    for (let i = 0; i < 16; i++) loop();
});
)";

class ProbeService : public bridge::Service {
public:
    explicit ProbeService(std::string mode) : mode_(std::move(mode)) {}
    std::string_view name() const override { return "load-probe"; }
    std::vector<casement::InitScript> init_scripts() const override {
        return {{std::string(page_script), casement::ScriptFrames::main_frame_only}};
    }
    void setup(const bridge::ServiceHost& host) override { workers_ = &host.workers; }
    bool handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes&) override {
        if (command != "slow") return false;
        const int ms = call.json()->at("ms").get<int>();
        workers_->spawn([respond = call.respond, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            respond.resolve("late");
        });
        if (++started_ == slow_calls) take_engine_away(call);
        return true;
    }

private:
    void take_engine_away(const bridge::CommandCall& call) {
        const pid_t engine = engine_child();
        say("engine-pid " + std::to_string(engine));
        say("in-flight " + std::to_string(started_.load()));
        if (mode_ == "kill") ::kill(engine, SIGKILL);
        else
            casement::chromium::devtools_call(casement::make_test_key(), *call.webview, "Browser.close",
                                              nlohmann::json::object(), nullptr, true);
    }

    std::string mode_;
    casement::WorkerPool* workers_ = nullptr;
    std::atomic<int> started_{0};
};

}  // namespace

int main() {
    const char* mode = std::getenv("LOAD_PROBE_MODE");
    auto builder = lib::program_builder();
    builder.register_service(std::make_unique<ProbeService>(mode ? mode : "kill"));
    builder.set_headless(casement::make_test_key(), true);

    auto context = lib::make_context_on_thread(&context::make_shell_context);
    // The local start page instead of the hosted application, and its calls admitted.
    context.config.windows.front().url = window::StartAddress{std::string("index.html")};
    for (const char* command : {"greet", "plugin:load-probe|slow"})
        context.access.allowed[command].push_back({std::nullopt, {"main"}, {}, bridge::LocalOrigin{}});

    // Never destroyed, as in run(), but reachable from this static, so it is not a leak.
    static lib::ShellApp* const app = lib::build_or_exit(std::move(builder), std::move(context)).release();
    std::exit(app->run());
}

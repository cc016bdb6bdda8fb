#pragma once
// The shipped program running inside the test process: assembled by
// program_builder() from the generated context, as run() assembles it, but
// headless, on a fresh profile folder and with the main window's start
// address chosen by the test. A test sees the program only through the
// builder's test hooks.
#include "bridge/bridge.hpp"
#include "bridge/service.hpp"
#include "engine_harness.hpp"
#include "lib/shell_builder.hpp"

#include <casement/http.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvanta::testing {

struct ShellSettings {
    // A path on the local origin ("index.html", "/x/y") or a full URL.
    std::string start = "index.html";
    // Services of the test's own, registered after the program's.
    std::vector<std::unique_ptr<bridge::Service>> services;
    // Command keys admitted for local pages in window "main", beside the program's grants.
    std::vector<std::string> admitted;
    // Pages of the test's own on the local origin, by path; null leaves the
    // path to the program's files.
    std::function<std::optional<std::string>(std::string_view path)> local_pages;
    lib::TestHooks hooks;
};

class RunningShell {
public:
    // Starts the program and waits until its main window shows the start
    // address with the bridge's page API; null (after a test failure) when not.
    static std::unique_ptr<RunningShell> start(ShellSettings settings);
    // Closes the window if it is still open, which ends the program.
    ~RunningShell();
    RunningShell(const RunningShell&) = delete;
    RunningShell& operator=(const RunningShell&) = delete;

    casement::testing::Window& window() { return *window_; }
    // Sends the main window to another address (as start is written) and waits
    // until a new document shows it with the bridge's page API, its host
    // messages counted from there. Tests that share one program start each
    // on a fresh document this way.
    ::testing::AssertionResult show(const std::string& address);
    const bridge::Bridge& bridge() const { return app_->bridge(casement::make_test_key()); }
    const std::string& token() const { return bridge().token().text_for_invocation_script(); }
    // The address the main window was sent to, as the engine shows it.
    const std::string& start_url() const { return start_url_; }
    // The program's exit status once its loop has ended (its window closed).
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = casement::testing::default_timeout);

private:
    RunningShell() = default;

    std::filesystem::path profile_;
    std::unique_ptr<lib::ShellApp> app_;
    std::thread loop_;
    std::shared_future<int> exit_status_;
    std::string start_url_;
    std::unique_ptr<casement::testing::Window> window_;
};

// A hand on the window's ipc requests.
struct IpcWatch {
    // Sees every ipc request before the bridge does (on the main thread).
    std::function<void(const casement::SchemeRequest&)> on_request;
    // The next N POSTs fail without an answer, as a blocked scheme would.
    std::atomic<int> fail_posts{0};
};

// Wraps the setup's ipc handler with the watch, which must outlive the window.
void watch_ipc(casement::WebViewSetup& setup, IpcWatch& watch);

}  // namespace quorvanta::testing

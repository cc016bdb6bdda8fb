/*
 * Runs the context factory to completion on a separate thread, and works out the environment
 * variable, if any, that a fixed WebView2 runtime needs; the latter only returns the name and
 * value and sets nothing.
 */
#include "lib/startup.hpp"

#include <casement/fatal.hpp>
#include <casement/thread.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace quorvanta::lib {

context::ShellContext make_context_on_thread(const ContextFactory& factory) {
    std::optional<context::ShellContext> result;
    bool panicked = false;
    // The lambda writes result and panicked by reference, which works because join() below
    // finishes before either is read or goes out of scope.
    auto thread = casement::os::NamedThread::spawn(context_thread_name, context_thread_stack_size, [&] {
        // The factory has no error result; an exception is its abnormal end.
        try {
            result.emplace(factory());
        } catch (...) {
            panicked = true;
        }
    });
    if (!thread) casement::fatal("unable to create thread with 8MiB stack: " + thread.error().message);
    if (auto joined = thread->join(); !joined) casement::fatal("failed to join on thread: " + joined.error().message);
    if (panicked || !result) {
        std::fputs("the generated context panicked during creation\n", stderr);
        std::exit(casement::fatal_exit_status);
    }
    return std::move(*result);
}

std::optional<EnvironmentSetting> fixed_runtime_environment(const context::ShellConfig& config,
                                                            const std::optional<std::filesystem::path>& executable_dir) {
    if (config.webview_install_mode != context::WebviewInstallMode::fixed_runtime || !config.fixed_runtime_path)
        return std::nullopt;
    if (!executable_dir) return std::nullopt;  // left untouched when the folder is unknown
    // A relative fixed_runtime_path lands below the executable's folder, C:\app with runtime
    // giving C:\app\runtime, while an absolute one replaces that folder altogether.
    return EnvironmentSetting{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", (*executable_dir / *config.fixed_runtime_path).string()};
}

}  // namespace quorvanta::lib

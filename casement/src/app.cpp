#include <casement/app.hpp>
#include <casement/fatal.hpp>

#include "os/instance_channel.hpp"

namespace casement {

namespace {
// How long a second start waits for the running instance to answer.
constexpr auto instance_answer_timeout = std::chrono::seconds(5);
}  // namespace

App::~App() = default;

WorkerPool& App::workers() {
    if (!workers_) workers_ = std::make_unique<WorkerPool>();
    return *workers_;
}

Result<std::shared_ptr<WebView>> App::create_window(const WindowOptions& window, WebViewSetup setup) {
    if (window.label.empty()) return fail("a window needs a label");
    return create_window_impl(window, std::move(setup));
}

bool App::hand_over_or_listen() {
    if (!instance_folder_) return false;
    switch (os::ask_running_instance_to_show(*instance_folder_, instance_answer_timeout)) {
        case os::Handover::shown: return true;
        case os::Handover::no_instance:
            // Without a channel this start still runs; a later one then meets
            // the engine's profile lock as before.
            if (auto listener = os::InstanceListener::listen(*instance_folder_, loop_, [this] { show_windows_impl(); }))
                instance_listener_ = std::move(*listener);
            return false;
        case os::Handover::no_answer:
            // Someone holds the channel but does not answer: the start goes on
            // and ends at the profile lock with its fatal error.
            return false;
    }
    return false;
}

int App::run(std::function<Result<void>(App&)> on_ready) {
    if (hand_over_or_listen()) return 0;
    loop_.post([this, on_ready = std::move(on_ready)] {
        if (auto started = start_engine_impl(); !started) fatal(started.error().message);
        if (auto ready = on_ready(*this); !ready) fatal("Failed to setup app: " + ready.error().message);
    });
    return loop_.run();
}

}  // namespace casement

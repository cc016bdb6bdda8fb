#include <casement/app.hpp>
#include <casement/fatal.hpp>

#include "loop_link.hpp"

#include "os/instance_channel.hpp"

#include <casement/os.hpp>

#include <algorithm>

namespace casement {

namespace {

bool is_label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
}

Result<void> check_label(const std::string& label, const char* what) {
    if (label.empty()) return fail(std::string("a ") + what + " needs a label");
    if (!std::ranges::all_of(label, is_label_char))
        return fail(std::string("the label `") + label + "` of a " + what +
                    " may only hold letters, digits and - / : _");
    return {};
}

// How long a second start waits for the running instance to answer.
constexpr auto instance_answer_timeout = std::chrono::seconds(5);

}  // namespace

App::App(AppOptions options)
    : options_(std::move(options)),
      automation_(os::environment_variable("CASEMENT_WEBVIEW_AUTOMATION") == "true"),
      link_(std::make_shared<LoopLink>(loop_)) {}

App::~App() { tear_down(); }

void App::tear_down() {
    link_->detach();
    all_windows_gone();
}

WorkerPool& App::workers() {
    if (!workers_) workers_ = std::make_unique<WorkerPool>();
    return *workers_;
}

Result<void> App::check_new_window(const WindowOptions& window, const WebViewSetup& setup) {
    if (!loop_.on_loop_thread()) return fail("windows are created on the main thread");
    if (!running_) return fail("windows are created once the application is running");
    if (closing_) return fail("the application is shutting down");
    if (auto valid = check_label(window.label, "window"); !valid) return valid;
    if (auto valid = check_label(setup.label, "web view"); !valid) return valid;
    for (const auto& view : views_) {
        if (view->window_label() == window.label)
            return fail("a window labelled `" + window.label + "` already exists");
        if (view->label() == setup.label) return fail("a web view labelled `" + setup.label + "` already exists");
    }
    return {};
}

Result<std::shared_ptr<WebView>> App::create_window(const WindowOptions& window, WebViewSetup setup) {
    if (auto allowed = check_new_window(window, setup); !allowed) return std::unexpected(allowed.error());
    auto view = create_window_impl(window, std::move(setup));
    if (view) views_.push_back(*view);
    return view;
}

void App::window_closed(WebView& view) {
    view.mark_closed();
    const auto gone = std::ranges::find_if(views_, [&](const auto& held) { return held.get() == &view; });
    if (gone == views_.end()) return;
    // Kept until the rules below have run: the registry may hold the last reference.
    auto keep = *gone;
    views_.erase(gone);
    if (views_.empty() && options_.quit_when_last_window_closes && !closing_) {
        refuse_new_windows();
        quit_impl(0);
    }
}

void App::all_windows_gone() {
    auto views = std::exchange(views_, {});
    for (auto& view : views) view->mark_closed();
}

bool App::hand_over_or_listen() {
    // One instance per engine data folder.
    if (!options_.single_instance || !options_.engine.data_folder) return false;
    const std::filesystem::path instance_folder = *options_.engine.data_folder;
    switch (os::ask_running_instance_to_show(instance_folder, instance_answer_timeout)) {
        case os::Handover::shown: return true;
        case os::Handover::no_instance:
            // Without a channel this start still runs; a later one then meets
            // the engine's profile lock as before.
            if (auto listener = os::InstanceListener::listen(instance_folder, loop_, [this] { show_windows_impl(); }))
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
        if (auto started = prepare_main_thread_impl(); !started) fatal(started.error().message);
        running_ = true;
        if (auto ready = on_ready(*this); !ready) fatal("Failed to setup app: " + ready.error().message);
    });
    return loop_.run();
}

}  // namespace casement

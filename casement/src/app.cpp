#include <casement/app.hpp>
#include <casement/fatal.hpp>

namespace casement {

WorkerPool& App::workers() {
    if (!workers_) workers_ = std::make_unique<WorkerPool>();
    return *workers_;
}

Result<std::shared_ptr<WebView>> App::create_window(const WindowOptions& window, WebViewSetup setup) {
    if (window.label.empty()) return fail("a window needs a label");
    return create_window_impl(window, std::move(setup));
}

int App::run(std::function<Result<void>(App&)> on_ready) {
    loop_.post([this, on_ready = std::move(on_ready)] {
        if (auto started = start_engine_impl(); !started) fatal(started.error().message);
        if (auto ready = on_ready(*this); !ready) fatal("Failed to setup app: " + ready.error().message);
    });
    return loop_.run();
}

}  // namespace casement

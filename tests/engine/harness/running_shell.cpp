/*
 * Assembles the program inside the test process, runs its loop on a second thread and steers its
 * main window from the test's thread. start() adjusts the context, wraps the test's hooks with its
 * own, builds the app and then waits, first for the window and then for the page. The window_setup
 * hook hands over the message log and window_created the web view, and from these two the Window
 * helper is made. Teardown depends on order: the window closes, the loop ends, the app goes, and
 * then its profile folder is removed.
 */
#include "running_shell.hpp"

#include "assets/local_origin.hpp"
#include "context/shell_context.hpp"
#include "lib/run.hpp"
#include "lib/startup.hpp"
#include "support/url.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

namespace quorvanta::testing {
namespace {

using casement::testing::default_timeout;

// mkdtemp replaces the X's inside pattern itself, so the string returned names the new folder. An
// empty path means failure, which start() turns into null.
std::filesystem::path make_profile_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvanta-shell-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

// The address as the engine shows it once loaded.
std::string shown_url(const window::StartAddress& address) {
    if (address.is_external()) return std::get<support::Url>(address.value).serialize();
    std::string path = std::get<std::string>(address.value);
    // "index.html" and "/index.html" both end up as "/index.html", so the result can be compared
    // with location.href.
    if (!path.starts_with('/')) path = "/" + path;
    return fmt::format("http://{}.localhost{}", assets::local_scheme, path);
}

window::StartAddress start_address(const std::string& start) {
    if (start.find("://") == std::string::npos) return {start};
    auto url = support::Url::parse(start);
    // A bad address fails the test without stopping it, so an empty Url stands in below.
    EXPECT_TRUE(url) << start << ": " << url.error();
    return {url ? *url : support::Url{}};
}

// Answers the test's own local pages and hands every other request on.
casement::SchemeHandler with_local_pages(
    casement::SchemeHandler program,
    std::function<std::optional<std::string>(std::string_view)> pages) {
    return [program = std::move(program), pages = std::move(pages)](casement::WebView& webview, casement::SchemeRequest request,
                                                                    casement::SchemeResponder responder) {
        auto url = support::Url::parse(request.url);
        if (url) {
            // The lookup gets the path alone. A nullopt, like an address that does not parse,
            // falls through to the program's handler, so the request is not moved from before that
            // point.
            if (auto html = pages(url->path)) {
                responder.respond({200, {{"Content-Type", "text/html"}}, {html->begin(), html->end()}});
                return;
            }
        }
        program(webview, std::move(request), std::move(responder));
    };
}

}  // namespace

std::unique_ptr<RunningShell> RunningShell::start(ShellSettings settings) {
    std::unique_ptr<RunningShell> shell(new RunningShell);
    shell->profile_ = make_profile_folder();
    EXPECT_FALSE(shell->profile_.empty()) << "cannot create a profile folder";
    // EXPECT_FALSE records the failure but does not return, so the check is repeated; the same
    // goes for app and ready below.
    if (shell->profile_.empty()) return nullptr;

    auto context = lib::make_context_on_thread(&context::make_shell_context);
    auto& main = context.config.windows.front();
    main.url = start_address(settings.start);
    main.data_directory = shell->profile_.string();
    for (const auto& command : settings.admitted)
        context.access.allowed[command].push_back({std::nullopt, {"main"}, {}, bridge::LocalOrigin{}});
    shell->start_url_ = shown_url(main.url);

    auto builder = lib::program_builder();
    builder.set_headless(casement::make_test_key(), true);
    for (auto& service : settings.services) builder.register_service(std::move(service));

    auto hooks = std::move(settings.hooks);
    // An outer pointer to a slot that is still empty: the hook fills it once the window's setup
    // exists, and start() reads it through its own copy.
    auto log = std::make_shared<std::shared_ptr<casement::testing::MessageLog>>();
    // The order matters: local pages are wrapped first, so the test's hook sees that handler and
    // may wrap it again, and the log is attached to the setup as the test left it.
    hooks.window_setup = [log, pages = std::move(settings.local_pages),
                          test_setup = std::move(hooks.window_setup)](casement::WebViewSetup& setup) {
        if (pages) {
            auto& local = setup.schemes[std::string(assets::local_scheme)];
            local = with_local_pages(std::move(local), pages);
        }
        if (test_setup) test_setup(setup);
        *log = casement::testing::log_messages(setup);
    };
    // Shared because a std::promise cannot be copied, and capturing it directly would make the
    // hook move-only. It takes one value, so the hook counts on one window.
    auto created = std::make_shared<std::promise<std::shared_ptr<casement::WebView>>>();
    auto view = created->get_future();
    hooks.window_created = [created, test_created = std::move(hooks.window_created)](
                               const std::shared_ptr<casement::WebView>& webview) {
        // The test's hook runs before the promise is set, so it has finished by the time start()
        // goes on.
        if (test_created) test_created(webview);
        created->set_value(webview);
    };
    builder.set_test_hooks(casement::make_test_key(), std::move(hooks));

    auto app = std::move(builder).build(std::move(context));
    EXPECT_TRUE(app) << app.error();
    if (!app) return nullptr;
    shell->app_ = std::move(*app);
    // A window that cannot be created ends the process with start-up's report.
    std::promise<int> status;
    // A shared future can be read more than once, so wait_for_exit() may be called again after the
    // exit.
    shell->exit_status_ = status.get_future().share();
    // The thread borrows the app by raw pointer; the destructor joins it before resetting app_.
    shell->loop_ = std::thread([app = shell->app_.get(), status = std::move(status)]() mutable {
        status.set_value(app->run());
    });
    // view.get() blocks until window_created has run. The log is passed by reference and copied
    // inside make_unique, after that wait, so the slot is filled whichever argument is evaluated
    // first.
    shell->window_ = std::make_unique<casement::testing::Window>(view.get(), *log);

    // The first load may be of the engine's blank document; wait for the start address.
    auto& window = *shell->window_;
    // dump() turns the address into a quoted and escaped script string.
    auto ready = window.wait_until("location.href === " + nlohmann::json(shell->start_url_).dump() +
                                   " && document.readyState === 'complete' && !!window.__SHELL__");
    EXPECT_TRUE(ready) << ready.error().message << "\n"
                       << window.eval("[location.href, document.readyState]").value_or(nullptr).dump();
    // Dropping shell here runs the destructor, which closes the window, joins the loop and removes
    // the profile.
    if (!ready) return nullptr;
    return shell;
}

::testing::AssertionResult RunningShell::show(const std::string& address) {
    const std::string url = shown_url(start_address(address));
    auto& window = *window_;
    // Marks the document being left, so that only the new one counts.
    if (auto marked = window.eval("window.__leaving = true"); !marked)
        return ::testing::AssertionFailure() << marked.error().message;
    window.clear_messages();
    window.view().navigate(url);
    // The mark goes away with its document. Without it, showing "index.html" while on "index.html"
    // would pass at once on the old page; the address therefore has to load a new document.
    auto ready = window.wait_until("!window.__leaving && location.href === " + nlohmann::json(url).dump() +
                                   " && document.readyState === 'complete' && !!window.__SHELL__");
    if (ready) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << url << ": " << ready.error().message << "\n"
                                         << window.eval("[location.href, document.readyState]").value_or(nullptr).dump();
}

std::optional<int> RunningShell::wait_for_exit(std::chrono::milliseconds timeout) {
    // The future is not valid until start() has got as far as the loop; waiting on it before that
    // would be undefined.
    if (!exit_status_.valid() || exit_status_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return exit_status_.get();
}

RunningShell::~RunningShell() {
    window_.reset();  // closes the window if it is still open
    // Not joinable when start() gave up before creating the thread.
    if (loop_.joinable()) loop_.join();
    app_.reset();
    std::error_code ignored;
    if (!profile_.empty()) std::filesystem::remove_all(profile_, ignored);
}

// Takes the handler that the setup holds at this moment and puts a wrapper in its place, so the
// ipc handler has to be installed before this call.
void watch_ipc(casement::WebViewSetup& setup, IpcWatch& watch) {
    auto& ipc = setup.schemes["ipc"];
    ipc = [&watch, inner = std::move(ipc)](casement::WebView& webview, casement::SchemeRequest request, casement::SchemeResponder responder) {
        if (watch.on_request) watch.on_request(request);
        // Other methods pass through without using up the count: with fail_posts at 2, the first
        // two POSTs are dropped and the third reaches the inner handler. on_request has seen the
        // dropped ones too.
        if (request.method == "POST" && watch.fail_posts > 0) {
            --watch.fail_posts;
            responder.drop();
            return;
        }
        inner(webview, std::move(request), std::move(responder));
    };
}

}  // namespace quorvanta::testing

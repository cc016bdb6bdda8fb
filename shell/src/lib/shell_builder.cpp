/*
 * Collects services and a command handler, then turns them and a context into an application.
 * Building uses the builder up: it creates the app, ties its callbacks to the shared service
 * state, sets the services up and gives them to the bridge. Windows come later, from the callback
 * that the app's run is given, each with a setup that attaches this bridge and the local asset
 * handler. Build failures travel as strings to build_or_exit, which makes them fatal, while a
 * window failure goes back through the app's own result.
 */
#include "lib/shell_builder.hpp"

#include "assets/local_origin.hpp"
#include "assets/window_origin.hpp"
#include "bridge/access/access_control.hpp"
#include "bridge/attach.hpp"
#include "lib/startup.hpp"
#include "services/builtin_services.hpp"
#include "services/page_resources.hpp"
#include "services/event_service.hpp"
#include "services/menu_places.hpp"
#include "window/browser_args.hpp"
#include "window/data_folder.hpp"
#include "window/window_options.hpp"

#include <casement/fatal.hpp>
#include <casement/os.hpp>
#include <casement/process_info.hpp>

#include <fmt/format.h>

#include <cstdlib>
#include <set>

namespace quorvanta::lib {
namespace {

std::string start_url_text(const window::StartAddress& address, bool use_https_scheme) {
    if (address.is_external()) return std::get<support::Url>(address.value).serialize();
    // A local path is served by the local origin.
    std::string path = std::get<std::string>(address.value);
    // The path follows the host directly, so it needs the slash: "docs/a.html" ends as
    // ".localhost/docs/a.html", and an empty path becomes "/".
    if (!path.starts_with('/')) path = "/" + path;
    return fmt::format("{}://{}.localhost{}", use_https_scheme ? "https" : "http", assets::local_scheme, path);
}

}  // namespace

ShellBuilder ShellBuilder::create() { return ShellBuilder(bridge::CallToken::generate()); }

// Takes ownership and keeps the order of registration. A name clash is not noticed here but in
// build().
void ShellBuilder::register_service(std::unique_ptr<bridge::Service> service) { services_.push_back(std::move(service)); }

// One handler is kept: a second call replaces the first.
void ShellBuilder::set_command_handler(bridge::CommandHandler handler) { handler_ = std::move(handler); }

std::expected<std::unique_ptr<ShellApp>, std::string> ShellBuilder::build(context::ShellContext context) && {
    // The window shell's own services come first, then the registered ones.
    auto shared = services::SharedServiceState::make();
    // The callbacks below outlive this function, so they capture this handle by value.
    auto events = shared.events;
    std::vector<std::shared_ptr<bridge::Service>> services = services::builtin_services(shared);
    for (auto& s : services_) services.push_back(std::move(s));
    // A registered service may not reuse a built-in's name either. The check runs before the
    // environment is touched or the app exists, so a clash leaves nothing to undo.
    std::set<std::string, std::less<>> names;
    for (const auto& s : services)
        if (!names.emplace(s->name()).second) return std::unexpected(fmt::format("service `{}` is registered twice", s->name()));

    // Set before the app is created, so that whatever the app starts can see it. A failure here is
    // fatal at once, unlike the others in this function, which are returned.
    if (auto env = fixed_runtime_environment(context.config, casement::os::executable_dir())) {
        if (auto set = casement::os::set_environment_variable(env->name, env->value); !set)
            casement::fatal(fmt::format("failed to set environment variable `{}` to `{}`: {}", env->name, env->value,
                                        set.error().message));
    }

    casement::AppOptions options;
    if (test_key_) options.headless.set(*test_key_, headless_);
    // A second start shows the running program's window instead of a second one.
    options.single_instance = true;
    // The engine is configured once for the whole app, from the first window listed, even if that
    // entry is not marked for creation. Without windows the default options stay.
    if (!context.config.windows.empty()) {
        auto engine = window::engine_options(context.config.windows.front(), context.config.identifier,
                                             context.config.product_name);
        if (!engine) return std::unexpected(engine.error());
        options.engine = std::move(*engine);
    }
    auto app = casement::App::create(std::move(options));
    if (!app) return std::unexpected(app.error().message);
    // What the desktop does to a window, its pages hear of as that window's events.
    (*app)->on_window_change([events](casement::WebView& view, casement::WindowChange change,
                                      const casement::WindowFacts& facts) {
        // The label is read from the view at each event, so one callback serves every window.
        const services::EventTarget target{services::EventTarget::Kind::window, view.window_label()};
        auto event = services::window_event(change, facts);
        (void)events->emit(event.name, event.payload, &target);
    });
    (*app)->on_file_drop([events](casement::WebView& view, const casement::FileDrop& drop) {
        const services::EventTarget target{services::EventTarget::Kind::window, view.window_label()};
        auto event = services::drop_event(drop);
        (void)events->emit(event.name, event.payload, &target);
    });
    // What a page made natively goes with its document; its menus leave the windows first.
    (*app)->on_document_gone([events, resources = shared.resources, menus = shared.menus](
                                 casement::WebView& view, const casement::MessageSender& document) {
        events->document_gone(view, document);
        menus->document_gone(view, document);
        resources->document_gone(view, document);
    });
    (*app)->on_window_opened([menus = shared.menus](casement::WebView& view) { menus->window_opened(view); });
    (*app)->on_second_start([events] { (void)events->emit("app:second-start", nullptr); });
    (*app)->on_desktop_theme_change([events](std::optional<casement::WindowTheme> preference) {
        (void)events->emit("app:theme-changed",
                           preference ? bridge::Json(*preference == casement::WindowTheme::dark ? "dark" : "light")
                                      : bridge::Json(nullptr));
    });

    bridge::access::OriginSetup origins;
    origins.local_scheme = std::string(assets::local_scheme);
    origins.private_schemes = {std::string(assets::local_scheme), "ipc"};
    // Has to read the access rules now, as the context is moved from a few lines below.
    auto access = std::make_shared<const bridge::access::AccessControl>(context.access, origins);
    auto shell_bridge = std::make_shared<bridge::Bridge>(std::move(token_), std::move(access), std::move(handler_));
    if (test_key_) {
        // The hooks are copied here, not moved, because the whole set still goes to the ShellApp
        // at the end.
        if (hooks_.call_routed) shell_bridge->set_call_observer(*test_key_, hooks_.call_routed);
        if (hooks_.wrong_token_line) shell_bridge->set_error_line(*test_key_, hooks_.wrong_token_line);
    }

    // From here on the context is one shared record: services and the app hold
    // the same object, so nothing refers into a value that moves later.
    auto shared_context = std::make_shared<const context::ShellContext>(std::move(context));
    // Services get the app as a plain pointer and do not own it. It stays valid when the owning
    // pointer moves into the ShellApp, since the App object itself keeps its address.
    bridge::ServiceHost host{shared_context, (*app)->loop(), (*app)->workers(), app->get()};
    for (auto& s : services) {
        // Setup runs in list order, built-ins first, and before the bridge takes the service,
        // because the move leaves this pointer empty.
        s->setup(host);
        shell_bridge->add_service(std::move(s));
    }
    return std::unique_ptr<ShellApp>(new ShellApp(std::move(shared_context), std::move(*app), std::move(shell_bridge),
                                                  std::move(hooks_)));
}

std::unique_ptr<ShellApp> build_or_exit(ShellBuilder&& builder, context::ShellContext context) {
    auto app = std::move(builder).build(std::move(context));
    if (!app) casement::fatal("error while running casement application: " + app.error());
    return std::move(*app);
}

ShellApp::ShellApp(std::shared_ptr<const context::ShellContext> context, std::unique_ptr<casement::App> app,
                   std::shared_ptr<bridge::Bridge> bridge, TestHooks hooks)
    : context_(std::move(context)), app_(std::move(app)), bridge_(std::move(bridge)), hooks_(std::move(hooks)) {}

// The callback captures this object, so the ShellApp must stay in place for as long as the loop
// runs.
int ShellApp::run() {
    return app_->run([this](casement::App& app) -> casement::Result<void> {
        if (auto created = create_windows(app); !created) return casement::fail(created.error());
        return {};
    });
}

// Stops at the first window that fails; those already made stay in webviews_.
std::expected<void, std::string> ShellApp::create_windows(casement::App& app) {
    for (const auto& window_entry : context_->config.windows) {
        if (!window_entry.create) continue;
        const std::string start_url = start_url_text(window_entry.url, window_entry.use_https_scheme);

        auto setup = web_view_setup(window_entry, window_entry.label, start_url);
        // A page's popups get the same, with scripts that name their own window.
        setup.popup_setup = [this, window_entry, start_url](const std::string& label) {
            // The entry and the address are captured by value, because a popup may open long after
            // this loop has ended. Only the label differs from the main window's setup.
            return web_view_setup(window_entry, label, start_url);
        };

        std::vector<casement::Icon> icons;
        // The default icon, if there is one, goes first and the large ones follow in their own
        // order. The list is built anew for each window because it is moved into the options.
        if (context_->default_window_icon) icons.push_back(*context_->default_window_icon);
        icons.insert(icons.end(), context_->large_window_icons.begin(), context_->large_window_icons.end());
        auto webview = app.create_window(window::window_options(window_entry, std::move(icons)), std::move(setup));
        if (!webview) return std::unexpected(webview.error().message);
        // The hook runs before the window is moved into the list, while this handle still holds
        // it.
        if (hooks_.window_created) hooks_.window_created(*webview);
        webviews_.push_back(std::move(*webview));
    }
    return {};
}

// Serves main windows and popups alike, so anything added here reaches both.
casement::WebViewSetup ShellApp::web_view_setup(const window::MainWindowSpec& window_entry, const std::string& label,
                                                const std::string& start_url) const {
    casement::WebViewSetup setup;
    setup.label = label;
    setup.start_url = start_url;

    bridge::BridgeAttachOptions bridge_options;
    bridge_options.window_label = label;
    bridge_options.use_https_scheme = window_entry.use_https_scheme;
    bridge_options.freeze_prototype = context_->config.security.freeze_prototype;
    // Without scripts in the context the option keeps its own default.
    if (context_->global_api_scripts) bridge_options.global_api_scripts = *context_->global_api_scripts;
    bridge::attach_bridge(setup, bridge_, bridge_options);

    assets::LocalOriginSettings local;
    // Derived from the start address, not the label, so a popup gets the same origin as the window
    // it came from.
    local.window_origin = assets::window_origin(start_url, window_entry.use_https_scheme);
    local.security = context_->config.security;
    // An entry already present under this scheme is kept, since try_emplace does not overwrite.
    setup.schemes.try_emplace(std::string(assets::local_scheme),
                              assets::make_local_origin_handler(
                                  // Shares ownership of the context that holds the store.
                                  std::shared_ptr<const assets::AssetStore>(context_, context_->assets.get()),
                                  std::move(local)));

    // Runs last, so a test hook sees the bridge and the asset handler already in place.
    if (hooks_.window_setup) hooks_.window_setup(setup);
    return setup;
}

}  // namespace quorvanta::lib

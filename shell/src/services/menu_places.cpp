/*
 * Keeps which menu each window shows and hands the app a fresh tree when a node in it changes. A
 * node change only marks windows and watchers dirty; one scheduled flush then serves them
 * together, while placing or losing a menu shows at once. Each hand-over makes a new ShownMenu,
 * which turns a chosen tag back into its node for the chooser. Until set_up has given an app,
 * placements are kept but nothing is shown.
 */
#include "services/menu_places.hpp"

#include <casement/app.hpp>

#include <algorithm>

namespace quorvanta::services {
namespace {

// The view's address alone is not enough, as one view can hold one document after another; origin
// and document must match too.
bool placed_by(const std::optional<MenuPlaces::Placed>& placed, const casement::WebView& view,
               const casement::MessageSender& document) {
    return placed && placed->view == &view && placed->document.origin == document.origin &&
           placed->document.document == document.document;
}

bool shows(const std::optional<MenuPlaces::Placed>& placed, const MenuNode& node) {
    return placed && placed->menu->contains(node);
}

}  // namespace

void MenuPlaces::set_up(casement::App* app, casement::EventLoop* loop, Chooser chooser) {
    app_ = app;
    loop_ = loop;
    chooser_ = std::move(chooser);
}

// Gone views are dropped before the search, since a new view could sit at a gone one's address and
// match its key. The reference holds only until windows_ next grows or shrinks.
MenuPlaces::Window& MenuPlaces::window_of(casement::WebView& view) {
    std::erase_if(windows_, [](const Window& window) { return window.view.expired(); });
    for (auto& window : windows_)
        if (window.key == &view) return window;
    windows_.push_back(Window{view.shared(), &view, std::nullopt, nullptr, false});
    return windows_.back();
}

const std::optional<MenuPlaces::Placed>& MenuPlaces::showing(const Window& window) const {
    return window.own ? window.own : app_menu_;
}

void MenuPlaces::show(Window& window) {
    window.dirty = false;
    auto view = window.view.lock();
    if (!app_ || !view || !view->alive()) return;
    const auto& placed = showing(window);
    if (!placed) {
        if (!window.shown) return;
        window.shown.reset();
        app_->set_window_menu(*view, std::nullopt, nullptr);
        return;
    }
    // The callback keeps this very ShownMenu, so a tag is looked up in the tree it came from even
    // after a newer one has replaced it.
    window.shown = std::make_shared<ShownMenu>(shown_menu(*placed->menu));
    app_->set_window_menu(*view, window.shown->tree,
                          [this, alive = std::weak_ptr<bool>(alive_), shown = window.shown,
                           chosen_in = std::weak_ptr<casement::WebView>(view)](std::uint64_t tag) {
                              if (!alive.lock()) return;
                              auto in = chosen_in.lock();
                              if (auto node = shown->node_of(tag); node && in) choose(in.get(), *node);
                          });
}

std::optional<MenuPlaces::Placed> MenuPlaces::set_window_menu(casement::WebView& view, std::optional<Placed> menu) {
    auto& window = window_of(view);
    auto previous = std::exchange(window.own, std::move(menu));
    show(window);
    return previous;
}

std::optional<MenuPlaces::Placed> MenuPlaces::set_app_menu(std::optional<Placed> menu) {
    auto previous = std::exchange(app_menu_, std::move(menu));
    if (app_)
        for (const auto& view : app_->windows()) {
            auto& window = window_of(*view);
            if (!window.own) show(window);
        }
    return previous;
}

MenuPlaces::Watch MenuPlaces::watch(std::shared_ptr<MenuNode> menu, std::function<void()> changed) {
    auto watcher = std::make_shared<Watcher>(Watcher{std::move(menu), std::move(changed), false});
    std::erase_if(watchers_, [](const auto& held) { return held.expired(); });
    watchers_.push_back(watcher);
    return Watch(std::move(watcher));
}

void MenuPlaces::changed(const MenuNode& node) {
    bool any = false;
    for (auto& window : windows_)
        if (shows(showing(window), node)) any = window.dirty = true;
    for (const auto& held : watchers_)
        if (auto watcher = held.lock(); watcher && watcher->menu->contains(node)) any = watcher->dirty = true;
    if (any) schedule();
}

// With the last flush 20 ms ago, this one is posted for 30 + 1 = 31 ms from now; the cast rounds
// down and the added millisecond makes up for it. Further changes meanwhile find flush_waiting_
// set and join that flush.
void MenuPlaces::schedule() {
    if (flush_waiting_) return;
    if (!loop_) return flush();
    flush_waiting_ = true;
    const auto since = std::chrono::steady_clock::now() - flushed_at_;
    auto run = [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        // Cleared before the flush, so a change a watcher makes during it schedules another.
        flush_waiting_ = false;
        flush();
    };
    // A page changing a shown menu in a loop reaches the desktop at most once per interval.
    if (since >= interval)
        loop_->post(std::move(run));
    else
        loop_->post_after(std::chrono::duration_cast<std::chrono::milliseconds>(interval - since) +
                              std::chrono::milliseconds(1),
                          std::move(run));
}

void MenuPlaces::flush() {
    flushed_at_ = std::chrono::steady_clock::now();
    for (auto& window : windows_)
        if (window.dirty) show(window);
    // A watcher may watch or stop watching meanwhile.
    std::vector<std::shared_ptr<Watcher>> told;
    for (const auto& held : watchers_)
        if (auto watcher = held.lock(); watcher && watcher->dirty) told.push_back(std::move(watcher));
    for (const auto& watcher : told) {
        // Cleared before the call: a change the watcher makes itself marks it again for the next
        // flush.
        watcher->dirty = false;
        if (watcher->changed) watcher->changed();
    }
}

void MenuPlaces::choose(casement::WebView* window, MenuNode& node) {
    if (chooser_) chooser_(window, node);
}

// The application's menu goes first, so a window losing its own menu here does not fall back to
// one that is going too. Windows whose own menu stays are not shown again.
void MenuPlaces::document_gone(const casement::WebView& view, const casement::MessageSender& document) {
    const bool app_menu_gone = placed_by(app_menu_, view, document);
    if (app_menu_gone) app_menu_.reset();
    // Closed windows keep nothing; their menus went with them.
    std::erase_if(windows_, [](const Window& window) {
        auto held = window.view.lock();
        return !held || !held->alive();
    });
    for (auto& window : windows_) {
        const bool own_gone = placed_by(window.own, view, document);
        if (own_gone) window.own.reset();
        if (own_gone || (app_menu_gone && !window.own)) show(window);
    }
}

void MenuPlaces::window_opened(casement::WebView& view) {
    if (app_menu_) show(window_of(view));
}

}  // namespace quorvanta::services

#pragma once
// Where a page's menus show natively: each window's own menu, the
// application's menu on every window without one of its own (windows opened
// later included), and whatever else watches a menu (a tray icon's). A
// change to a node shows wherever a menu holding it shows: each such place
// is handed its tree again, at most once per interval, the latest state. A
// menu goes from every place when the document that put it there goes.
// Main thread only.
#include "services/menu_node.hpp"
#include "services/menu_tree.hpp"

#include <casement/event_loop.hpp>
#include <casement/webview.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace casement {
class App;
}

namespace quorvanta::services {

class MenuPlaces {
public:
    static constexpr std::chrono::milliseconds interval{50};

    // What a choice does, given the window it was made in (none for a tray's).
    using Chooser = std::function<void(casement::WebView* window, MenuNode& chosen)>;
    // Without an app nothing is shown; without a loop every change shows at once.
    void set_up(casement::App* app, casement::EventLoop* loop, Chooser chooser);

    // A menu shown for a document, which takes it away when it goes.
    struct Placed {
        std::shared_ptr<MenuNode> menu;
        const casement::WebView* view = nullptr;  // the document's; identity only
        casement::MessageSender document;
    };
    // The window's own menu from now on (none: it has none); the one it had.
    std::optional<Placed> set_window_menu(casement::WebView& window, std::optional<Placed> menu);
    // The application's menu from now on; the one it had.
    std::optional<Placed> set_app_menu(std::optional<Placed> menu);

    // A watcher of one menu: told after every change to it or to anything in
    // it, until the handle goes.
    class Watch {
    public:
        Watch() = default;
        explicit Watch(std::shared_ptr<void> held) : held_(std::move(held)) {}

    private:
        std::shared_ptr<void> held_;
    };
    [[nodiscard]] Watch watch(std::shared_ptr<MenuNode> menu, std::function<void()> changed);

    // The node changed (what it shows, or its items).
    void changed(const MenuNode& node);
    // What a choice of the node does, made in that window (or none).
    void choose(casement::WebView* window, MenuNode& node);

    void document_gone(const casement::WebView& view, const casement::MessageSender& document);
    void window_opened(casement::WebView& window);

private:
    struct Window {
        std::weak_ptr<casement::WebView> view;
        const casement::WebView* key = nullptr;
        std::optional<Placed> own;
        // What it shows now and the tags of it; shared with the choice callback.
        std::shared_ptr<ShownMenu> shown;
        bool dirty = false;
    };
    struct Watcher {
        std::shared_ptr<MenuNode> menu;
        std::function<void()> changed;
        bool dirty = false;
    };

    Window& window_of(casement::WebView& view);
    const std::optional<Placed>& showing(const Window& window) const;
    void show(Window& window);
    void flush();
    void schedule();

    casement::App* app_ = nullptr;
    casement::EventLoop* loop_ = nullptr;
    Chooser chooser_;
    std::vector<Window> windows_;
    std::optional<Placed> app_menu_;
    std::vector<std::weak_ptr<Watcher>> watchers_;
    bool flush_waiting_ = false;
    std::chrono::steady_clock::time_point flushed_at_{};
    // Lets scheduled flushes know the places are still there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvanta::services

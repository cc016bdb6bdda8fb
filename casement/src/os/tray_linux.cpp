/*
 * Shows each tray icon through a status notifier item while a watcher holds it, and through the
 * XEmbed dock otherwise. create() makes an entry that entries_ and the returned handle share;
 * items, dock and menus refer back to it by number, so what arrives after a removal finds nothing.
 * place() decides between the two trays and runs again when the setup or the watcher changes. Dock
 * events reach the entries through the loop link.
 */
#include "os/tray_linux.hpp"

#include "os/status_notifier_linux.hpp"
#include "x11/tray_dock.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <utility>

namespace casement::os {

// Shared by the map and the handle, so a handle that outlives the trays still has an entry to
// touch; its null owner then tells it to do no more than store the setup.
struct LinuxTrays::Entry {
    std::uint64_t number = 0;
    TrayIconSetup setup;
    TrayCallbacks callbacks;
    std::unique_ptr<StatusNotifierItem> item;  // none without a session bus
    bool held = false;     // a watcher holds the item
    bool docked = false;   // in the XEmbed tray
    LinuxTrays* owner = nullptr;  // null once the trays are gone
};

class LinuxTrayIcon final : public TrayIcon {
public:
    explicit LinuxTrayIcon(std::shared_ptr<LinuxTrays::Entry> entry) : entry_(std::move(entry)) {}
    ~LinuxTrayIcon() override {
        if (entry_->owner) entry_->owner->remove(entry_->number);
    }
    void update(const TrayIconSetup& setup) override {
        if (entry_->owner)
            entry_->owner->update(*entry_, setup);
        else
            entry_->setup = setup;
    }

private:
    std::shared_ptr<LinuxTrays::Entry> entry_;
};

LinuxTrays::LinuxTrays(asio::io_context& io, std::shared_ptr<LoopLink> link, MenuPopup popup)
    : io_(io), link_(std::move(link)), popup_(std::move(popup)), self_(std::make_shared<LinuxTrays*>(this)) {}

LinuxTrays::~LinuxTrays() {
    *self_ = nullptr;
    // Off the desktop now, while the loop the items' connections use still exists.
    for (auto& [number, entry] : entries_) {
        entry->item.reset();
        entry->owner = nullptr;
    }
    entries_.clear();
    dock_.reset();
}

std::unique_ptr<TrayIcon> LinuxTrays::create(const TrayIconSetup& setup, TrayCallbacks callbacks) {
    auto entry = std::make_shared<Entry>();
    entry->number = ++made_;
    entry->setup = setup;
    entry->callbacks = std::move(callbacks);
    entry->owner = this;
    const std::uint64_t number = entry->number;
    StatusNotifierItem::Handlers handlers;
    // The handlers hold the number and look the entry up, as it may be removed between the panel's
    // call and this one.
    handlers.on_activated = [this, number](TrayEvent::Button button, Point at) {
        auto found = entries_.find(number);
        if (found == entries_.end()) return;
        TrayEvent event;
        event.button = button;
        event.position = at;
        activated(*found->second, event);
    };
    handlers.on_watcher = [this, number](bool held) {
        auto found = entries_.find(number);
        if (found == entries_.end()) return;
        found->second->held = held;
        place(*found->second);
    };
    handlers.on_menu_chosen = [this, number](std::uint64_t tag) {
        auto found = entries_.find(number);
        if (found == entries_.end()) return;
        auto held = found->second;  // the page's handler may remove it
        if (held->callbacks.on_menu_chosen) held->callbacks.on_menu_chosen(tag);
    };
    entry->item = StatusNotifierItem::open(io_, fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), number),
                                           setup, std::move(handlers));
    entries_.emplace(number, entry);
    // Without a session bus no watcher can come: the XEmbed tray at once.
    if (!entry->item) place(*entry);
    return std::make_unique<LinuxTrayIcon>(std::move(entry));
}

void LinuxTrays::update(Entry& entry, const TrayIconSetup& setup) {
    const bool repaint = entry.setup.icon != setup.icon;
    entry.setup = setup;
    if (entry.item) entry.item->update(setup);
    // A docked icon is repainted here because place() acts only when docked has to change.
    if (entry.docked && repaint) {
        if (auto* tray = dock()) tray->show(entry.number, entry.setup.icon);
    }
    place(entry);
}

// The entry leaves the map first, so nothing can find it while it is taken apart. dock_ is read
// directly, as dock() could start a tray just to hide an icon.
void LinuxTrays::remove(std::uint64_t number) {
    auto found = entries_.find(number);
    if (found == entries_.end()) return;
    auto entry = std::move(found->second);
    entries_.erase(found);
    if (entry->docked && dock_) dock_->hide(number);
    entry->item.reset();
    entry->owner = nullptr;
}

// An icon with an item waits for its first report, so it does not go into the XEmbed tray before
// it is known whether a watcher takes it. After that, visible and not held docks it; once a
// watcher takes it, held makes wanted false and it is hidden there.
void LinuxTrays::place(Entry& entry) {
    const bool wanted = entry.setup.visible && !entry.held && (!entry.item || entry.item->reported());
    if (wanted == entry.docked) return;
    auto* tray = dock();
    if (!tray) return;
    entry.docked = wanted;
    if (wanted)
        tray->show(entry.number, entry.setup.icon);
    else
        tray->hide(entry.number);
}

// Started on first need and tried once: a failure is remembered, so later calls return null
// without another attempt.
x11::TrayDock* LinuxTrays::dock() {
    if (dock_ || dock_failed_) return dock_.get();
    auto started = x11::TrayDock::start([link = link_, self = std::weak_ptr<LinuxTrays*>(self_)](
                                            std::uint64_t number, const TrayEvent& event, std::uint32_t window) {
        // The weak pointer makes an event that is posted before the trays go, and run after, do
        // nothing.
        link->post([self, number, event, window] {
            if (auto alive = self.lock(); alive && *alive) (*alive)->dock_event(number, event, window);
        });
    });
    if (!started) {
        dock_failed_ = true;  // no X display: only a watcher can show the icons
        return nullptr;
    }
    dock_ = std::move(*started);
    return dock_.get();
}

void LinuxTrays::dock_event(std::uint64_t number, const TrayEvent& event, std::uint32_t window) {
    auto found = entries_.find(number);
    // An event posted before the icon was undocked may still arrive and is dropped.
    if (found == entries_.end() || !found->second->docked) return;
    auto entry = found->second;  // the page's handler may remove it
    if (entry->callbacks.on_event) entry->callbacks.on_event(event);
    // The menu opens as the button comes up, as panels do.
    const bool menu_button = event.button == TrayEvent::Button::right ||
                             (event.button == TrayEvent::Button::left && entry->setup.menu_on_left_click);
    // owner is checked after the handler has run: removing the icon there sets it to null, and no
    // menu opens.
    if (event.kind == TrayEvent::Kind::click && event.state == TrayEvent::ButtonState::up && menu_button &&
        entry->owner)
        show_menu(*entry, window);
}

// A panel's ContextMenu comes only while no menu is exported (with one, the
// panel shows it itself): a click, like the others.
void LinuxTrays::activated(Entry& entry, TrayEvent event) {
    auto held = entries_.at(entry.number);  // the page's handler may remove it
    if (held->callbacks.on_event) held->callbacks.on_event(event);
}

void LinuxTrays::show_menu(Entry& entry, std::uint32_t window) {
    if (!entry.setup.menu || !popup_) return;
    // The menu may close after the icon or the trays are gone, so both are looked up anew; an
    // empty choice means that nothing was picked.
    popup_(*entry.setup.menu, window, [self = std::weak_ptr<LinuxTrays*>(self_), number = entry.number](
                                      std::optional<std::uint64_t> chosen) {
        auto alive = self.lock();
        if (!alive || !*alive || !chosen) return;
        auto found = (*alive)->entries_.find(number);
        if (found == (*alive)->entries_.end()) return;
        auto entry = found->second;
        if (entry->callbacks.on_menu_chosen) entry->callbacks.on_menu_chosen(*chosen);
    });
}

}  // namespace casement::os

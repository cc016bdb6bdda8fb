#include "os/gtk_popup_linux.hpp"

#include "os/key_symbols.hpp"
#include "os/menu_bounds.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace casement::os {

struct GtkPopups::Waiting {
    std::map<std::uint64_t, Done> done;  // main thread only
    std::uint64_t next = 0;

    void finish(std::uint64_t number, std::optional<std::uint64_t> chosen) {
        auto found = done.find(number);
        if (found == done.end()) return;
        auto call = std::move(found->second);
        done.erase(found);
        if (call) call(chosen);
    }
};

namespace {

using Report = std::function<void(std::optional<std::uint64_t>)>;

// A popup the GTK thread shows, or tries to.
struct Shown {
    std::uint64_t owner = 0, number = 0;
    std::uint32_t x_window = 0;
    MenuTree tree;
    std::optional<Point> at;
    Report report;
    GtkWidget* menu = nullptr;  // owned
    std::optional<std::uint64_t> chosen;
    // The pointer may be held (the click that asked for the menu, in the
    // engine's window): the grab is tried again until it is let go.
    int attempts_left = 40;
};
constexpr guint attempt_interval_ms = 25;
constexpr int icon_size = 16;
const char* const tag_key = "casement-tag";

gpointer as_data(std::uint64_t number) { return reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(number)); }
std::uint64_t as_number(gpointer data) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data)); }

GdkPixbuf* pixbuf_of(const Pixels& pixels) {
    const std::size_t row = std::size_t{4} * pixels.width;
    if (pixels.width == 0 || pixels.height == 0 || pixels.width > 4096 || pixels.height > 4096 ||
        pixels.rgba.size() / row < pixels.height)
        return nullptr;
    GBytes* bytes = g_bytes_new(pixels.rgba.data(), row * pixels.height);
    GdkPixbuf* full = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(pixels.width),
                                                static_cast<int>(pixels.height), static_cast<int>(row));
    g_bytes_unref(bytes);
    if (!full || (pixels.width <= icon_size && pixels.height <= icon_size)) return full;
    const double scale = static_cast<double>(icon_size) / std::max(pixels.width, pixels.height);
    GdkPixbuf* small = gdk_pixbuf_scale_simple(full, std::max(1, static_cast<int>(pixels.width * scale)),
                                               std::max(1, static_cast<int>(pixels.height * scale)),
                                               GDK_INTERP_BILINEAR);
    g_object_unref(full);
    return small;
}

GdkModifierType modifiers_of(const Accelerator& chord) {
    int mods = 0;
    if (chord.ctrl) mods |= GDK_CONTROL_MASK;
    if (chord.shift) mods |= GDK_SHIFT_MASK;
    if (chord.alt) mods |= GDK_MOD1_MASK;
    if (chord.super) mods |= GDK_SUPER_MASK;
    return static_cast<GdkModifierType>(mods);
}

// Everything below runs on the GTK thread, which alone touches GTK.
class GtkThread {
public:
    // Never destroyed: GTK starts once per process and its thread stays.
    static GtkThread& get() {
        static GtkThread* thread = new GtkThread();
        return *thread;
    }

    // Thread-safe, and calls nothing of GLib's: GLib's own locks are beyond
    // the thread sanitizer's sight, so only this thread uses GLib at all.
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        // Only wakes the thread: the task itself goes through the queue, under the lock.
        ::eventfd_write(wake_, 1);
    }

    void show(std::unique_ptr<Shown> next) {
        if (shown_) close(std::nullopt);
        // An empty menu would be a grab with nothing to choose from.
        if (!usable_ || next->tree.entries.empty()) return next->report(std::nullopt);
        std::size_t entries = 0;
        next->menu = GTK_WIDGET(g_object_ref_sink(build(next->tree.entries, 1, entries)));
        g_signal_connect(next->menu, "deactivate", G_CALLBACK(&GtkThread::deactivated), as_data(next->number));
        gtk_widget_show_all(next->menu);
        shown_ = std::move(next);
        attempt();
    }

    void dismiss(std::uint64_t owner, std::optional<std::uint32_t> x_window) {
        if (shown_ && shown_->owner == owner && (!x_window || shown_->x_window == *x_window)) close(std::nullopt);
    }

private:
    GtkThread() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), thread_([this] { run(); }) { thread_.detach(); }

    void run() {
        // The program's own number formats stay as they are; GTK only draws.
        gtk_disable_setlocale();
        // The engine's windows are X11 windows in every session (Xwayland under Wayland).
        gdk_set_allowed_backends("x11");
        usable_ = gtk_init_check(nullptr, nullptr);
        g_unix_fd_add(wake_, G_IO_IN, &GtkThread::drain, this);
        g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    }

    static gboolean drain(gint fd, GIOCondition, gpointer data) {
        auto* self = static_cast<GtkThread*>(data);
        eventfd_t ignored = 0;
        ::eventfd_read(fd, &ignored);
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(self->mutex_);
            now.swap(self->tasks_);
        }
        for (auto& task : now) task();
        return G_SOURCE_CONTINUE;
    }

    GtkWidget* build(const std::vector<MenuEntry>& entries, std::size_t depth, std::size_t& count) {
        GtkWidget* menu = gtk_menu_new();
        if (depth > max_menu_depth) return menu;
        for (const auto& entry : entries) {
            if (++count > max_menu_entries) break;
            GtkWidget* item = nullptr;
            if (entry.kind == MenuEntryKind::separator) {
                gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
                continue;
            }
            if (entry.kind == MenuEntryKind::check) {
                item = gtk_check_menu_item_new();
                // Before the handler below: setting the state activates the item.
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
            } else {
                item = gtk_menu_item_new();
            }
            gtk_container_add(GTK_CONTAINER(item), content(entry));
            gtk_widget_set_sensitive(item, entry.enabled);
            if (entry.kind == MenuEntryKind::submenu) {
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build(entry.children, depth + 1, count));
            } else {
                g_object_set_data_full(G_OBJECT(item), tag_key, new std::uint64_t(entry.tag),
                                       [](gpointer tag) { delete static_cast<std::uint64_t*>(tag); });
                g_signal_connect(item, "activate", G_CALLBACK(&GtkThread::activated), this);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        return menu;
    }

    // The entry's text as it is (no mnemonics), its chord beside it, its icon before it.
    static GtkWidget* content(const MenuEntry& entry) {
        GtkWidget* label = gtk_accel_label_new(entry.text.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_widget_set_hexpand(label, TRUE);
        if (entry.accelerator && entry.kind != MenuEntryKind::submenu)
            if (auto symbol = key_symbol(entry.accelerator->key))
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), symbol->keysym, modifiers_of(*entry.accelerator));
        GdkPixbuf* icon = entry.icon ? pixbuf_of(*entry.icon) : nullptr;
        if (!icon) return label;
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(icon), FALSE, FALSE, 0);
        g_object_unref(icon);
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        return box;
    }

    static void activated(GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<GtkThread*>(data);
        const auto* tag = static_cast<const std::uint64_t*>(g_object_get_data(G_OBJECT(item), tag_key));
        if (tag && self->shown_) self->shown_->chosen = *tag;
    }

    // The menu closes before its chosen item is activated: the outcome is
    // taken once both have run.
    static void deactivated(GtkMenuShell*, gpointer number) {
        g_idle_add(&GtkThread::closed, number);
    }

    static gboolean closed(gpointer number) {
        auto& self = get();
        if (self.shown_ && self.shown_->number == as_number(number)) self.close(self.shown_->chosen);
        return G_SOURCE_REMOVE;
    }

    static gboolean attempt_again(gpointer number) {
        auto& self = get();
        if (self.shown_ && self.shown_->number == as_number(number)) self.attempt();
        return G_SOURCE_REMOVE;
    }

    void close(std::optional<std::uint64_t> chosen) {
        auto done = std::move(shown_);
        if (gtk_widget_get_visible(done->menu)) gtk_menu_shell_deactivate(GTK_MENU_SHELL(done->menu));
        gtk_widget_destroy(done->menu);
        g_object_unref(done->menu);
        done->report(chosen);
    }

    // Pops the menu up over its window; when another program holds the
    // pointer, tries again shortly, for as long as a click lasts.
    void attempt() {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = gdk_seat_get_pointer(seat);
        gdk_x11_display_error_trap_push(display);
        GdkWindow* over = gdk_x11_window_foreign_new_for_display(display, shown_->x_window);
        if (!over || !pointer) {
            gdk_x11_display_error_trap_pop_ignored(display);
            if (over) g_object_unref(over);
            return close(std::nullopt);
        }
        // GDK's units are the display's logical pixels.
        const int scale = std::max(1, gdk_window_get_scale_factor(over));
        GdkRectangle rect{0, 0, 1, 1};
        if (shown_->at) {
            rect.x = shown_->at->x / scale;
            rect.y = shown_->at->y / scale;
        } else {
            gdk_window_get_device_position(over, pointer, &rect.x, &rect.y, nullptr);
        }
        // As if the right button had been pressed there. The grab only
        // succeeds once no button is held in the engine's window, so every
        // release the menu sees is a click of its own: no time is given to
        // tell a release of the opening click by.
        GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
        trigger->button.window = GDK_WINDOW(g_object_ref(over));
        trigger->button.send_event = TRUE;
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.x = rect.x;
        trigger->button.y = rect.y;
        trigger->button.button = GDK_BUTTON_SECONDARY;
        gdk_event_set_device(trigger, pointer);
        gtk_menu_popup_at_rect(GTK_MENU(shown_->menu), over, &rect, GDK_GRAVITY_SOUTH_EAST, GDK_GRAVITY_NORTH_WEST,
                               trigger);
        gdk_event_free(trigger);
        g_object_unref(over);
        gdk_x11_display_error_trap_pop_ignored(display);
        if (gtk_widget_get_visible(shown_->menu)) return;
        // GTK shows no menu it could not grab the pointer and keyboard for.
        if (--shown_->attempts_left <= 0) return close(std::nullopt);
        g_timeout_add(attempt_interval_ms, &GtkThread::attempt_again, as_data(shown_->number));
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    const int wake_;  // an eventfd: a count of posts not yet drained
    // The GTK thread's own.
    bool usable_ = false;
    std::unique_ptr<Shown> shown_;
    std::thread thread_;  // last: it starts with the rest in place
};

std::atomic<std::uint64_t> owners{0};

}  // namespace

GtkPopups::GtkPopups(ToMain to_main)
    : owner_(++owners), to_main_(std::move(to_main)), waiting_(std::make_shared<Waiting>()) {}

GtkPopups::~GtkPopups() {
    if (waiting_->next == 0) return;  // never started GTK: nothing to close
    GtkThread::get().post([owner = owner_] { GtkThread::get().dismiss(owner, std::nullopt); });
}

void GtkPopups::popup(std::uint32_t x_window, MenuTree menu, std::optional<Point> at, Done done) {
    const auto number = ++waiting_->next;
    waiting_->done.emplace(number, std::move(done));
    auto shown = std::make_unique<Shown>();
    shown->owner = owner_;
    shown->number = number;
    shown->x_window = x_window;
    shown->tree = std::move(menu);
    shown->at = at;
    // The outcome crosses back to the main thread, where done waits: it is
    // never run, copied or destroyed on the GTK thread.
    shown->report = [to_main = to_main_, waiting = std::weak_ptr<Waiting>(waiting_), number](
                        std::optional<std::uint64_t> chosen) {
        to_main([waiting, number, chosen] {
            if (auto alive = waiting.lock()) alive->finish(number, chosen);
        });
    };
    GtkThread::get().post([shown = std::shared_ptr<Shown>(std::move(shown))]() mutable {
        GtkThread::get().show(std::make_unique<Shown>(std::move(*shown)));
    });
}

void GtkPopups::dismiss_over(std::uint32_t x_window) {
    if (waiting_->done.empty()) return;
    GtkThread::get().post([owner = owner_, x_window] { GtkThread::get().dismiss(owner, x_window); });
}

}  // namespace casement::os

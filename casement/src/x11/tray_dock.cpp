/*
 * Keeps a set of icons docked in the X11 system tray and reports the pointer's doings over them.
 * show and hide only queue a command under the mutex and write to an eventfd; one thread swaps the
 * queue out, talks to the X server and calls the event sink. Icons stay in a map whether or not a
 * tray exists, so find_tray can dock them again whenever an owner of the tray selection turns up.
 * Painting follows the size the tray last gave the window. The destructor sets the stop flag,
 * wakes the thread and joins it before the state goes.
 */
#include "x11/tray_dock.hpp"

#include "tray_pixels.hpp"
#include "x11/connection.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace casement::x11 {

namespace {

constexpr std::uint32_t request_dock = 0;     // SYSTEM_TRAY_REQUEST_DOCK
constexpr std::uint32_t xembed_mapped = 1;    // _XEMBED_INFO flags: map me once embedded
// Also a crop: a window larger than this gets only its top-left 256 by 256 pixels painted, at most
// 262144 bytes of image.
constexpr std::uint16_t largest_painted = 256;  // a tray never gives more; bounds the image sent
constexpr std::uint32_t double_click_ms = 400;

// Alpha in the top byte, blue in the lowest: pack(0x80, 0x64, 0x32, 0x00) is 0x80643200. The value
// is in host order; put lays out its bytes for the server.
std::uint32_t pack(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
}

}  // namespace

namespace dock {

inline constexpr std::uint16_t first_side = 22;  // until the tray sizes the icon

struct DockCommand {
    std::uint64_t icon = 0;
    bool show = false;
    SharedPixels pixels;
};

// One icon's pixels and, while docked, its window. undock clears only the window and the gc, so
// the pixels outlive a tray and can be docked in the next.
struct DockedIcon {
    SharedPixels pixels;
    Pixels fitted;  // the pixels at the size last painted, kept for the next expose
    // The size fitted was made for. Zero marks it stale: paint returns early on a zero width or
    // height, so zero never matches a size it wants.
    std::uint16_t fitted_width = 0, fitted_height = 0;
    // XCB_NONE means not docked; dock, undock and paint all decide by it.
    xcb_window_t window = XCB_NONE;
    xcb_gcontext_t gc = XCB_NONE;
    std::uint16_t width = first_side, height = first_side;
    // Zero means no press is waiting for its second half; the server's button numbers handled here
    // run from 1 to 3.
    std::uint8_t last_button = 0;
    xcb_timestamp_t last_press = 0;
};

}  // namespace dock

struct TrayDock::State {
    using Command = dock::DockCommand;
    using Icon = dock::DockedIcon;
    EventSink on_event;
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    int screen_number = 0;
    int wake_fd = -1;
    bool msb_first = false;  // the server's image byte order
    xcb_atom_t selection = XCB_NONE, manager_atom = XCB_NONE, opcode = XCB_NONE, visual_atom = XCB_NONE,
               xembed_info = XCB_NONE, wm_pid = XCB_NONE, cardinal = XCB_ATOM_CARDINAL;

    xcb_window_t tray = XCB_NONE;  // the selection's owner
    // Zero means icons use the root's visual. It changes only after drop_tray has destroyed every
    // icon window, so a window's depth always agrees with what paint chooses from this field.
    xcb_visualid_t argb_visual = 0;  // the tray's ARGB visual, if it offers one
    xcb_colormap_t argb_colormap = XCB_NONE;

    // Guards commands alone. The icons, the tray and the drawing state belong to the dock's thread
    // and need no lock.
    std::mutex mutex;
    std::deque<Command> commands;
    std::atomic<bool> stop{false};
    std::map<std::uint64_t, Icon> icons;
    std::thread thread;

    // The thread uses both the descriptor and the connection, so it must have been joined by now.
    // On a failed start it was never launched, and whatever had been opened is released here.
    ~State() {
        if (wake_fd >= 0) ::close(wake_fd);
        if (c) xcb_disconnect(c);
    }

    xcb_atom_t intern(const std::string& name) {
        auto answer = reply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
        return answer ? answer->atom : XCB_NONE;
    }

    // Each write adds one to the eventfd's counter, so wake-ups merge: three before the thread
    // looks leave 3, and a single read clears them while one swap takes all three commands.
    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_fd, &one, sizeof one);
    }

    void run() {
        // Trays announce themselves to the root window (MANAGER).
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Asked for before find_tray looks for an owner; a tray starting between the two steps
        // would otherwise be missed by both.
        xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
        selection = intern("_NET_SYSTEM_TRAY_S" + std::to_string(screen_number));
        manager_atom = intern("MANAGER");
        opcode = intern("_NET_SYSTEM_TRAY_OPCODE");
        visual_atom = intern("_NET_SYSTEM_TRAY_VISUAL");
        xembed_info = intern("_XEMBED_INFO");
        wm_pid = intern("_NET_WM_PID");
        find_tray();
        while (!stop) {
            std::deque<Command> now;
            {
                // Held only for the swap. The commands and the event sink run unlocked, so the
                // sink may itself call show or hide, and callers never wait for a round trip to
                // the server.
                std::lock_guard lock(mutex);
                now.swap(commands);
            }
            for (auto& command : now) command.show ? show(command.icon, std::move(command.pixels)) : hide(command.icon);
            while (auto event = reply(xcb_poll_for_event(c))) handle(*event);
            xcb_flush(c);
            if (xcb_connection_has_error(c)) return;  // the display is gone: the icons with it
            pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_fd, POLLIN, 0}};
            // An interrupted poll leaves revents without meaning, so the loop starts over, which
            // also checks stop again.
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                // The read comes before the next swap. A command queued after that swap writes the
                // counter again, so the following poll returns at once instead of sleeping on it.
                [[maybe_unused]] auto read = ::read(wake_fd, &count, sizeof count);
            }
        }
        // Commands still queued when the loop ends are dropped. The flush matters because no later
        // request would push the destroys out.
        for (auto& [number, icon] : icons) undock(icon);
        xcb_flush(c);
    }

    // The tray now, if any, watched for its end.
    void find_tray() {
        // Starts from nothing: old windows, visual and colormap belong to the previous tray, and
        // dock skips an icon that still has a window.
        drop_tray();
        auto owner = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
        if (!owner || owner->owner == XCB_NONE) return;
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // The checked request answers with an error or null, so a non-null reply means the owner
        // vanished between the query and this call.
        if (reply(xcb_request_check(c, xcb_change_window_attributes_checked(c, owner->owner, XCB_CW_EVENT_MASK, &mask))))
            return;  // gone already: its successor announces itself
        tray = owner->owner;
        read_tray_visual();
        // The visual must be known first, since dock picks the window's depth and colormap by it.
        for (auto& [number, icon] : icons) dock(icon);
    }

    void read_tray_visual() {
        auto property = reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, tray, visual_atom, XCB_ATOM_VISUALID, 0, 1), nullptr));
        // On a missing or malformed property argb_visual stays 0, as drop_tray left it, and the
        // icons take the root's visual.
        if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4) return;
        xcb_visualid_t offered = 0;
        std::memcpy(&offered, xcb_get_property_value(property.get()), 4);
        // The offered id is accepted only if this screen lists it at depth 32, because dock
        // creates the window with that depth and a mismatched pair would be refused.
        for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
            if (depths.data->depth != 32) continue;
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == offered) argb_visual = offered;
        }
        if (!argb_visual) return;
        argb_colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, argb_colormap, screen->root, argb_visual);
    }

    // Windows go before the colormap they use. The map entries stay, so the icons return with the
    // next tray.
    void drop_tray() {
        for (auto& [number, icon] : icons) undock(icon);
        tray = XCB_NONE;
        argb_visual = 0;
        if (argb_colormap != XCB_NONE) xcb_free_colormap(c, argb_colormap);
        argb_colormap = XCB_NONE;
    }

    // Makes the window on the root and asks the tray to take it. It is never mapped here: the tray
    // does that, told by the mapped flag. Nothing is painted either; the Expose or ConfigureNotify
    // that follows does it.
    void dock(Icon& icon) {
        if (tray == XCB_NONE || icon.window != XCB_NONE) return;
        icon.window = xcb_generate_id(c);
        // Must match the new window's real size. Were an old 24 kept while the window starts at
        // 22, a tray resizing it to 24 would seem to change nothing and the paint would be
        // skipped.
        icon.width = icon.height = dock::first_side;
        const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                     XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                     XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
        if (argb_visual) {
            // Values go in the order of the mask's bits, not of the flags as written. Border pixel
            // and colormap are required, as a window whose depth differs from its parent's cannot
            // inherit them.
            const std::uint32_t values[] = {0, 0, events, argb_colormap};
            xcb_create_window(c, 32, icon.window, screen->root, 0, 0, icon.width, icon.height, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, argb_visual,
                              XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
        } else {
            // The tray's own background shows through, and the icon is put over it.
            const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, events};
            xcb_create_window(c, XCB_COPY_FROM_PARENT, icon.window, screen->root, 0, 0, icon.width, icon.height, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                              XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
        }
        icon.gc = xcb_generate_id(c);
        xcb_create_gc(c, icon.gc, icon.window, 0, nullptr);
        // Set before the dock request is sent, so that the tray finds the properties when it looks
        // at the window.
        const std::uint32_t info[] = {0, xembed_mapped};  // XEmbed version 0
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, icon.window, xembed_info, xembed_info, 32, 2, info);
        const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, icon.window, wm_pid, cardinal, 32, 1, &pid);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = tray;
        message.type = opcode;
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = request_dock;
        message.data.data32[2] = icon.window;
        xcb_send_event(c, 0, tray, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    }

    // Harmless on an icon that is not docked. Clearing the ids lets dock make a new window later.
    void undock(Icon& icon) {
        if (icon.window == XCB_NONE) return;
        xcb_free_gc(c, icon.gc);
        // A tray that keeps its icons in its save-set would otherwise leave ours on the root.
        xcb_destroy_window(c, icon.window);
        icon.window = XCB_NONE;
        icon.gc = XCB_NONE;
    }

    // Adds the icon if its number is new. Without a tray, dock does nothing and the pixels wait in
    // the map.
    void show(std::uint64_t number, SharedPixels pixels) {
        auto& icon = icons[number];
        icon.pixels = std::move(pixels);
        // The new image may be shown at the same size as the old one, so the cached scaling has to
        // be marked stale.
        icon.fitted_width = icon.fitted_height = 0;
        if (icon.window == XCB_NONE)
            dock(icon);
        else
            paint(icon);
    }

    void hide(std::uint64_t number) {
        auto found = icons.find(number);
        if (found == icons.end()) return;
        undock(found->second);
        icons.erase(found);
    }

    // Events still queued for a window already destroyed match no icon and give null, so callers
    // must check.
    Icon* icon_of(xcb_window_t window, std::uint64_t* number = nullptr) {
        for (auto& [n, icon] : icons)
            if (icon.window == window) {
                if (number) *number = n;
                return &icon;
            }
        return nullptr;
    }

    void handle(const xcb_generic_event_t& event) {
        // The top bit marks events sent by another client, as a tray's MANAGER announcement is;
        // masking it treats both kinds alike.
        switch (event.response_type & 0x7f) {
            case XCB_EXPOSE: {
                const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
                // A count above zero promises more exposes. Each paint redraws the whole icon, so
                // only the last one is worth acting on.
                if (auto* icon = icon_of(expose.window); icon && expose.count == 0) paint(*icon);
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
                auto* icon = icon_of(configure.window);
                if (!icon || (configure.width == icon->width && configure.height == icon->height)) break;
                icon->width = configure.width;
                icon->height = configure.height;
                paint(*icon);  // a smaller window is not exposed again
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
                // Icon windows report their destruction too, since dock selects the same events on
                // them; only the tray's own end counts here.
                if (destroyed.window == tray) {
                    drop_tray();
                    find_tray();  // a successor may own the selection already
                }
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
                // Other managers announce themselves by the same message, so the selection it
                // names must be this screen's tray.
                if (message.window == screen->root && message.type == manager_atom &&
                    message.data.data32[1] == selection)
                    find_tray();
                break;
            }
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE: {
                const auto& button = reinterpret_cast<const xcb_button_press_event_t&>(event);
                std::uint64_t number = 0;
                auto* icon = icon_of(button.event, &number);
                if (!icon || button.detail < 1 || button.detail > 3) break;  // 4 and up: the wheel
                const bool press = (event.response_type & 0x7f) == XCB_BUTTON_PRESS;
                TrayEvent out;
                out.button = button.detail == 1 ? TrayEvent::Button::left
                             : button.detail == 2 ? TrayEvent::Button::middle
                                                  : TrayEvent::Button::right;
                out.state = press ? TrayEvent::ButtonState::down : TrayEvent::ButtonState::up;
                out.position = Point{button.root_x, button.root_y};
                out.rect = place_of(*icon);
                on_event(number, out, icon->window);
                if (press) {
                    // Unsigned subtraction keeps the interval right when the server's time wraps
                    // past 32 bits.
                    const bool twice = icon->last_button == button.detail &&
                                       button.time - icon->last_press < double_click_ms;
                    // Forgetting the button after a double click stops a third press from pairing
                    // with the second. Left presses at 1000, 1300 and 1500 ms give one double
                    // click, at 1300; the press at 1500 starts a new pair.
                    icon->last_button = twice ? 0 : button.detail;
                    icon->last_press = button.time;
                    if (twice) {
                        out.kind = TrayEvent::Kind::double_click;
                        // Sent in addition to the plain press just reported, with the same button,
                        // position and rect.
                        on_event(number, out, icon->window);
                    }
                }
                break;
            }
            case XCB_ENTER_NOTIFY:
            case XCB_LEAVE_NOTIFY: {
                const auto& crossing = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
                std::uint64_t number = 0;
                auto* icon = icon_of(crossing.event, &number);
                // Inferior means the pointer moved to or from a child of the icon's window, so it
                // never left the icon.
                if (!icon || crossing.detail == XCB_NOTIFY_DETAIL_INFERIOR) break;
                TrayEvent out;
                out.kind = (event.response_type & 0x7f) == XCB_ENTER_NOTIFY ? TrayEvent::Kind::enter
                                                                              : TrayEvent::Kind::leave;
                out.position = Point{crossing.root_x, crossing.root_y};
                out.rect = place_of(*icon);
                on_event(number, out, icon->window);
                break;
            }
            default: break;
        }
    }

    // The window sits inside the tray, so its own origin is asked for in root coordinates. If the
    // request fails, the size is still given and the position keeps its default.
    Area place_of(const Icon& icon) {
        Area area;
        area.size = {icon.width, icon.height};
        auto translated = reply(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, icon.window, screen->root, 0, 0), nullptr));
        if (translated) area.position = {translated->dst_x, translated->dst_y};
        return area;
    }

    // Scales the pixels if the size changed, lays them centred on a canvas and sends it whole.
    // With an ARGB visual the canvas starts transparent; otherwise it starts as a copy of the
    // tray's background.
    void paint(Icon& icon) {
        if (icon.window == XCB_NONE) return;
        const std::uint16_t width = std::min(icon.width, largest_painted);
        const std::uint16_t height = std::min(icon.height, largest_painted);
        if (width == 0 || height == 0) return;
        if (icon.fitted_width != width || icon.fitted_height != height) {
            icon.fitted = icon.pixels ? tray::scaled_to_fill(*icon.pixels, width, height) : Pixels{};
            icon.fitted_width = width;
            icon.fitted_height = height;
        }
        const Pixels& fitted = icon.fitted;
        // Centres an image that fills only one direction: 22 by 11 in a 22 by 22 window gets top =
        // 5. The min keeps the unsigned subtraction from wrapping. The copy below does not clip,
        // so scaled_to_fill must give no more than width by height.
        const std::uint32_t left = (width - std::min<std::uint32_t>(fitted.width, width)) / 2;
        const std::uint32_t top = (height - std::min<std::uint32_t>(fitted.height, height)) / 2;
        std::vector<std::uint32_t> canvas(std::size_t(width) * height, 0);
        std::uint8_t depth = 32;
        if (!argb_visual) {
            depth = screen->root_depth;
            // What the tray shows behind the icon, to put the icon over.
            xcb_clear_area(c, 0, icon.window, 0, 0, width, height);
            auto background = reply(xcb_get_image_reply(
                c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, icon.window, 0, 0, width, height, ~0u), nullptr));
            if (!background) return;  // not viewable yet: it is exposed once it is
            const auto length = static_cast<std::size_t>(xcb_get_image_data_length(background.get()));
            // At 22 by 22 the canvas needs 1936 bytes; a server using 16 bits a pixel sends 968,
            // which read_pixel would overrun.
            if (length < canvas.size() * 4) return;  // not 32 bits a pixel: left as the tray draws it
            const std::uint8_t* data = xcb_get_image_data(background.get());
            for (std::size_t i = 0; i < canvas.size(); ++i) canvas[i] = read_pixel(data + i * 4);
        }
        for (std::uint32_t y = 0; y < fitted.height; ++y)
            for (std::uint32_t x = 0; x < fitted.width; ++x) {
                const std::uint8_t* p = &fitted.rgba[(std::size_t(y) * fitted.width + x) * 4];
                std::uint32_t& out = canvas[std::size_t(top + y) * width + left + x];
                // Straight alpha. With colour 200 and alpha 128, the ARGB branch stores 200 * 128
                // / 255 = 100, never above the alpha itself.
                const std::uint32_t a = p[3];
                if (argb_visual) {
                    // Compositors take premultiplied colour.
                    out = pack(std::uint8_t(a), std::uint8_t(p[0] * a / 255), std::uint8_t(p[1] * a / 255),
                               std::uint8_t(p[2] * a / 255));
                } else {
                    // Blends one channel, the 127 rounding to nearest. Colour 200 at alpha 128
                    // over 100 gives (25600 + 12700 + 127) / 255 = 150; alpha 255 gives the colour
                    // exactly and alpha 0 the background.
                    const auto over = [&](std::uint32_t under, int shift, std::uint8_t colour) {
                        const std::uint32_t u = (under >> shift) & 0xff;
                        return std::uint8_t((colour * a + u * (255 - a) + 127) / 255);
                    };
                    out = pack(0, over(out, 16, p[0]), over(out, 8, p[1]), over(out, 0, p[2]));
                }
            }
        put(icon, canvas, width, height, depth);
    }

    // The inverse of the byte layout in put, so a background pixel read and sent back unblended is
    // unchanged.
    std::uint32_t read_pixel(const std::uint8_t* bytes) const {
        return msb_first ? std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3]
                         : std::uint32_t(bytes[3]) << 24 | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[1]) << 8 | bytes[0];
    }

    // The depth must be the window's own, or the server refuses the image; paint passes 32 or the
    // root's depth to suit.
    void put(const Icon& icon, const std::vector<std::uint32_t>& canvas, std::uint16_t width, std::uint16_t height,
             std::uint8_t depth) {
        std::vector<std::uint8_t> bytes(canvas.size() * 4);
        for (std::size_t i = 0; i < canvas.size(); ++i) {
            const std::uint32_t v = canvas[i];
            const std::uint8_t b[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
            // 0x80643200 goes out as 80 64 32 00 to a server with the most significant byte first,
            // and as 00 32 64 80 otherwise.
            for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = msb_first ? b[k] : b[3 - k];
        }
        // In bands of rows that fit one request.
        const std::size_t most = std::size_t(xcb_get_maximum_request_length(c)) * 4 - 64;
        const std::uint16_t rows = static_cast<std::uint16_t>(std::max<std::size_t>(1, most / (std::size_t(width) * 4)));
        for (std::uint16_t y = 0; y < height; y = static_cast<std::uint16_t>(y + rows)) {
            const std::uint16_t band = std::min<std::uint16_t>(rows, static_cast<std::uint16_t>(height - y));
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, icon.window, icon.gc, width, band, 0,
                          static_cast<std::int16_t>(y), 0, depth, std::uint32_t(width) * band * 4,
                          bytes.data() + std::size_t(y) * width * 4);
        }
    }
};

TrayDock::TrayDock(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The flag is set before the wake, so the woken loop sees it. Joining here, before state_ is
// destroyed, keeps the thread from using a closed connection.
TrayDock::~TrayDock() {
    state_->stop = true;
    state_->wake();
    state_->thread.join();
}

Result<std::unique_ptr<TrayDock>> TrayDock::start(EventSink on_event) {
    auto state = std::make_unique<State>();
    state->on_event = std::move(on_event);
    int screen_number = 0;
    state->c = xcb_connect(nullptr, &screen_number);
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the state's destructor still disconnects it.
    if (xcb_connection_has_error(state->c)) return fail("cannot connect to the X display (DISPLAY, XAUTHORITY)");
    const xcb_setup_t* setup = xcb_get_setup(state->c);
    auto screens = xcb_setup_roots_iterator(setup);
    // Stops early if DISPLAY names a screen beyond the last; rem is then 0 and the start fails.
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return fail("the X display has no screen " + std::to_string(screen_number));
    state->screen = screens.data;
    state->msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    state->screen_number = screen_number;
    // Non-blocking, so neither a wake nor the thread's read can hang on the counter.
    state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wake_fd < 0) return fail("cannot make the tray's wake-up descriptor");
    // The state lives on the heap, so this pointer stays valid when its ownership moves to the
    // TrayDock below.
    auto* raw = state.get();
    state->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<TrayDock>(new TrayDock(std::move(state)));
}

void TrayDock::show(std::uint64_t icon, SharedPixels pixels) {
    {
        // The command is queued before the wake, so the thread finds it when it comes round.
        // Commands run in the order queued: a show followed by a hide leaves no icon.
        std::lock_guard lock(state_->mutex);
        state_->commands.push_back({icon, true, std::move(pixels)});
    }
    state_->wake();
}

void TrayDock::hide(std::uint64_t icon) {
    {
        std::lock_guard lock(state_->mutex);
        state_->commands.push_back({icon, false, nullptr});
    }
    state_->wake();
}

}  // namespace casement::x11

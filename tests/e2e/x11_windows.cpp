/*
 * Finds, inspects and steers the windows of an X display as an outside client, through Xlib.
 * XDisplay::open() installs error handlers for the whole process and makes the Connection that the
 * other methods work on; once the server is gone, its broken flag turns queries such as property()
 * into empty answers. Root window facts like the active window and the stacking order are read
 * through property(). Methods that act on a window end in XSync, so the server has the request on
 * return, though the window manager or the program may respond later.
 */
#include "x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdlib>
#include <string_view>

namespace quorvanta::testing {

// Sits behind a pointer, so const methods of XDisplay can still count events in it and mark it
// broken.
struct XDisplay::Connection {
    Display* display = nullptr;
    // Set by mark_broken() and not cleared again: a lost connection stays lost.
    bool broken = false;
    // PropertyNotify events seen so far, by window and property; property_changes() fills it.
    std::map<std::pair<Window, Atom>, int> changes;
    ~Connection() {
        // XCloseDisplay still talks to the server, so it is left out once the connection is
        // broken. The pointer is null when open() could not connect.
        if (display && !broken) XCloseDisplay(display);
    }
};

namespace {

// Windows may vanish while the tree is walked; Xlib's default handler would
// end the test process on the resulting BadWindow.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The display goes away with the program under test; Xlib would then end the
// test process. Marking the connection broken lets the test report instead.
int quiet_io_error(Display*) { return 0; }
// Runs after quiet_io_error() and returns instead of exiting, so the Xlib call that failed comes
// back to its caller.
void mark_broken(Display*, void* connection) { static_cast<XDisplay::Connection*>(connection)->broken = true; }

// The process a window claims as its owner; nullopt when the property is absent or malformed.
std::optional<pid_t> window_pid(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::optional<pid_t> pid;
    // Asks for a single 32-bit item. Xlib stores such items as longs, hence the cast to unsigned
    // long, and type, format and count are checked before the data is read as one.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &remaining, &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

bool has_chromium_class(Display* display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return false;
    // The view points into memory that Xlib allocated, so the comparison has to come before the
    // XFree calls. A missing class becomes "", which matches neither prefix.
    std::string_view name = hint.res_class ? hint.res_class : "";
    // "Chromium", or "Chromium-browser" for its app-mode windows.
    bool chromium = name.starts_with("Chromium") || name.starts_with("chromium");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return chromium;
}

// True if the window lists WM_DELETE_WINDOW among its protocols, that is, if it can be asked to
// close; a window without the list gives false.
bool accepts_delete(Display* display, Window window) {
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
    const Atom wanted = XInternAtom(display, "WM_DELETE_WINDOW", False);
    bool found = std::find(protocols, protocols + count, wanted) != protocols + count;
    XFree(protocols);
    return found;
}

// IsViewable needs every ancestor mapped too, so a window in an unmapped frame fails.
// Override-redirect windows, such as menus and tooltips, are left out. The depth in the tree is
// not checked, which lets find_in_tree() accept clients inside frames.
bool is_mapped_top_level(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    return attributes.map_state == IsViewable && !attributes.override_redirect;
}

// A process id, where there is one, decides alone: with pids {40, 41}, a window of process 50 is
// refused even if its class is Chromium. The class counts only for windows without an id.
bool belongs_to(Display* display, Window window, const std::vector<pid_t>& pids) {
    if (auto pid = window_pid(display, window)) return std::find(pids.begin(), pids.end(), *pid) != pids.end();
    return has_chromium_class(display, window);
}

// Depth-first search that stops at the first match. A window that vanished meanwhile yields
// nullopt for its own subtree, and the search goes on with its siblings.
std::optional<Window> find_in_tree(Display* display, Window parent, const std::vector<pid_t>& pids) {
    Window root = 0, grandparent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &grandparent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Window w = children[i];
        if (is_mapped_top_level(display, w) && accepts_delete(display, w) && belongs_to(display, w, pids))
            found = w;
        else
            found = find_in_tree(display, w, pids);  // under a window manager, clients sit in frames
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

std::optional<XDisplay> XDisplay::open(const std::string& display, const std::string& xauthority) {
    // Both handlers apply to the whole process and are in place before the first connection is
    // tried.
    XSetErrorHandler(ignore_x_error);
    XSetIOErrorHandler(quiet_io_error);
    // Xlib reads the cookie file's name from the environment only.
    ::setenv("XAUTHORITY", xauthority.c_str(), 1);
    auto connection = std::make_shared<Connection>();
    // Must follow the setenv above. The variable stays set afterwards, so a later open() with
    // another cookie file replaces it for the whole process.
    connection->display = XOpenDisplay(display.c_str());
    if (!connection->display) return std::nullopt;
    // This handler belongs to one display, so it can be set only after connecting. The raw pointer
    // stays valid because the Connection owns the display.
    XSetIOErrorExitHandler(connection->display, mark_broken, connection.get());
    return XDisplay(std::move(connection));
}

// nullopt means either that no window matches or that the display is gone.
std::optional<unsigned long> XDisplay::closable_window(const std::vector<pid_t>& pids) const {
    if (connection_->broken) return std::nullopt;
    Display* display = connection_->display;
    auto found = find_in_tree(display, DefaultRootWindow(display), pids);
    if (!found) return std::nullopt;
    return static_cast<unsigned long>(*found);
}

// Reads WM_NAME, not _NET_WM_NAME, and returns its bytes in whatever encoding the property has,
// without conversion.
std::optional<std::string> XDisplay::window_name(unsigned long window) const {
    if (connection_->broken) return std::nullopt;
    XTextProperty name{};
    if (!XGetWMName(connection_->display, window, &name)) return std::nullopt;
    std::optional<std::string> text;
    if (name.value) {
        text.emplace(reinterpret_cast<const char*>(name.value), name.nitems);
        XFree(name.value);
    }
    return text;
}

// WM_CLASS holds an instance name and a class; for "chromium", "Chromium" this returns the second.
// It is copied before Xlib's memory is freed.
std::optional<std::string> XDisplay::window_class(unsigned long window) const {
    if (connection_->broken) return std::nullopt;
    XClassHint hint{};
    if (!XGetClassHint(connection_->display, window, &hint)) return std::nullopt;
    std::optional<std::string> name;
    if (hint.res_class) name = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}

// The size of the window itself, without its X border or the window manager's frame.
std::optional<std::pair<unsigned, unsigned>> XDisplay::client_size(unsigned long window) const {
    if (connection_->broken) return std::nullopt;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(connection_->display, window, &root, &x, &y, &width, &height, &border, &depth))
        return std::nullopt;
    return std::pair{width, height};
}

// The server does the sum, so frame offsets are included: if the window's inside starts at 100,50
// on the screen, the point 10,20 gives 110,70.
std::optional<std::pair<int, int>> XDisplay::to_screen(unsigned long window, int x, int y) const {
    if (connection_->broken) return std::nullopt;
    int screen_x = 0, screen_y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(connection_->display, window, DefaultRootWindow(connection_->display), x, y, &screen_x,
                               &screen_y, &child))
        return std::nullopt;
    return std::pair{screen_x, screen_y};
}

// Asks politely, as a window manager does for its close button; the program may still show a
// question or stay open. True means the message was sent, not that the window closed or even
// existed, since a BadWindow error is ignored.
bool XDisplay::request_close(unsigned long window) const {
    if (connection_->broken) return false;
    Display* display = connection_->display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XSync(display, False);
    // broken is read again because the connection may have been lost during the XSync.
    return sent && !connection_->broken;
}

// Reads a property of any type. Items of format 32 land in longs and bytes of format 8 in text;
// for format 16 only type and format are filled.
std::optional<XDisplay::Property> XDisplay::property(unsigned long window, const std::string& name) const {
    if (connection_->broken) return std::nullopt;
    Display* display = connection_->display;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units: 1 << 22 of them are 16 MiB, and anything beyond is cut off.
    // A property that does not exist still returns Success, but with type None.
    if (XGetWindowProperty(display, window, XInternAtom(display, name.c_str(), False), 0, 1 << 22, False,
                           AnyPropertyType, &type, &format, &count, &remaining, &data) != Success ||
        type == None) {
        if (data) XFree(data);
        return std::nullopt;
    }
    Property p;
    char* type_name = XGetAtomName(display, type);
    p.type = type_name ? type_name : "";
    if (type_name) XFree(type_name);
    p.format = format;
    // Xlib hands 32-bit items over as longs, sign-extended.
    if (format == 32)
        for (unsigned long i = 0; i < count; ++i) p.longs.push_back(reinterpret_cast<unsigned long*>(data)[i] & 0xFFFFFFFFul);
    if (format == 8) p.text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return p;
}

// Empty when the property is absent. Atoms the server cannot name are skipped, so the result can
// be shorter than the property.
std::vector<std::string> XDisplay::atom_names(unsigned long window, const std::string& name) const {
    std::vector<std::string> names;
    auto p = property(window, name);
    if (!p) return names;
    for (auto atom : p->longs) {
        char* text = XGetAtomName(connection_->display, atom);
        if (text) {
            names.emplace_back(text);
            XFree(text);
        }
    }
    return names;
}

// The window manager writes 0 here when no window is active, which counts as none.
std::optional<unsigned long> XDisplay::active_window() const {
    auto p = property(DefaultRootWindow(connection_->display), "_NET_ACTIVE_WINDOW");
    if (!p || p->longs.size() != 1 || p->longs[0] == 0) return std::nullopt;
    return p->longs[0];
}

// A window manager that follows EWMH puts the id of a window of its own into this root property.
bool XDisplay::window_manager_running() const {
    auto p = property(DefaultRootWindow(connection_->display), "_NET_SUPPORTING_WM_CHECK");
    return p && p->longs.size() == 1 && p->longs[0] != 0;
}

// Unlike closable_window(), this also returns unmapped windows, such as minimized ones, and it
// requires a process id: the class is no substitute.
std::vector<unsigned long> XDisplay::client_windows(const std::vector<pid_t>& pids) const {
    std::vector<unsigned long> found;
    if (connection_->broken) return found;
    Display* display = connection_->display;
    // Windows still to be looked into. A match is not added, so windows inside a found client are
    // not reported.
    std::vector<Window> pending{DefaultRootWindow(display)};
    while (!pending.empty()) {
        Window parent = pending.back();
        pending.pop_back();
        Window root = 0, grandparent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // The window may have gone since it was queued; only its own subtree is lost.
        if (!XQueryTree(display, parent, &root, &grandparent, &children, &count)) continue;
        for (unsigned int i = 0; i < count; ++i) {
            auto pid = window_pid(display, children[i]);
            XWindowAttributes attributes{};
            // The engine's group leader is an InputOnly window that also takes part in the close protocol.
            if (pid && std::find(pids.begin(), pids.end(), *pid) != pids.end() && accepts_delete(display, children[i]) &&
                XGetWindowAttributes(display, children[i], &attributes) && attributes.c_class == InputOutput)
                found.push_back(children[i]);
            else
                pending.push_back(children[i]);
        }
        if (children) XFree(children);
    }
    // Sorting by id makes the result independent of the stacking order, so two calls can be
    // compared.
    std::sort(found.begin(), found.end());
    return found;
}

bool XDisplay::menu_shown() const { return shown_menu().has_value(); }

// Looking at the root's children is enough, because window managers put no frame around
// override-redirect windows. For the same reason x and y are already screen coordinates.
std::optional<XDisplay::Rect> XDisplay::shown_menu() const {
    if (connection_->broken) return std::nullopt;
    Display* display = connection_->display;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Rect> shown;
    for (unsigned int i = 0; i < count && !shown; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || !attributes.override_redirect ||
            attributes.map_state != IsViewable)
            continue;
        // A window may list several types in order of preference; one menu type among them is
        // enough.
        for (const auto& type : atom_names(children[i], "_NET_WM_WINDOW_TYPE"))
            if (type == "_NET_WM_WINDOW_TYPE_POPUP_MENU" || type == "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU" ||
                type == "_NET_WM_WINDOW_TYPE_MENU")
                shown = Rect{attributes.x, attributes.y, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height)};
    }
    if (children) XFree(children);
    return shown;
}

std::optional<XDisplay::Image> XDisplay::screen_image() const {
    if (connection_->broken) return std::nullopt;
    Display* display = connection_->display;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, DefaultRootWindow(display), &attributes)) return std::nullopt;
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Image out{static_cast<unsigned>(image->width), static_cast<unsigned>(image->height), {}};
    // Starting from size_t keeps the product out of unsigned arithmetic; 1600x1000 needs 6400000
    // bytes.
    out.rgba.reserve(std::size_t{4} * out.width * out.height);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The shifts expect masks of 0xFF0000, 0xFF00 and 0xFF, as on a usual 24-bit screen:
            // pixel 0x336699 becomes 0x33, 0x66, 0x99, and alpha is always 255.
            out.rgba.insert(out.rgba.end(), {static_cast<std::uint8_t>((pixel & image->red_mask) >> 16),
                                             static_cast<std::uint8_t>((pixel & image->green_mask) >> 8),
                                             static_cast<std::uint8_t>(pixel & image->blue_mask), 255});
        }
    XDestroyImage(image);
    return out;
}

// A plain window of the test's own. It has neither a process id nor WM_DELETE_WINDOW, so
// closable_window() and client_windows() pass it over. The server removes it when this connection
// closes.
unsigned long XDisplay::make_window(const std::string& title) const {
    Display* display = connection_->display;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, 0xffffff);
    XStoreName(display, window, title.c_str());
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

// Makes a window that claims to belong to process pid. With that id and WM_DELETE_WINDOW set,
// client_windows() counts it among that process's windows.
unsigned long XDisplay::make_dialog_of(pid_t pid, const std::string& title) const {
    Display* display = connection_->display;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 120, 0, 0, 0xffffff);
    XStoreName(display, window, title.c_str());
    // Xlib reads format 32 data as longs, so the narrower pid_t is widened first; passing its
    // address directly would read past it.
    const long owner_pid = pid;
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&owner_pid), 1);
    const long type = static_cast<long>(XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False));
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    Atom close = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &close, 1);
    // Mapped last, because the window manager looks at the type and protocols when the window asks
    // to be mapped.
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

// Managed windows from bottom to top, so the last one is uppermost; empty if the property is
// absent.
std::vector<unsigned long> XDisplay::stacking() const {
    auto stack = property(DefaultRootWindow(connection_->display), "_NET_CLIENT_LIST_STACKING");
    return stack ? stack->longs : std::vector<unsigned long>{};
}

namespace {
// The message names the window but goes to the root, with the two substructure masks, because that
// is where a window manager listens for requests.
void send_to_window_manager(Display* display, Window window, const char* type, std::array<long, 5> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}
}  // namespace

// Action 0 removes, 1 adds and 2 toggles. One message carries two states at most, such as
// maximized vertically and horizontally; a missing one is sent as 0 and a third is ignored. The 2
// after them marks the request as a pager's.
void XDisplay::change_state(unsigned long window, long action, const std::vector<std::string>& states) const {
    Display* display = connection_->display;
    auto atom = [&](std::size_t i) {
        return i < states.size() ? static_cast<long>(XInternAtom(display, states[i].c_str(), False)) : 0L;
    };
    send_to_window_manager(display, window, "_NET_WM_STATE", {action, atom(0), atom(1), 2, 0});
}

void XDisplay::minimize(unsigned long window) const {
    send_to_window_manager(connection_->display, window, "WM_CHANGE_STATE", {IconicState, 0, 0, 0, 0});
}

// The flags come to 10 + 0xF00 + 0x2000 = 0x2F0A: the gravity in the low byte, one bit for each of
// the four values given, and the source from bit 12 up.
void XDisplay::move_resize(unsigned long window, int x, int y, unsigned width, unsigned height) const {
    // Gravity static: the position is the client area's; x, y, width, height given; from a pager.
    const long flags = 10 | (0xF << 8) | (2 << 12);
    send_to_window_manager(connection_->display, window, "_NET_MOVERESIZE_WINDOW",
                           {flags, x, y, static_cast<long>(width), static_cast<long>(height)});
}

unsigned long XDisplay::root() const { return DefaultRootWindow(connection_->display); }

void XDisplay::warp_pointer(int x, int y) const {
    Display* display = connection_->display;
    // No source window means the move is unconditional, and the root as destination makes x and y
    // screen coordinates.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
}

// Asks the window manager instead of setting the focus directly, so active_window() may still give
// the old window right after this returns.
void XDisplay::activate(unsigned long window) const {
    Display* display = connection_->display;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: the user's own choice
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

// Call this before the change to be observed, as earlier ones are not counted. The XSync makes
// sure the server has the selection on return.
void XDisplay::watch_properties(unsigned long window) const {
    XSelectInput(connection_->display, window, PropertyChangeMask);
    XSync(connection_->display, False);
}

// Returns the total since watching began, not since the last call: after two changes it gives 2,
// after one more 3. Setting a property to the value it already has counts as well.
int XDisplay::property_changes(unsigned long window, const std::string& name) const {
    Display* display = connection_->display;
    // XPending guards XNextEvent, which would block on an empty queue. Events for other windows
    // and properties are counted too, so asking about one does not lose the rest.
    while (!connection_->broken && XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == PropertyNotify) ++connection_->changes[{event.xproperty.window, event.xproperty.atom}];
    }
    return connection_->changes[{window, XInternAtom(display, name.c_str(), False)}];
}

}  // namespace quorvanta::testing

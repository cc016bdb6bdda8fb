/*
 * Acts as the embedding side of the X11 system tray protocol, and reads pixels and a window's
 * depth back from the screen over short-lived connections. start() does all its X setup on the
 * calling thread, then hands the connection to a thread in run(), which is its sole user until the
 * destructor joins it. That thread passes events to handle() and docks icons, while callers get
 * copies of the results under the mutex. Connecting swaps XAUTHORITY for the whole process, so no
 * other thread may touch the environment meanwhile.
 */
#include "support/system_tray.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace quorvanta::testing {

struct StandInSystemTray::State {
    Options options;
    Display* display = nullptr;
    Window tray = 0;
    Atom selection = 0, manager = 0, opcode = 0, xembed_info = 0, xembed = 0;
    int wake = -1;
    std::atomic<bool> stop{false};
    // Guards docked and requests, which callers read while the thread changes them; what start()
    // fills in stays unchanged once the thread runs.
    mutable std::mutex mutex;
    std::vector<Docked> docked;
    int requests = 0;
    std::thread thread;

    ~State() {
        if (wake >= 0) ::close(wake);
        if (display) XCloseDisplay(display);
    }

    void run() {
        while (!stop) {
            // Drained before polling: Xlib may already hold events in its own queue, for which the
            // socket would not become readable again.
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                handle(event);
            }
            XFlush(display);
            pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
            // A poll cut short by a signal just leads back to the check of stop. The eventfd is
            // not read, as its first wake-up is also its last.
            if (::poll(fds, 2, -1) < 0) continue;
        }
        // Gone as a tray goes: the selection with the window.
        XDestroyWindow(display, tray);
        // Waits until the server has destroyed the window, so the selection is free once the
        // destructor's join returns.
        XSync(display, False);
    }

    void handle(const XEvent& event) {
        // data.l[1] is the opcode, with 0 for a dock request, and data.l[2] the icon's window;
        // other opcodes are ignored.
        if (event.type == ClientMessage && event.xclient.message_type == opcode && event.xclient.data.l[1] == 0) {
            dock(static_cast<Window>(event.xclient.data.l[2]));
        } else if (event.type == DestroyNotify) {
            // An icon in the tray is reported twice, through its own event mask and the tray's;
            // the second pass simply finds nothing to erase.
            std::lock_guard lock(mutex);
            std::erase_if(docked, [&](const Docked& d) { return d.window == event.xdestroywindow.window; });
        } else if (event.type == MapNotify || event.type == UnmapNotify) {
            const Window window = event.type == MapNotify ? event.xmap.window : event.xunmap.window;
            std::lock_guard lock(mutex);
            for (auto& d : docked)
                if (d.window == window) d.mapped = event.type == MapNotify;
        }
    }

    void dock(Window icon) {
        {
            std::lock_guard lock(mutex);
            ++requests;
        }
        XSelectInput(display, icon, StructureNotifyMask);
        int index = 0;
        {
            std::lock_guard lock(mutex);
            index = static_cast<int>(docked.size());
        }
        const int side = options.icon_side;
        XReparentWindow(display, icon, tray, index * side, 0);
        XResizeWindow(display, icon, side, side);
        // Mapped when its _XEMBED_INFO says so (XEMBED_MAPPED).
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool map = false;
        // The property is two 32-bit items, version and flags, which Xlib hands over as an array
        // of longs, so [1] is the flags: 1 maps the icon, 0 leaves it unmapped. A missing property
        // leaves it unmapped too.
        if (XGetWindowProperty(display, icon, xembed_info, 0, 2, False, xembed_info, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 32 && count == 2)
            map = (reinterpret_cast<unsigned long*>(data)[1] & 1) != 0;
        if (data) XFree(data);
        // XEMBED_EMBEDDED_NOTIFY, as the embedder says it took the window.
        XEvent notify{};
        notify.xclient.type = ClientMessage;
        notify.xclient.window = icon;
        notify.xclient.message_type = xembed;
        notify.xclient.format = 32;
        notify.xclient.data.l[0] = CurrentTime;
        notify.xclient.data.l[1] = 0;
        notify.xclient.data.l[3] = static_cast<long>(tray);
        XSendEvent(display, icon, False, NoEventMask, &notify);
        if (map) XMapWindow(display, icon);
        XSync(display, False);
        std::lock_guard lock(mutex);
        // A screen position, so the tray's origin is added: with the defaults, index 2 gives x =
        // 40 + 2 * 32 = 104. mapped starts false and turns true when handle() later reads the
        // MapNotify, which finds this entry because both run on one thread.
        docked.push_back({icon, options.x + index * side, options.y, false});
    }
};

StandInSystemTray::StandInSystemTray(std::unique_ptr<State> state) : state_(std::move(state)) {}

// stop goes first, so that the thread woken by the write sees it. The join must come before State
// is freed, as run() works on it through a raw pointer.
StandInSystemTray::~StandInSystemTray() {
    state_->stop = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(state_->wake, &one, sizeof one);
    state_->thread.join();
}

std::expected<std::unique_ptr<StandInSystemTray>, std::string> StandInSystemTray::start(const std::string& display,
                                                                                        const std::string& xauthority,
                                                                                        Options options) {
    auto state = std::make_unique<State>();
    state->options = options;
    // Xlib reads the cookie file's name from the environment only: set for this connect alone.
    const char* before = std::getenv("XAUTHORITY");
    // A copy, as setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("XAUTHORITY", xauthority.c_str(), 1);
    state->display = XOpenDisplay(display.c_str());
    if (saved)
        ::setenv("XAUTHORITY", saved->c_str(), 1);
    else
        ::unsetenv("XAUTHORITY");
    if (!state->display) return std::unexpected("cannot open the display " + display);
    Display* d = state->display;
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    state->selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    state->manager = XInternAtom(d, "MANAGER", False);
    state->opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    state->xembed_info = XInternAtom(d, "_XEMBED_INFO", False);
    state->xembed = XInternAtom(d, "_XEMBED", False);

    // Out of the window manager's hands: the tray stays where the test put it.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = options.background;
    attributes.event_mask = SubstructureNotifyMask;
    // Room for eight icons, 256 by 32 at the default size; one placed further right would be
    // clipped.
    state->tray = XCreateWindow(d, root, options.x, options.y, static_cast<unsigned>(options.icon_side * 8),
                                static_cast<unsigned>(options.icon_side), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    // Published before the selection is taken, so a client that finds the tray finds the visual
    // with it.
    if (options.argb) {
        XVisualInfo info{};
        if (!XMatchVisualInfo(d, screen, 32, TrueColor, &info)) return std::unexpected("the display has no 32-bit visual");
        const unsigned long visual = info.visualid;
        XChangeProperty(d, state->tray, XInternAtom(d, "_NET_SYSTEM_TRAY_VISUAL", False), XA_VISUALID, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&visual), 1);
    }
    XMapRaised(d, state->tray);
    XSetSelectionOwner(d, state->selection, state->tray, CurrentTime);
    // Taking a selection reports no failure, so the owner is read back.
    if (XGetSelectionOwner(d, state->selection) != state->tray) return std::unexpected("another tray holds the selection");
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = root;
    announce.xclient.message_type = state->manager;
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = CurrentTime;
    announce.xclient.data.l[1] = static_cast<long>(state->selection);
    announce.xclient.data.l[2] = static_cast<long>(state->tray);
    XSendEvent(d, root, False, StructureNotifyMask, &announce);
    XSync(d, False);
    state->wake = ::eventfd(0, EFD_CLOEXEC);
    if (state->wake < 0) return std::unexpected("no eventfd");
    auto* raw = state.get();
    // The connection is the thread's from here on. raw stays valid when state is moved, since the
    // State itself does not move.
    state->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<StandInSystemTray>(new StandInSystemTray(std::move(state)));
}

std::vector<StandInSystemTray::Docked> StandInSystemTray::docked() const {
    std::lock_guard lock(state_->mutex);
    return state_->docked;
}

int StandInSystemTray::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

}  // namespace quorvanta::testing

namespace quorvanta::testing {

namespace {

// The caller closes the connection. Null when the connect failed, with XAUTHORITY restored either
// way.
Display* open_display(const std::string& display, const std::string& xauthority) {
    const char* before = std::getenv("XAUTHORITY");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("XAUTHORITY", xauthority.c_str(), 1);
    Display* d = XOpenDisplay(display.c_str());
    if (saved)
        ::setenv("XAUTHORITY", saved->c_str(), 1);
    else
        ::unsetenv("XAUTHORITY");
    return d;
}

}  // namespace

// The rectangle must lie on the screen: otherwise the server answers BadMatch, which Xlib's
// default handler turns into the end of the process.
std::optional<std::vector<unsigned long>> screen_pixels(const std::string& display, const std::string& xauthority,
                                                        int x, int y, int width, int height) {
    Display* d = open_display(display, xauthority);
    if (!d) return std::nullopt;
    std::optional<std::vector<unsigned long>> out;
    if (XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap)) {
        out.emplace();
        // Pixel (column, row) lands at row * width + column; the mask drops any byte above the
        // colour, so 0xff3366cc becomes 0x3366cc.
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) out->push_back(XGetPixel(image, column, row) & 0xffffff);
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return out;
}

std::optional<int> window_depth(const std::string& display, const std::string& xauthority, unsigned long window) {
    Display* d = open_display(display, xauthority);
    if (!d) return std::nullopt;
    XWindowAttributes attributes{};
    std::optional<int> depth;
    if (XGetWindowAttributes(d, window, &attributes)) depth = attributes.depth;
    XCloseDisplay(d);
    return depth;
}

}  // namespace quorvanta::testing

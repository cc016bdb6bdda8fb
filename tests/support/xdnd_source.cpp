#include "support/xdnd_source.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace quorvanta::testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// For the whole drag: two shared cores and an engine that answers from its
// renderer can take seconds per reply.
constexpr auto drag_budget = 30s;
constexpr long our_version = 5;
// Moves towards the point from up and left, the last one on it.
constexpr int moves = 4;

std::string point(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// RFC 8089 file URIs: every byte but the unreserved ones and '/' percent-encoded.
std::string file_uri(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

std::expected<std::string, std::string> uri_list(const std::vector<std::string>& paths) {
    if (paths.empty()) return std::unexpected("no paths to drag");
    std::string list;
    for (const auto& path : paths) {
        if (!path.starts_with('/')) return std::unexpected("not an absolute path: " + path);
        list += file_uri(path) + "\r\n";
    }
    return list;
}

// Windows may vanish mid-drag; Xlib's default handler would end the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

class ErrorHandlerScope {
public:
    ErrorHandlerScope() : previous_(XSetErrorHandler(ignore_x_error)) {}
    ~ErrorHandlerScope() { XSetErrorHandler(previous_); }
    ErrorHandlerScope(const ErrorHandlerScope&) = delete;
    ErrorHandlerScope& operator=(const ErrorHandlerScope&) = delete;

private:
    XErrorHandler previous_;
};

// One connection of the drag's own; a lost server marks it broken rather
// than ending the process, and a broken one is not closed.
struct Connection {
    Display* display = nullptr;
    bool broken = false;
    ~Connection() {
        if (display && !broken) XCloseDisplay(display);
    }
};

void mark_broken(Display*, void* connection) { static_cast<Connection*>(connection)->broken = true; }

std::expected<std::unique_ptr<Connection>, std::string> connect(const std::string& name,
                                                                const std::string& xauthority) {
    // Xlib reads the cookie file's name from the environment only: set for this connect alone.
    const char* before = std::getenv("XAUTHORITY");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("XAUTHORITY", xauthority.c_str(), 1);
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(name.c_str());
    if (saved)
        ::setenv("XAUTHORITY", saved->c_str(), 1);
    else
        ::unsetenv("XAUTHORITY");
    if (!connection->display) return std::unexpected("cannot open display " + name);
    XSetIOErrorExitHandler(connection->display, mark_broken, connection.get());
    return connection;
}

class Drag {
public:
    Drag(std::unique_ptr<Connection> connection, std::string data)
        : connection_(std::move(connection)), display_(connection_->display), data_(std::move(data)),
          root_(DefaultRootWindow(display_)), end_(Clock::now() + drag_budget) {
        source_ = XCreateWindow(display_, root_, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0,
                                nullptr);
        XSelectInput(display_, source_, PropertyChangeMask);
    }
    ~Drag() {
        if (entered_ && !dropped_) leave();
        if (!connection_->broken) XDestroyWindow(display_, source_);
    }
    Drag(const Drag&) = delete;
    Drag& operator=(const Drag&) = delete;

    // Takes the selection, finds the target at (x, y), enters it and moves to (x, y).
    std::string over(int x, int y) {
        if (auto failed = own_selection(); !failed.empty()) return failed;
        auto found = aware_window_at(x, y);
        if (!found) return found.error();
        target_ = found->first;
        version_ = std::min(found->second, our_version);
        send(atom("XdndEnter"), {static_cast<long>(source_), version_ << 24, static_cast<long>(atom("text/uri-list")),
                                 0, 0});
        entered_ = true;
        int left = 0, top = 0;
        Window child = None;
        XTranslateCoordinates(display_, target_, root_, 0, 0, &left, &top, &child);
        for (int step = moves - 1; step >= 0; --step) {
            // Inside the target all along, so that it stays the window under the pointer.
            const int px = std::max(x - 5 * step, left), py = std::max(y - 3 * step, top);
            XWarpPointer(display_, None, root_, 0, 0, 0, 0, px, py);
            send(atom("XdndPosition"), {static_cast<long>(source_), 0, (static_cast<long>(px) << 16) | py,
                                        static_cast<long>(time_), static_cast<long>(atom("XdndActionCopy"))});
            auto status = reply(atom("XdndStatus"));
            if (!status) return "no XdndStatus for XdndPosition at " + point(px, py);
            accepted_ = (status->data.l[1] & 1) != 0;
        }
        // A target may first refuse while it reads the data; a user holding the
        // files over it keeps moving, so it hears the position again.
        while (!accepted_ && Clock::now() < end_) {
            send(atom("XdndPosition"), {static_cast<long>(source_), 0, (static_cast<long>(x) << 16) | y,
                                        static_cast<long>(time_), static_cast<long>(atom("XdndActionCopy"))});
            auto status = reply(atom("XdndStatus"));
            if (!status) return "no XdndStatus for XdndPosition at " + point(x, y);
            accepted_ = (status->data.l[1] & 1) != 0;
        }
        return {};
    }

    std::string drop() {
        if (!accepted_) return "the target refused the drop at its last XdndStatus";
        send(atom("XdndDrop"), {static_cast<long>(source_), 0, static_cast<long>(time_), 0, 0});
        dropped_ = true;
        auto finished = reply(atom("XdndFinished"));
        if (!finished) return "no XdndFinished after XdndDrop";
        // Before version 5 a finish does not say whether the drop was taken.
        if (version_ >= 5 && (finished->data.l[1] & 1) == 0) return "the target finished without taking the drop";
        return {};
    }

    std::string leave() {
        send(atom("XdndLeave"), {static_cast<long>(source_), 0, 0, 0, 0});
        entered_ = false;
        XSync(display_, False);
        return connection_->broken ? "the display went away" : "";
    }

private:
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

    // A server time for the selection and the messages, from a property change of our own.
    std::string own_selection() {
        XChangeProperty(display_, source_, atom("QUORVANTA_XDND_TIME"), XA_STRING, 8, PropModeAppend, nullptr, 0);
        auto changed = next_event([&](const XEvent& event) {
            return event.type == PropertyNotify && event.xproperty.window == source_;
        });
        if (!changed) return "no server time from a property change";
        time_ = changed->xproperty.time;
        XSetSelectionOwner(display_, atom("XdndSelection"), source_, time_);
        if (XGetSelectionOwner(display_, atom("XdndSelection")) != source_) return "cannot own XdndSelection";
        return {};
    }

    std::optional<long> aware_version(Window window) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::optional<long> version;
        if (XGetWindowProperty(display_, window, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count,
                               &remaining, &data) == Success &&
            data && type == XA_ATOM && format == 32 && count == 1)
            version = *reinterpret_cast<long*>(data);
        if (data) XFree(data);
        return version;
    }

    // The top-level under the point, or the first window below it there that
    // takes drops: a window manager's frame holds the client that does.
    std::expected<std::pair<Window, long>, std::string> aware_window_at(int x, int y) const {
        int wx = 0, wy = 0;
        Window window = None;
        XTranslateCoordinates(display_, root_, root_, x, y, &wx, &wy, &window);
        if (window == None) return std::unexpected("no window at " + point(x, y));
        while (window != None) {
            if (auto version = aware_version(window)) return std::pair{window, *version};
            Window child = None;
            if (!XTranslateCoordinates(display_, root_, window, x, y, &wx, &wy, &child)) break;
            window = child;
        }
        return std::unexpected("no window at " + point(x, y) + " takes drops (XdndAware)");
    }

    void send(Atom type, std::array<long, 5> data) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display_;
        event.xclient.window = target_;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        std::copy(data.begin(), data.end(), event.xclient.data.l);
        XSendEvent(display_, target_, False, NoEventMask, &event);
        XFlush(display_);
    }

    std::optional<XClientMessageEvent> reply(Atom type) {
        auto event = next_event([&](const XEvent& e) {
            return e.type == ClientMessage && e.xclient.message_type == type &&
                   static_cast<Window>(e.xclient.data.l[0]) == target_;
        });
        if (!event) return std::nullopt;
        return event->xclient;
    }

    // The next event that `wanted` takes, within the drag's time; the
    // target's requests for the data are answered meanwhile, as they may come
    // at any point of the drag.
    std::optional<XEvent> next_event(const std::function<bool(const XEvent&)>& wanted) {
        for (;;) {
            while (!connection_->broken && XPending(display_) > 0) {
                XEvent event{};
                XNextEvent(display_, &event);
                if (event.type == SelectionRequest) answer(event.xselectionrequest);
                else if (wanted(event)) return event;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now());
            if (connection_->broken || left <= 0ms) return std::nullopt;
            pollfd readable{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(left.count()));
        }
    }

    void answer(const XSelectionRequestEvent& request) {
        XEvent notify{};
        notify.xselection.type = SelectionNotify;
        notify.xselection.display = display_;
        notify.xselection.requestor = request.requestor;
        notify.xselection.selection = request.selection;
        notify.xselection.target = request.target;
        notify.xselection.time = request.time;
        notify.xselection.property = None;  // refused unless filled below
        // Old clients name no property: the target's name stands for it.
        const Atom property = request.property == None ? request.target : request.property;
        if (request.selection == atom("XdndSelection") && request.target == atom("text/uri-list")) {
            XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data_.data()), static_cast<int>(data_.size()));
            notify.xselection.property = property;
        } else if (request.selection == atom("XdndSelection") && request.target == atom("TARGETS")) {
            const Atom targets[] = {atom("TARGETS"), atom("text/uri-list")};
            XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets), 2);
            notify.xselection.property = property;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &notify);
        XFlush(display_);
    }

    std::unique_ptr<Connection> connection_;
    Display* display_;
    std::string data_;
    Window root_, source_ = None, target_ = None;
    Clock::time_point end_;
    Time time_ = CurrentTime;
    long version_ = our_version;
    bool entered_ = false, accepted_ = false, dropped_ = false;
};

std::string drag(const std::string& display, const std::string& xauthority, const std::vector<std::string>& paths,
                 int x, int y, bool drop) {
    auto data = uri_list(paths);
    if (!data) return data.error();
    ErrorHandlerScope errors;
    auto connection = connect(display, xauthority);
    if (!connection) return connection.error();
    Drag drag(std::move(*connection), std::move(*data));
    if (auto failed = drag.over(x, y); !failed.empty()) return failed;
    return drop ? drag.drop() : drag.leave();
}

}  // namespace

std::string drop_files(const std::string& display, const std::string& xauthority,
                       const std::vector<std::string>& paths, int x, int y) {
    return drag(display, xauthority, paths, x, y, true);
}

std::string drag_over_and_leave(const std::string& display, const std::string& xauthority,
                                const std::vector<std::string>& paths, int x, int y) {
    return drag(display, xauthority, paths, x, y, false);
}

}  // namespace quorvanta::testing

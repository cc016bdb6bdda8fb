// The drag source against a drop target of the test's own on a virtual
// desktop: what a drop delivers, the moves before it, and a drag that leaves.
#include "support/xdnd_source.hpp"
#include "virtual_desktop.hpp"

// Before Xlib, whose None and Bool macros would break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvanta::testing {
namespace {

// What the target was told, in order.
struct Seen {
    std::vector<std::string> messages;  // XdndEnter, XdndPosition, XdndLeave, XdndDrop
    long version = 0;
    std::vector<std::string> types;
    bool source_owned_selection = false;
    std::vector<std::pair<int, int>> positions;
    std::vector<std::string> actions;
    std::optional<std::pair<int, int>> pointer_at_drop;
    std::optional<std::string> uri_list;
    bool finished = false;

    bool saw(const std::string& message) const {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
};

// A top-level window on a connection of its own that takes text/uri-list
// drops (or refuses every one), fetching the data on the drop as a program does.
class DropTarget {
public:
    // Makes its X calls before the thread starts, as the connection is the thread's from then on.
    // An early return leaves the thread unstarted, which ready() reports.
    DropTarget(const VirtualDesktop& desktop, bool accepts) : accepts_(accepts) {
        ::setenv("XAUTHORITY", desktop.xauthority.c_str(), 1);
        display_ = XOpenDisplay(desktop.display_name.c_str());
        if (!display_) return;
        root_ = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root_, 0, 0, width, height, 0, 0, 0xffffff);
        XStoreName(display_, window_, "drop target");
        const Atom version = 5;
        // One 32-bit item of type ATOM is exactly what the drag source looks for; Xlib wants such
        // an item passed in a long-sized value, which an Atom is.
        XChangeProperty(display_, window_, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        XMapWindow(display_, window_);
        XSync(display_, False);
        // The window manager frames the window, then shows the frame.
        viewable_ = wait_for<bool>([&]() -> std::optional<bool> {
                        XWindowAttributes attributes{};
                        // IsViewable means that the ancestors are mapped too, so a window mapped
                        // inside a still hidden frame does not pass.
                        if (XGetWindowAttributes(display_, window_, &attributes) && attributes.map_state == IsViewable)
                            return true;
                        return std::nullopt;
                    }).has_value();
        Window child = None;
        // Measured only now, as framing may have moved the window: with its corner at (10, 20) on
        // the root, the centre is (210, 170).
        XTranslateCoordinates(display_, window_, root_, width / 2, height / 2, &centre_.first, &centre_.second, &child);
        if (::pipe2(stop_, O_CLOEXEC) != 0) return;
        thread_ = std::thread([this] { serve(); });
    }
    // The thread uses the pipe and the display, so it is stopped and joined before either is
    // closed. The checks cover a constructor that returned early.
    ~DropTarget() {
        if (thread_.joinable()) {
            (void)!::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (int fd : stop_)
            if (fd >= 0) ::close(fd);
        if (display_) XCloseDisplay(display_);
    }
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;

    bool ready() const { return display_ && viewable_ && thread_.joinable(); }
    // The window's middle on the screen.
    std::pair<int, int> centre() const { return centre_; }

    // What was seen once `done` holds, or by the deadline.
    Seen wait_until(const std::function<bool(const Seen&)>& done) {
        // done runs with the mutex held, so it must not call back into the target. The copy is
        // returned even when time ran out, so tests still check what they need.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, deadline, [&] { return done(seen_); });
        return seen_;
    }

private:
    static constexpr unsigned width = 400, height = 300;

    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }
    std::string name_of(long atom) const {
        char* name = XGetAtomName(display_, static_cast<Atom>(atom));
        std::string text = name ? name : "";
        if (name) XFree(name);
        return text;
    }

    void send(Window to, const char* type, std::array<long, 5> data) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = to;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        std::copy(data.begin(), data.end(), event.xclient.data.l);
        XSendEvent(display_, to, False, NoEventMask, &event);
        XFlush(display_);
    }

    void serve() {
        for (;;) {
            // Xlib's own queue is emptied before the poll, which sees only the socket. The lock
            // covers each whole event, so a waiter never sees one half recorded.
            while (XPending(display_) > 0) {
                XEvent event{};
                XNextEvent(display_, &event);
                std::lock_guard lock(mutex_);
                handle(event);
                changed_.notify_all();
            }
            pollfd fds[] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
            ::poll(fds, 2, -1);
            if (fds[1].revents) return;
        }
    }

    // Runs on the thread with mutex_ held. Only Xdnd messages are recorded, so other client
    // messages, such as a window manager's, do not upset the expected order.
    void handle(const XEvent& event) {
        if (event.type == SelectionNotify) return fetched(event.xselection);
        if (event.type != ClientMessage) return;
        const auto& l = event.xclient.data.l;
        const std::string type = name_of(static_cast<long>(event.xclient.message_type));
        if (!type.starts_with("Xdnd")) return;
        seen_.messages.push_back(type);
        source_ = static_cast<Window>(l[0]);
        if (type == "XdndEnter") {
            // The top byte is the version: 5 << 24 comes back as 5. Slots 2 to 4 name up to three
            // types, with 0 for an unused one.
            seen_.version = l[1] >> 24;
            for (int i = 2; i < 5; ++i)
                if (l[i]) seen_.types.push_back(name_of(l[i]));
            seen_.source_owned_selection = XGetSelectionOwner(display_, atom("XdndSelection")) == source_;
        } else if (type == "XdndPosition") {
            // Root coordinates packed into one item: (210 << 16) | 170 is 13762730, which splits
            // back into 210 and 170.
            seen_.positions.emplace_back(static_cast<int>((l[2] >> 16) & 0xFFFF), static_cast<int>(l[2] & 0xFFFF));
            seen_.actions.push_back(name_of(l[4]));
            // Every position needs its answer, since the source waits for one before it moves on.
            // Bit 0 of the second item says whether a drop would be taken.
            send(source_, "XdndStatus",
                 {static_cast<long>(window_), accepts_ ? 1 : 0, 0, 0,
                  accepts_ ? static_cast<long>(atom("XdndActionCopy")) : 0});
        } else if (type == "XdndDrop") {
            Window root = None, child = None;
            int x = 0, y = 0, wx = 0, wy = 0;
            unsigned mask = 0;
            if (XQueryPointer(display_, root_, &root, &child, &x, &y, &wx, &wy, &mask))
                seen_.pointer_at_drop = std::pair{x, y};
            // Only asks for the data; the answer comes later as a SelectionNotify, so XdndFinished
            // is left to fetched(). The drop's own timestamp goes with the request.
            XConvertSelection(display_, atom("XdndSelection"), atom("text/uri-list"), atom("QUORVANTA_DROPPED"),
                              window_, static_cast<Time>(l[2]));
            XFlush(display_);
        }
    }

    // Ends a drop either way: with no property the source refused the conversion, so taken stays
    // false and the source hears that the drop failed.
    void fetched(const XSelectionEvent& notify) {
        bool taken = false;
        if (notify.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so up to 4 MiB is read, and True deletes the
            // property once it has been read whole. count is in bytes, as the format is 8.
            if (XGetWindowProperty(display_, window_, notify.property, 0, 1 << 20, True, AnyPropertyType, &type,
                                   &format, &count, &remaining, &data) == Success &&
                data && type == atom("text/uri-list") && format == 8) {
                seen_.uri_list.emplace(reinterpret_cast<char*>(data), count);
                taken = true;
            }
            if (data) XFree(data);
        }
        send(source_, "XdndFinished",
             {static_cast<long>(window_), taken ? 1 : 0, taken ? static_cast<long>(atom("XdndActionCopy")) : 0, 0,
              0});
        seen_.finished = true;
    }

    bool accepts_;
    Display* display_ = nullptr;
    Window root_ = None, window_ = None, source_ = None;
    bool viewable_ = false;
    std::pair<int, int> centre_{};
    int stop_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable changed_;
    Seen seen_;
    std::thread thread_;
};

// A text/uri-list read back to paths, percent-decoding every escape.
std::vector<std::string> paths_of(const std::string& list) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    // Each entry must end in CRLF; text after the last one is ignored.
    for (std::size_t end; (end = list.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string uri = list.substr(start, end - start), path;
        // One entry of another kind empties the whole result, so the comparison with the dragged
        // paths fails.
        if (!uri.starts_with("file://")) return {};
        for (std::size_t i = 7; i < uri.size(); ++i) {
            // %20 becomes byte 32, a space; the skip of 2 and the loop's own step pass over the
            // three characters. An escape cut off at the end is kept as it stands.
            if (uri[i] == '%' && i + 2 < uri.size()) {
                path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                path += uri[i];
            }
        }
        paths.push_back(path);
    }
    return paths;
}

class XdndSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = VirtualDesktop::missing_tool()) GTEST_SKIP() << *missing;
        ASSERT_EQ(desktop_.start(folder_.path()), "");
    }
    std::string drop(const std::vector<std::string>& paths, std::pair<int, int> at) {
        return drop_files(desktop_.display_name, desktop_.xauthority, paths, at.first, at.second);
    }

    // Declared first so that it outlives the desktop started in it.
    TempFolder folder_;
    VirtualDesktop desktop_;
};

struct DropCase {
    std::string name;
    std::vector<std::string> paths;
    std::string uri_list;
};

void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class DroppedPaths : public XdndSourceTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppedPaths, ArriveAsTheExactFileUris) {
    DropTarget target(desktop_, true);
    ASSERT_TRUE(target.ready());
    ASSERT_EQ(drop(GetParam().paths, target.centre()), "");
    const auto seen = target.wait_until([](const Seen& s) { return s.finished; });
    EXPECT_EQ(seen.version, 5);
    EXPECT_NE(std::find(seen.types.begin(), seen.types.end(), "text/uri-list"), seen.types.end());
    EXPECT_TRUE(seen.source_owned_selection);
    ASSERT_TRUE(seen.uri_list.has_value());
    // The exact bytes, then the same text decoded back, which also checks the table's expected
    // value against its paths.
    EXPECT_EQ(*seen.uri_list, GetParam().uri_list);
    EXPECT_EQ(paths_of(*seen.uri_list), GetParam().paths);
    EXPECT_FALSE(seen.saw("XdndLeave"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DroppedPaths,
    ::testing::Values(DropCase{"plain", {"/srv/notes.txt"}, "file:///srv/notes.txt\r\n"},
                      DropCase{"space", {"/tmp/two words/a b.txt"}, "file:///tmp/two%20words/a%20b.txt\r\n"},
                      DropCase{"non_ascii", {"/tmp/caf\u00e9.txt"}, "file:///tmp/caf%C3%A9.txt\r\n"},
                      DropCase{"percent", {"/tmp/100%.txt"}, "file:///tmp/100%25.txt\r\n"},
                      DropCase{"reserved", {"/tmp/a#b?c&d+e;f.txt"}, "file:///tmp/a%23b%3Fc%26d%2Be%3Bf.txt\r\n"},
                      DropCase{"unreserved", {"/tmp/A-z_0.9~"}, "file:///tmp/A-z_0.9~\r\n"},
                      DropCase{"several",
                               {"/tmp/one", "/tmp/t w o"},
                               "file:///tmp/one\r\nfile:///tmp/t%20w%20o\r\n"}),
    [](const auto& info) { return info.param.name; });

// The source makes four moves, short of the point by (15, 9), (10, 6), (5, 3) and (0, 0), so a
// centre of (210, 170) is approached from (195, 161).
TEST_F(XdndSourceTest, MovesOverTheWindowToTheDropPointThenDrops) {
    DropTarget target(desktop_, true);
    ASSERT_TRUE(target.ready());
    const auto at = target.centre();
    ASSERT_EQ(drop({"/tmp/a.txt"}, at), "");
    const auto seen = target.wait_until([](const Seen& s) { return s.finished; });
    ASSERT_GE(seen.positions.size(), 2u);
    EXPECT_NE(seen.positions.front(), at);  // a move, not a jump
    EXPECT_EQ(seen.positions.back(), at);
    for (const auto& action : seen.actions) EXPECT_EQ(action, "XdndActionCopy");
    std::vector<std::string> expected{"XdndEnter"};
    // Built from the number of positions seen, so the order is checked without fixing how many
    // moves there are.
    expected.insert(expected.end(), seen.positions.size(), "XdndPosition");
    expected.push_back("XdndDrop");
    EXPECT_EQ(seen.messages, expected);
    EXPECT_EQ(seen.pointer_at_drop, at);
}

TEST_F(XdndSourceTest, DragOverAndLeaveSendsLeaveAndNoDrop) {
    DropTarget target(desktop_, true);
    ASSERT_TRUE(target.ready());
    const auto at = target.centre();
    ASSERT_EQ(drag_over_and_leave(desktop_.display_name, desktop_.xauthority, {"/tmp/a.txt"}, at.first, at.second),
              "");
    // The leave has no reply, so the call may return before the target's thread has read it.
    const auto seen = target.wait_until([](const Seen& s) { return s.saw("XdndLeave"); });
    ASSERT_FALSE(seen.positions.empty());
    EXPECT_EQ(seen.positions.back(), at);
    EXPECT_EQ(seen.messages.back(), "XdndLeave");
    EXPECT_FALSE(seen.saw("XdndDrop"));
    EXPECT_FALSE(seen.uri_list.has_value());
}

// A refused source repeats XdndPosition until its 30-second budget is spent, so this test takes
// about that long. The drop then fails before XdndDrop is sent, and the destructor of the source's
// Drag sends the leave.
TEST_F(XdndSourceTest, ATargetThatRefusesGetsLeaveAndTheDropFails) {
    DropTarget target(desktop_, false);
    ASSERT_TRUE(target.ready());
    EXPECT_NE(drop({"/tmp/a.txt"}, target.centre()), "");
    const auto seen = target.wait_until([](const Seen& s) { return s.saw("XdndLeave"); });
    EXPECT_EQ(seen.messages.back(), "XdndLeave");
    EXPECT_FALSE(seen.saw("XdndDrop"));
}

TEST_F(XdndSourceTest, NoDropWhereNoWindowTakesDrops) {
    DropTarget target(desktop_, true);
    ASSERT_TRUE(target.ready());
    // The source's search for a window that takes drops fails before it sends XdndEnter.
    EXPECT_NE(drop({"/tmp/a.txt"}, {1590, 990}), "");  // the bare root, far from the target
    // A drop on the target after it: the target heard of that one only.
    ASSERT_EQ(drop({"/tmp/b.txt"}, target.centre()), "");
    const auto seen = target.wait_until([](const Seen& s) { return s.finished; });
    // Messages of the first attempt would have been recorded ahead of the second drop's, so a
    // single enter rules them out.
    EXPECT_EQ(std::count(seen.messages.begin(), seen.messages.end(), "XdndEnter"), 1);
    EXPECT_EQ(seen.uri_list, "file:///tmp/b.txt\r\n");
}

// The paths are checked before a connection is opened, so the point plays no part.
TEST_F(XdndSourceTest, RefusesRelativePathsAndNoPaths) {
    EXPECT_NE(drop({"relative.txt"}, {10, 10}), "");
    EXPECT_NE(drop({}, {10, 10}), "");
}

}  // namespace
}  // namespace quorvanta::testing

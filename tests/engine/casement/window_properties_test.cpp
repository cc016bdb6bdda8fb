// The X11 property values of a window's options, and the instance channel's
// one request: what window managers read, and what a second start may ask.
#include "os/instance_channel.hpp"
#include "os/instance_channel_linux.hpp"
#include "x11/window_properties.hpp"

#include <casement/event_loop.hpp>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace casement::x11 {
namespace {

using namespace hints;

// The entry's options and the engine's hints going in, and the fields of the merged hints coming
// out. Fields not listed here, such as the gravity, are checked apart.
struct SizeCase {
    const char* name;
    WindowOptions window;
    std::vector<std::uint32_t> engine;  // the engine's own WM_NORMAL_HINTS
    std::uint32_t flags, min_w, min_h, max_w, max_h;
};

// Options with a client area of 600 x 400, changed by the caller's function last, so a case can
// override the size too.
WindowOptions with(auto change) {
    WindowOptions w;
    w.width = 600;
    w.height = 400;
    change(w);
    return w;
}

TEST(SizeHints, EntryLimitsInClientAreaSizesOverTheEnginesOwn) {
    // The engine's hints: a position, a minimum of 60 x 56 and static gravity.
    const std::vector<std::uint32_t> engine{4 | p_min_size | 512, 10, 10, 0, 0, 60, 56, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10};
    // The flags tell which fields count, so a limit must set its flag as well as its number. One
    // flag covers both maximums: with a height alone, the open width has to become 0x7fffffff, or
    // it would be read as a maximum of 0. A fractional maximum of 500.2 goes up to 501 before the
    // bars are added. A window that can't be resized gets its current size as minimum and maximum,
    // whatever limits the entry names.
    const SizeCase cases[] = {
        {"open limits stay the engine's", with([](auto&) {}), engine, 4 | p_min_size | 512, 60, 56, 0, 0},
        {"entry limits plus the engine's bars", with([](auto& w) {
             w.min_width = 320, w.min_height = 240, w.max_width = 800, w.max_height = 600;
         }), engine, 4 | p_min_size | p_max_size | 512, 320, 240 + 56, 800, 600 + 56},
        {"one maximum only", with([](auto& w) { w.max_height = 500.2; }), engine, 4 | p_min_size | p_max_size | 512, 60,
         56, 0x7fffffff, 501 + 56},
        {"not resizable: its current size", with([](auto& w) {
             w.resizable = false, w.min_width = 10, w.max_width = 5000;
         }), engine, 4 | p_min_size | p_max_size | 512, 600, 456, 600, 456},
        {"no engine hints", with([](auto& w) { w.min_width = 100; }), {}, p_min_size, 100, 1, 0, 0},
    };
    for (const auto& c : cases) {
        // The engine's bars add 56 to the height and nothing to the width, so the client area of
        // 600 x 400 is a window of 600 x 456. The entry's limits need the same 56, as in 240 + 56.
        auto out = size_hints(c.window, c.engine, Extra{0, 56}, 600, 456);
        EXPECT_EQ(out[0], c.flags) << c.name;
        EXPECT_EQ(out[min_width], c.min_w) << c.name;
        EXPECT_EQ(out[min_height], c.min_h) << c.name;
        EXPECT_EQ(out[max_width], c.max_w) << c.name;
        EXPECT_EQ(out[max_height], c.max_h) << c.name;
        // Without engine hints there is no gravity to carry over, so the last field is compared
        // only where the engine gave one.
        if (!c.engine.empty()) {
            EXPECT_EQ(out[17], 10u) << c.name << ": the engine's gravity is kept";
        }
    }
}

// Each setting takes away its own function and leaves the others, and decorations are a field
// apart from the functions. Moving stays on offer even with every one of these settings off.
TEST(MotifHints, DecorationsAndTheFunctionsTheWindowManagerOffers) {
    const std::pair<WindowOptions, MotifHints> cases[] = {
        {with([](auto&) {}), {3, func_move | func_resize | func_minimize | func_maximize | func_close, 1, 0, 0}},
        {with([](auto& w) {
             w.resizable = w.minimizable = w.maximizable = w.closable = w.decorations = false;
         }), {3, func_move, 0, 0, 0}},
        {with([](auto& w) { w.closable = false; }), {3, func_move | func_resize | func_minimize | func_maximize, 1, 0, 0}},
    };
    for (const auto& [window, expected] : cases) EXPECT_EQ(motif_hints(window), expected);
}

TEST(WmHints, InputSaysWhetherTheWindowTakesTheFocus) {
    // The engine's hints hold an input value of 1 but lack the flag that makes it count. The flag
    // has to be added for either answer, since a 0 without it would say nothing.
    const std::vector<std::uint32_t> engine{1 << 6, 1, 0, 0, 0, 0, 0, 0, 77};  // window group 77
    for (bool focusable : {true, false}) {
        auto out = wm_hints(with([&](auto& w) { w.focusable = focusable; }), engine);
        EXPECT_EQ(out[0], (1u << 6) | input_hint);
        EXPECT_EQ(out[1], focusable ? 1u : 0u);
        EXPECT_EQ(out[8], 77u);
    }
}

// Bytes come in as red, green, blue, alpha and go out as one number with alpha on top: 10 20 30 40
// becomes 0x40102030. A transparent pixel keeps its colour, as 0x00040506 shows. The broken icon
// has 3 bytes where 1 x 1 needs 4; its size is left out along with its pixels, or a reader would
// take the next icon's numbers for pixels.
TEST(NetWmIcon, SizesThenArgbPixelsAndBrokenIconsLeftOut) {
    Icon one{{0x10, 0x20, 0x30, 0x40}, 1, 1};
    Icon two{{1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 128, 10, 11, 12, 1}, 2, 2};
    Icon broken{{1, 2, 3}, 1, 1};
    EXPECT_EQ(net_wm_icon(std::vector{one, broken, two}),
              (std::vector<std::uint32_t>{1, 1, 0x40102030, 2, 2, 0xff010203, 0x00040506, 0x80070809, 0x010a0b0c}));
}

// The states come in a fixed order. Above and below are passed on together when both are set; no
// choice is made between them here.
TEST(WantedStates, OneStatePerSettingTurnedOn) {
    EXPECT_TRUE(wanted_states(with([](auto&) {})).empty());
    EXPECT_EQ(wanted_states(with([](auto& w) {
                  w.always_on_top = w.always_on_bottom = w.skip_taskbar = w.visible_on_all_workspaces = true;
              })),
              (std::vector<std::string>{"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR",
                                        "_NET_WM_STATE_STICKY"}));
    EXPECT_EQ(theme_variant(with([](auto& w) { w.theme = WindowTheme::dark; })), "dark");
    EXPECT_FALSE(theme_variant(with([](auto&) {})));
}

// Openbox's frame: a title bar of 22 and borders of 1; the panels leave the work area.
TEST(FittedOnWorkArea, WindowsThatDoNotFitShrinkKeepingTheirAspectAndCentre) {
    // The frame adds 2 to the width and 23 to the height, so a client area of 1280 x 800 needs
    // exactly 1282 x 823.
    const Frame openbox{1, 1, 22, 1};
    const struct {
        const char* name;
        Rect client;
        Rect work_area;
        std::uint32_t min_width, min_height;
        std::optional<Rect> expected;
    } cases[] = {
        {"fits: left alone", {100, 50, 1280, 800}, {0, 0, 1600, 1000}, 1, 1, std::nullopt},
        {"fits exactly", {0, 0, 1280, 800}, {0, 0, 1282, 823}, 1, 1, std::nullopt},
        {"1366 x 768: the height decides", {43, 0, 1280, 800}, {0, 0, 1366, 768}, 1, 1, Rect{86, 0, 1192, 745}},
        {"scale 2 on 1920 x 1080", {0, 0, 2560, 1600}, {0, 0, 1920, 1080}, 1, 1, Rect{113, 0, 1691, 1057}},
        {"a narrow screen: the width decides", {0, 0, 1280, 800}, {0, 0, 802, 1200}, 1, 1, Rect{0, 338, 800, 500}},
        {"a panel on top moves the area", {0, 0, 1280, 800}, {0, 32, 1366, 736}, 1, 1, Rect{112, 32, 1140, 713}},
        {"never below the minimum, the title bar on the screen", {0, 0, 1280, 800}, {0, 0, 1366, 500}, 900, 700, Rect{232, 0, 900, 700}},
        {"a work area on a second screen", {1600, 0, 1280, 800}, {1600, 0, 1366, 768}, 1, 1, Rect{1686, 0, 1192, 745}},
        {"nothing known of the area", {0, 0, 1280, 800}, {0, 0, 0, 0}, 1, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto fitted = fitted_on_work_area(c.client, openbox, c.work_area, c.min_width, c.min_height);
        // This has to stop the test on a mismatch, because the comparison below reads both values.
        ASSERT_EQ(fitted.has_value(), c.expected.has_value()) << c.name;
        if (fitted) {
            EXPECT_EQ(*fitted, *c.expected) << c.name << ": " << fitted->x << "," << fitted->y << " " << fitted->width
                                            << "x" << fitted->height;
        }
    }
}

}  // namespace
}  // namespace casement::x11

namespace casement::os {
namespace {

// A connection to the channel of that name, as any local process may make; -1 on failure.
int connect_to_channel(const std::string& name) {
    // The path starts with a zero byte, left by the initialisation, which on Linux puts the name
    // in the abstract namespace: no file is made. The length passed to connect must end right
    // after the name, since further zero bytes would count as part of it and name another channel.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address),
                             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0)
        return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// The process id keeps parallel runs of the tests apart. Within one process the same name gives
// the same folder again, which the cleanup of the long path test relies on.
std::filesystem::path scratch_folder(const std::string& name) {
    const auto folder = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

// What arrives on the channel, and whether the first instance shows its window.
TEST(InstanceChannel, OnlyTheShowRequestDoesAnything) {
    const auto folder = scratch_folder("casement-channel");
    // With no listener there is nobody to hand over to, and the start counts as the first.
    EXPECT_EQ(ask_running_instance_to_show(folder, std::chrono::seconds(5)), Handover::no_instance);

    EventLoop loop;
    int shown = 0;
    auto listener = InstanceListener::listen(folder, loop, [&] { ++shown; });
    ASSERT_TRUE(listener) << listener.error().message;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the channel is no file in the folder";

    // One complete line and nothing after it is a request. A missing newline, a second request, a
    // long run of other text and an empty connection are not. The numbers are the shows expected
    // of each message, and their sum plus the real client's one is checked after the loop ends.
    const std::pair<std::string, int> cases[] = {
        {"quit\n", 0}, {"show", 0}, {"show\nshow\n", 0}, {std::string(64, 'x'), 0}, {"", 0}, {"show\n", 1}};
    // The peer needs its own thread, because the listener answers from the loop, which keeps the
    // test's thread busy until quit.
    std::thread peer([&] {
        for (const auto& [message, count] : cases) {
            const int fd = connect_to_channel(instance_channel_name(folder));
            if (fd >= 0) {
                (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
                ::shutdown(fd, SHUT_WR);
                char buffer[16];
                // Reading until the connection ends makes the peer wait for the listener to finish
                // with this message before it sends the next.
                while (::recv(fd, buffer, sizeof(buffer), 0) > 0) {
                }
                ::close(fd);
            }
        }
        // The real client, through the same channel.
        auto handed = ask_running_instance_to_show(folder, std::chrono::seconds(5));
        // The result is checked on the loop's thread and the loop ends there, after the last
        // request was answered. It is copied into the task, since the peer's own variable may be
        // gone by then.
        loop.post([&, handed] {
            EXPECT_EQ(handed, Handover::shown);
            loop.quit();
        });
    });
    loop.run();
    peer.join();
    EXPECT_EQ(shown, 2) << "the one well-formed request and the client's";
    // This destroys the listener itself, not the result around it, so the channel's name is free
    // for the check that follows.
    listener->reset();
    // Gone with the listener: the next start is the first again.
    EXPECT_EQ(ask_running_instance_to_show(folder, std::chrono::seconds(5)), Handover::no_instance);
    std::filesystem::remove_all(folder);
}

// The channel has no file mode to keep others out: the peer's user does.
TEST(InstanceChannel, RequestFromAnotherUserIsIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
    const auto folder = scratch_folder("casement-channel-foreign");
    EventLoop loop;
    int shown = 0;
    auto listener = InstanceListener::listen(folder, loop, [&] { ++shown; });
    ASSERT_TRUE(listener) << listener.error().message;
    std::thread peer([&] {
        // Another process, since the listener compares with its own user.
        const auto name = instance_channel_name(folder);
        // The name is worked out before the fork, so the child has little left to do but system
        // calls. It leaves through _exit, which skips the exit handlers and buffered output it
        // inherited from the test program.
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setuid(65534) != 0) ::_exit(3);
            const int fd = connect_to_channel(name);
            if (fd < 0) ::_exit(2);
            (void)::send(fd, "show\n", 5, MSG_NOSIGNAL);
            char buffer[16];
            ssize_t got = 0;
            while ((got = ::recv(fd, buffer, sizeof(buffer), 0)) < 0 && errno == EINTR) {
            }
            ::_exit(got > 0 ? 1 : 0);
        }
        // If the fork fails, the status stays -1, which does not read as a normal exit, so the
        // test fails instead of passing without a foreign request.
        int status = -1;
        if (child > 0) ::waitpid(child, &status, 0);
        // The same request from this process's user must still get through, which shows that the
        // listener ignored the other user rather than stopped serving.
        auto handed = ask_running_instance_to_show(folder, std::chrono::seconds(5));
        loop.post([&, status, handed] {
            EXPECT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: no connection, 3: no other user";
            EXPECT_EQ(handed, Handover::shown);
            loop.quit();
        });
    });
    loop.run();
    peer.join();
    EXPECT_EQ(shown, 1) << "only this user's request";
    listener->reset();
    std::filesystem::remove_all(folder);
}

// Whether the listener has closed its end of the connection.
bool closed_by_listener(int fd) {
    // A timeout of 0 only looks and does not wait. The end of the stream counts as readable, so a
    // closed connection is reported at once; an open one on which nothing was sent gives 0.
    pollfd entry{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) == 1;
}

// Idle connections from a local process, far more than are served at once:
// the oldest go as new ones come, the rest when their time is up, and the
// real client gets through.
TEST(InstanceChannel, SilentPeersMakeWayAndAreDropped) {
    const auto folder = scratch_folder("casement-channel-silent");
    EventLoop loop;
    int shown = 0;
    auto listener = InstanceListener::listen(folder, loop, [&] { ++shown; });
    ASSERT_TRUE(listener) << listener.error().message;
    // With 32 places and one taken by the client, at most 31 silent peers may remain. The open
    // ones must be among the last 32 to come, so from index 100 - 32 = 68 on.
    constexpr std::size_t silent = 100, served_at_once = 32;
    // Filled by the peer and read by the test's thread only after the join, so it needs no lock.
    std::vector<int> held;
    std::thread peer([&] {
        for (std::size_t i = 0; i < silent; ++i)
            if (const int fd = connect_to_channel(instance_channel_name(folder)); fd >= 0) held.push_back(fd);
        const auto handed = ask_running_instance_to_show(folder, std::chrono::seconds(5));
        // Served in the order they came, so all the silent ones were taken first.
        std::size_t first_open = silent, still_open = 0;
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (closed_by_listener(held[i])) continue;
            first_open = std::min(first_open, i);
            ++still_open;
        }
        // The wait runs on the peer's thread while the loop goes on, so that the listener can drop
        // the rest in its own time. The limit of 30 seconds makes a listener that keeps them a
        // failed check instead of a hang.
        const bool all_closed = [&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < end) {
                if (std::ranges::all_of(held, closed_by_listener)) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return false;
        }();
        loop.post([&, handed, first_open, still_open, all_closed] {
            EXPECT_EQ(handed, Handover::shown);
            EXPECT_LT(still_open, served_at_once) << "beside the client";
            EXPECT_GE(first_open, silent - served_at_once) << "the oldest went first";
            EXPECT_TRUE(all_closed) << "silent peers are not kept";
            loop.quit();
        });
    });
    loop.run();
    peer.join();
    EXPECT_EQ(held.size(), silent);
    EXPECT_EQ(shown, 1);
    // Our ends stay open until here, so that the closings counted above can only have come from
    // the listener's side.
    for (int fd : held) ::close(fd);
    listener->reset();
    std::filesystem::remove_all(folder);
}

// A folder path far past a socket path's room, spelt another way by the second start.
TEST(InstanceChannel, FoundWhateverTheFolderPathsLengthOrSpelling) {
    auto folder = scratch_folder("casement-channel-long");
    // Four nested names of 60 characters make at least 240, past the room in sun_path, so the
    // channel's name can't simply be the folder's path.
    for (int i = 0; i < 4; ++i) folder /= std::string(60, static_cast<char>('a' + i));
    std::filesystem::create_directories(folder);
    ASSERT_GT(folder.string().size(), sizeof(sockaddr_un::sun_path));

    EventLoop loop;
    int shown = 0;
    auto listener = InstanceListener::listen(folder, loop, [&] { ++shown; });
    ASSERT_TRUE(listener) << listener.error().message;
    // Steps out of the parent folder and back in, and ends with a slash. It is the same folder on
    // disk, but the texts differ, so the name has to come from the resolved path.
    const auto respelt = folder.parent_path() / "." / ".." / folder.parent_path().filename() / folder.filename() / "";
    std::thread peer([&] {
        auto handed = ask_running_instance_to_show(respelt, std::chrono::seconds(5));
        loop.post([&, handed] {
            EXPECT_EQ(handed, Handover::shown);
            loop.quit();
        });
    });
    loop.run();
    peer.join();
    EXPECT_EQ(shown, 1);
    EXPECT_NE(instance_channel_name(folder), instance_channel_name(folder.parent_path())) << "one channel per folder";
    listener->reset();
    // The variable folder points at the innermost of the nested folders, so the root is asked for
    // again by name and removed with what is in it.
    std::filesystem::remove_all(scratch_folder("casement-channel-long"));
}

}  // namespace
}  // namespace casement::os

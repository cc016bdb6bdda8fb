// The program's windows on a desktop: a virtual display with a real EWMH
// window manager (openbox), the built program started as a user starts it,
// and the window read back the way docks, task switchers and the window
// manager read it.
#include "context/shell_context.hpp"
#include "processes.hpp"
#include "program_process.hpp"
#include "automation.hpp"
#include "desktop_program.hpp"
#include "virtual_desktop.hpp"
#include "x11_windows.hpp"

#include "os/instance_channel_linux.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using casement::testing::processes_in_group;
using quorvanta::testing::connect_automation;
using quorvanta::testing::page_past_placeholder;
using quorvanta::testing::child_running;
using quorvanta::testing::engine_child;
using quorvanta::testing::environment_value;
using quorvanta::testing::Spawned;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;
using quorvanta::testing::VirtualDesktop;
using quorvanta::testing::XDisplay;
using Json = nlohmann::json;
namespace fs = std::filesystem;

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Outlives the desktop, whose session writes into it.
struct DesktopFolder {
    TempFolder folder;
};

// A virtual display with openbox running on it, and the folders of the programs started there.
struct Desktop : DesktopFolder, VirtualDesktop {
    // The user's runtime folder as the programs started here see it; none
    // unless a test gives one, whatever the driver's own session has.
    fs::path runtime_folder;

    std::string start() { return VirtualDesktop::start(folder.path()); }

    // XDG_DATA_HOME is `data`, home/data when empty.
    std::map<std::string, std::string> environment(const fs::path& home, bool automation = false,
                                                   const fs::path& data = {}) const {
        auto env = display_environment();
        env.insert({{"HOME", home.string()},
                    {"XDG_DATA_HOME", (data.empty() ? home / "data" : data).string()},
                    {"XDG_RUNTIME_DIR", runtime_folder.string()}});
        if (automation) env["CASEMENT_WEBVIEW_AUTOMATION"] = "true";
        return env;
    }
};

// One start of a program on the desktop, with its own home and output files.
struct Started {
    std::unique_ptr<Spawned> run;
    pid_t engine = -1;
    std::shared_ptr<void> kill_engine;

    std::string start(const Desktop& desktop, const fs::path& program, const fs::path& home, const fs::path& output,
                      bool automation = false, const fs::path& data = {}) {
        fs::create_directories(output);
        run = std::make_unique<Spawned>(std::vector<std::string>{program.string()},
                                        desktop.environment(home, automation, data), output);
        auto found = wait_for<pid_t>([&] { return engine_child(run->pid()); });
        if (!found) return "no engine: " + run->err();
        engine = *found;
        kill_engine = std::shared_ptr<void>(nullptr, [group = engine](void*) { ::kill(-group, SIGKILL); });
        return {};
    }

    // The engine's client windows once there are `count` of them, in the order it made them.
    std::vector<unsigned long> windows(const Desktop& desktop, std::size_t count) const {
        return wait_for<std::vector<unsigned long>>([&]() -> std::optional<std::vector<unsigned long>> {
                   auto found = desktop.display->client_windows(processes_in_group(engine));
                   if (found.size() >= count) return found;
                   return std::nullopt;
               }).value_or(std::vector<unsigned long>{});
    }
};

// Waits until the property reads as expected; the last value read otherwise.
template <typename T>
T settled(const std::function<T()>& read, const T& expected) {
    auto value = wait_for<T>([&]() -> std::optional<T> {
        auto now = read();
        if (now == expected) return now;
        return std::nullopt;
    });
    return value ? *value : read();
}

std::string text_of(const XDisplay& display, unsigned long window, const char* name) {
    auto p = display.property(window, name);
    return p ? p->type + ":" + p->text : "(none)";
}

std::vector<unsigned long> expected_icon() {
    const auto context = quorvanta::context::make_shell_context();
    std::vector<casement::Icon> icons;
    if (context.default_window_icon) icons.push_back(*context.default_window_icon);
    icons.insert(icons.end(), context.large_window_icons.begin(), context.large_window_icons.end());
    std::vector<unsigned long> longs;
    for (const auto& icon : icons) {
        longs.push_back(icon.width);
        longs.push_back(icon.height);
        for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4)
            longs.push_back(static_cast<unsigned long>(icon.rgba[i + 3]) << 24 | icon.rgba[i] << 16 |
                            icon.rgba[i + 1] << 8 | icon.rgba[i + 2]);
    }
    return longs;
}

class DesktopWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = Desktop::missing_tool()) GTEST_SKIP() << *missing;
        auto started = desktop.start();
        ASSERT_EQ(started, "");
    }
    Desktop desktop;
};

TEST_F(DesktopWindow, ShippedEntryCaptionIconAndSettingsSurviveTitleChangesAndNavigation) {
    const fs::path home = desktop.folder.path() / "home";
    Started program;
    ASSERT_EQ(program.start(desktop, fs::canonical(QUORVANTA_PATH), home, desktop.folder.path() / "shipped", true), "");
    auto windows = program.windows(desktop, 1);
    ASSERT_EQ(windows.size(), 1u);
    const auto window = windows.front();
    const auto& x = *desktop.display;
    x.watch_properties(window);

    for (const char* name : {"WM_NAME", "WM_ICON_NAME"})
        EXPECT_EQ(settled<std::string>([&] { return text_of(x, window, name); }, "STRING:Quorvanta"), "STRING:Quorvanta")
            << name;
    for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
        EXPECT_EQ(settled<std::string>([&] { return text_of(x, window, name); }, "UTF8_STRING:Quorvanta"),
                  "UTF8_STRING:Quorvanta")
            << name;
    EXPECT_EQ(x.window_class(window), "Quorvanta");

    // The icon: the generated 32 x 32 one and the bundle's 128 and 256 pixel ones, pixel for pixel.
    const auto icon = expected_icon();
    ASSERT_GT(icon.size(), 2u + 32 * 32 + 2 + 128 * 128);
    auto read_icon = [&] {
        auto p = x.property(window, "_NET_WM_ICON");
        return p ? p->longs : std::vector<unsigned long>{};
    };
    EXPECT_TRUE(settled<std::vector<unsigned long>>(read_icon, icon) == icon) << "the window's icon is not the program's";

    // Every setting at the entry's value, as the window manager reads and publishes it.
    auto longs_of = [&](const char* name) {
        auto p = x.property(window, name);
        return p ? p->longs : std::vector<unsigned long>{};
    };
    const std::vector<unsigned long> all_functions{3, 0x3e, 1, 0, 0};
    EXPECT_EQ(settled<std::vector<unsigned long>>([&] { return longs_of("_MOTIF_WM_HINTS"); }, all_functions),
              all_functions)
        << "decorated, every function";
    const std::vector<std::string> offered{"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                           "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_MINIMIZE",
                                           "_NET_WM_ACTION_CLOSE"};
    auto offers_all = [&]() -> std::optional<bool> {
        auto actions = x.atom_names(window, "_NET_WM_ALLOWED_ACTIONS");
        for (const auto& action : offered)
            if (!contains(actions, action)) return std::nullopt;
        return true;
    };
    EXPECT_TRUE(wait_for<bool>(offers_all)) << "the window manager does not offer resize, maximise, minimise and close";
    auto hints = wait_for<std::vector<unsigned long>>([&]() -> std::optional<std::vector<unsigned long>> {
        auto longs = longs_of("WM_HINTS");
        if (longs.size() >= 2 && (longs[0] & 1)) return longs;
        return std::nullopt;
    });
    ASSERT_TRUE(hints);
    EXPECT_EQ((*hints)[1], 1u) << "takes the focus";
    auto states = x.atom_names(window, "_NET_WM_STATE");
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR",
                              "_NET_WM_STATE_STICKY", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_HORZ"})
        EXPECT_FALSE(contains(states, state)) << state;
    EXPECT_FALSE(x.property(window, "_GTK_THEME_VARIANT")) << "no theme named: the desktop's";
    auto normal = x.property(window, "WM_NORMAL_HINTS");
    ASSERT_TRUE(normal && normal->longs.size() >= 9);
    EXPECT_EQ(normal->longs[0] & (1u << 5), 0u) << "no maximum size";
    EXPECT_EQ(settled<std::optional<unsigned long>>([&] { return x.active_window(); }, window), window) << "focused";

    // A navigation and a page's own title change: the engine rewrites the
    // caption each time, and the caption comes back.
    auto cdp = connect_automation(home / "data" / "com.kemra.quorvanta");
    ASSERT_TRUE(cdp) << cdp.error();
    auto target = page_past_placeholder(**cdp);
    ASSERT_TRUE(target) << "the window never left its blank document";
    auto session = (*cdp)->attach(target->value("targetId", std::string{}));
    ASSERT_TRUE(session) << session.error();

    const int before = x.property_changes(window, "_NET_WM_NAME");
    ASSERT_TRUE((*cdp)->call("Page.navigate", {{"url", "data:text/html,<title>navigated</title>page"}}, *session));
    // The engine's write and ours: at least two changes, and the caption is ours.
    auto restored = [&](int since) {
        return wait_for<bool>([&]() -> std::optional<bool> {
            if (x.property_changes(window, "_NET_WM_NAME") >= since + 2 &&
                text_of(x, window, "_NET_WM_NAME") == "UTF8_STRING:Quorvanta" &&
                text_of(x, window, "WM_NAME") == "STRING:Quorvanta")
                return true;
            return std::nullopt;
        });
    };
    EXPECT_TRUE(restored(before)) << "after a navigation: " << text_of(x, window, "_NET_WM_NAME");
    const int after_navigation = x.property_changes(window, "_NET_WM_NAME");
    ASSERT_TRUE((*cdp)->evaluate(*session, "document.title = 'changed by the page'"));
    EXPECT_TRUE(restored(after_navigation)) << "after a title change: " << text_of(x, window, "_NET_WM_NAME");
    EXPECT_TRUE(settled<std::vector<unsigned long>>(read_icon, icon) == icon) << "the icon is kept";

    // The framed window, for a person to look at.
    const fs::path shot = fs::path(TEST_OUTPUT_DIR) / "framed-window.png";
    fs::create_directories(shot.parent_path());
    Spawned import({"/usr/bin/import", "-window", "root", shot.string()}, desktop.environment(home),
                   desktop.folder.path() / "shipped");
    if (fs::exists("/usr/bin/import")) {
        EXPECT_EQ(import.wait_exit(), 0) << import.err();
        EXPECT_TRUE(fs::exists(shot));
    }
}

// The engine shows bars of its own above the page (for instance "You are
// using an unsupported command-line flag" for a switch the program needs);
// a desktop program shows none: its page is its whole client area, at the
// entry's size.
TEST_F(DesktopWindow, ThePageIsTheWholeClientAreaWithNoEngineBarAboveIt) {
    const fs::path home = desktop.folder.path() / "home";
    Started program;
    ASSERT_EQ(program.start(desktop, fs::canonical(QUORVANTA_PATH), home, desktop.folder.path() / "bars", true), "");
    auto windows = program.windows(desktop, 1);
    ASSERT_EQ(windows.size(), 1u);
    auto cdp = connect_automation(home / "data" / "com.kemra.quorvanta");
    ASSERT_TRUE(cdp) << cdp.error();
    auto target = page_past_placeholder(**cdp);
    ASSERT_TRUE(target) << "the window never left its blank document";
    auto session = (*cdp)->attach(target->value("targetId", std::string{}));
    ASSERT_TRUE(session) << session.error();
    // The start address's document, loaded: any bar the engine adds at its start is in place by then.
    auto viewport = wait_for<Json>([&]() -> std::optional<Json> {
        auto read = (*cdp)->evaluate(*session, "document.readyState === 'complete' ? [innerWidth, innerHeight] : null");
        if (read && read->is_array()) return *read;
        return std::nullopt;
    });
    ASSERT_TRUE(viewport) << "the start address never loaded";
    EXPECT_EQ(*viewport, (Json{1280, 800}));
    EXPECT_EQ(desktop.display->client_size(windows.front()), (std::pair<unsigned, unsigned>{1280, 800}));
}

TEST_F(DesktopWindow, FlippedEntriesTurnEverySettingTheOtherWay) {
    const fs::path home = desktop.folder.path() / "home";
    Started program;
    ASSERT_EQ(program.start(desktop, fs::canonical(FLIPPED_PATH), home, desktop.folder.path() / "flipped"), "");
    // flipped, limited, fullscreen, hidden: in the order the engine made them.
    auto windows = program.windows(desktop, 4);
    const auto& x = *desktop.display;
    std::string names;
    for (auto w : windows) names += " [" + text_of(x, w, "_NET_WM_NAME") + " " + text_of(x, w, "WM_CLASS") + "]";
    ASSERT_EQ(windows.size(), 4u) << "windows:" << names;
    auto by_title = [&](const std::string& title) -> unsigned long {
        for (auto w : windows)
            if (auto p = x.property(w, "_NET_WM_NAME"); p && p->text == title) return w;
        return 0;
    };
    auto window_titled = [&](const std::string& title) {
        return wait_for<unsigned long>([&]() -> std::optional<unsigned long> {
                   if (auto w = by_title(title)) return w;
                   return std::nullopt;
               }).value_or(0);
    };

    const auto flipped = window_titled("Flipped Ünïcode");
    ASSERT_NE(flipped, 0u);
    // The engine writes its own caption beside ours; each is put back as it lands.
    auto text_settled = [&](unsigned long w, const char* name, const std::string& expected) {
        return settled<std::string>([&] { return text_of(x, w, name); }, expected);
    };
    EXPECT_EQ(text_settled(flipped, "WM_NAME", "UTF8_STRING:Flipped Ünïcode"), "UTF8_STRING:Flipped Ünïcode");
    auto motif = x.property(flipped, "_MOTIF_WM_HINTS");
    ASSERT_TRUE(motif && motif->longs.size() == 5);
    EXPECT_EQ(motif->longs[2], 0u) << "undecorated";
    // Move only: no resize, minimise, maximise or close.
    EXPECT_EQ(motif->longs[0], 3u);
    EXPECT_EQ(motif->longs[1], 4u);
    // openbox honours resize and maximise; it keeps minimise and close on
    // purpose, so that no window can lock itself in.
    auto no_user_actions = [&]() -> std::optional<bool> {
        auto actions = x.atom_names(flipped, "_NET_WM_ALLOWED_ACTIONS");
        if (actions.empty()) return std::nullopt;
        for (const char* action : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
            if (contains(actions, action)) return std::nullopt;
        return true;
    };
    EXPECT_TRUE(wait_for<bool>(no_user_actions)) << "the window manager still offers resize or maximise";
    auto states_of = [&](unsigned long w) { return x.atom_names(w, "_NET_WM_STATE"); };
    auto has_states = [&](unsigned long w, std::vector<std::string> wanted) {
        return wait_for<bool>([&]() -> std::optional<bool> {
            auto states = states_of(w);
            for (const auto& s : wanted)
                if (!contains(states, s)) return std::nullopt;
            return true;
        }).has_value();
    };
    EXPECT_TRUE(has_states(flipped, {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}));
    // openbox keeps "on every workspace" as the desktop number, not as _NET_WM_STATE_STICKY.
    EXPECT_EQ(settled<std::vector<unsigned long>>(
                  [&] {
                      auto p = x.property(flipped, "_NET_WM_DESKTOP");
                      return p ? p->longs : std::vector<unsigned long>{};
                  },
                  {0xFFFFFFFFul}),
              std::vector<unsigned long>{0xFFFFFFFFul})
        << "on every workspace";
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        auto hints = x.property(flipped, "WM_HINTS");
        if (hints && hints->longs.size() >= 2 && (hints->longs[0] & 1) && hints->longs[1] == 0) return true;
        return std::nullopt;
    })) << "never takes the focus";
    EXPECT_EQ(text_settled(flipped, "_GTK_THEME_VARIANT", "UTF8_STRING:dark"), "UTF8_STRING:dark");
    auto fixed = [&]() -> std::optional<bool> {
        auto p = x.property(flipped, "WM_NORMAL_HINTS");
        if (!p || p->longs.size() < 9 || (p->longs[0] & 48) != 48 || p->longs[5] != p->longs[7] ||
            p->longs[6] != p->longs[8] || p->longs[5] < 600 || p->longs[6] < 400)
            return std::nullopt;
        return true;
    };
    auto hints_text = [&](unsigned long w) {
        std::string text;
        if (auto p = x.property(w, "WM_NORMAL_HINTS"))
            for (auto v : p->longs) text += std::to_string(v) + " ";
        return text;
    };
    EXPECT_TRUE(wait_for<bool>(fixed)) << "not resizable: minimum and maximum are its size: " << hints_text(flipped);

    const auto limited = window_titled("Limited");
    ASSERT_NE(limited, 0u);
    EXPECT_TRUE(has_states(limited, {"_NET_WM_STATE_BELOW"}));
    EXPECT_EQ(text_settled(limited, "_GTK_THEME_VARIANT", "UTF8_STRING:light"), "UTF8_STRING:light");
    auto limits = [&]() -> std::optional<bool> {
        auto p = x.property(limited, "WM_NORMAL_HINTS");
        if (!p || p->longs.size() < 9 || (p->longs[0] & 48) != 48) return std::nullopt;
        // Client-area sizes, plus whatever the engine itself shows in the window.
        if (p->longs[5] < 320 || p->longs[6] < 240 || p->longs[7] - p->longs[5] != 480 || p->longs[8] - p->longs[6] != 360)
            return std::nullopt;
        return true;
    };
    EXPECT_TRUE(wait_for<bool>(limits)) << "size limits of 320 x 240 to 800 x 600: " << hints_text(limited);

    // Maximised goes the same way as full screen, through the engine's window state.
    const auto fullscreen = window_titled("Fullscreen");
    ASSERT_NE(fullscreen, 0u);
    EXPECT_TRUE(has_states(fullscreen, {"_NET_WM_STATE_FULLSCREEN"}));

    // Withdrawn: no WM_STATE of the window manager's, never viewable.
    const auto hidden = window_titled("Hidden");
    ASSERT_NE(hidden, 0u);
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        auto state = x.property(hidden, "WM_STATE");
        if (!state || state->longs.empty() || state->longs[0] == 0) return true;
        return std::nullopt;
    })) << "the hidden window is managed";

    // Focus: not the flipped window, which may never take it.
    EXPECT_NE(x.active_window(), std::optional<unsigned long>(flipped));
}

// The abstract socket address of the program's channel for `profile`.
std::pair<sockaddr_un, socklen_t> channel_address(const fs::path& profile) {
    const auto name = casement::os::instance_channel_name(profile);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())};
}

// A socket listening under the program's channel name for `profile` that
// never answers, made as the user `uid` (root may make it for another).
struct ChannelHolder {
    int fd = -1;
    ChannelHolder(const fs::path& profile, uid_t uid) {
        const auto [address, size] = channel_address(profile);
        const uid_t self = ::geteuid();
        // A socket's credentials are its maker's when it starts listening.
        if (uid != self && ::seteuid(uid) != 0) return;
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0)) {
            ::close(fd);
            fd = -1;
        }
        if (uid != self && ::seteuid(self) != 0) std::abort();
    }
    ~ChannelHolder() {
        if (fd >= 0) ::close(fd);
    }
    ChannelHolder(const ChannelHolder&) = delete;
    ChannelHolder& operator=(const ChannelHolder&) = delete;
};

// A second start hands over: status 0, no output, the first window raised
// and focused while another window had the focus. The data folder's path is
// longer than a socket path may be.
TEST_F(DesktopWindow, SecondStartShowsTheFirstWindowAndEndsQuietly) {
    const fs::path home = desktop.folder.path() / "home";
    fs::path data = home / "data";
    ASSERT_LT(data.string().size(), 119u) << "a temporary folder too deep for this test";
    data /= std::string(120 - data.string().size() - 1, 'd');
    ASSERT_EQ(data.string().size(), 120u);
    const fs::path profile = data / "com.kemra.quorvanta";
    Started first;
    ASSERT_EQ(first.start(desktop, fs::canonical(QUORVANTA_PATH), home, desktop.folder.path() / "first", true, data), "");
    auto windows = first.windows(desktop, 1);
    ASSERT_EQ(windows.size(), 1u);
    const auto& x = *desktop.display;
    // The program raises its window as it leaves the placeholder document for
    // the start address, and the engine focuses the page it loads; only after
    // that may another window take the focus, or the start itself would take
    // it back on a slow machine.
    auto cdp = connect_automation(profile);
    ASSERT_TRUE(cdp) << cdp.error();
    auto page = page_past_placeholder(**cdp);
    ASSERT_TRUE(page) << "the program never went to its start address";
    auto session = (*cdp)->attach(page->value("targetId", std::string()));
    ASSERT_TRUE(session) << session.error();
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        auto loaded = (*cdp)->evaluate(*session, "document.readyState === 'complete' && document.hasFocus()", 5s);
        if (loaded && *loaded == true) return true;
        return std::nullopt;
    })) << "the start address never loaded with the focus";
    EXPECT_EQ(settled<std::optional<unsigned long>>([&] { return x.active_window(); }, windows.front()), windows.front());

    const auto other = x.make_window("another program");
    x.activate(other);
    ASSERT_EQ(settled<std::optional<unsigned long>>([&] { return x.active_window(); }, other), other);

    Spawned second({fs::canonical(QUORVANTA_PATH).string()}, desktop.environment(home, false, data),
                   desktop.folder.path());
    EXPECT_EQ(second.wait_exit(), 0) << second.err();
    EXPECT_EQ(second.out(), "");
    EXPECT_EQ(second.err(), "");
    EXPECT_EQ(settled<std::optional<unsigned long>>([&] { return x.active_window(); }, windows.front()), windows.front())
        << "the first window is not active";
    EXPECT_EQ(first.windows(desktop, 1).size(), 1u) << "a second window was opened";
}

// CPU seconds the process has used so far, user and system; negative when unreadable.
double cpu_seconds(pid_t pid) {
    const auto stat = quorvanta::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) return -1;
    // After the name: the state, ten more fields, then utime and stime.
    std::istringstream fields(stat.substr(name_end + 1));
    std::string skipped;
    for (int i = 0; i < 11; ++i) fields >> skipped;
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return -1;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A local process holds many more silent connections to the first instance
// than that instance has descriptors left: it stays idle, and a second start
// still hands over.
TEST_F(DesktopWindow, SecondStartHandsOverPastMoreSilentConnectionsThanDescriptors) {
    const fs::path home = desktop.folder.path() / "home";
    const fs::path profile = home / "data" / "com.kemra.quorvanta";
    Started first;
    ASSERT_EQ(first.start(desktop, fs::canonical(QUORVANTA_PATH), home, desktop.folder.path() / "first", true), "");
    auto windows = first.windows(desktop, 1);
    ASSERT_EQ(windows.size(), 1u);
    const auto& x = *desktop.display;
    auto cdp = connect_automation(profile);
    ASSERT_TRUE(cdp) << cdp.error();
    ASSERT_TRUE(page_past_placeholder(**cdp)) << "the program never went to its start address";
    EXPECT_EQ(settled<std::optional<unsigned long>>([&] { return x.active_window(); }, windows.front()), windows.front());

    // Room for a few descriptors more than the program holds now.
    const pid_t program = first.run->pid();
    const auto open_now = std::distance(fs::directory_iterator("/proc/" + std::to_string(program) + "/fd"),
                                        fs::directory_iterator());
    constexpr rlim_t room = 16;
    rlimit limit{};
    ASSERT_EQ(::prlimit(program, RLIMIT_NOFILE, nullptr, &limit), 0);
    limit.rlim_cur = static_cast<rlim_t>(open_now) + room;
    ASSERT_EQ(::prlimit(program, RLIMIT_NOFILE, &limit, nullptr), 0);

    // Each connect waits for room in the channel's backlog: a healthy channel
    // makes room at once, a stuck one never.
    const auto [address, size] = channel_address(profile);
    constexpr std::size_t silent = 400;
    std::vector<int> held;
    std::shared_ptr<void> close_held(nullptr, [&](void*) {
        for (int fd : held) ::close(fd);
    });
    while (held.size() < silent) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const timeval patience{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof(patience));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
            ::close(fd);
            break;
        }
        held.push_back(fd);
    }
    EXPECT_EQ(held.size(), silent) << "the channel stopped taking connections";

    const auto other = x.make_window("another program");
    x.activate(other);
    ASSERT_EQ(settled<std::optional<unsigned long>>([&] { return x.active_window(); }, other), other);

    // The CPU use is read over two seconds at least, the connections still
    // held and the second start among them.
    const auto since = std::chrono::steady_clock::now();
    const double cpu_before = cpu_seconds(program);
    Spawned second({fs::canonical(QUORVANTA_PATH).string()}, desktop.environment(home), desktop.folder.path());
    const auto status = second.wait_exit();
    std::this_thread::sleep_until(since + 2s);
    const double cpu_after = cpu_seconds(program);
    const double per_second =
        (cpu_after - cpu_before) / std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();

    EXPECT_EQ(status, 0) << second.err();
    EXPECT_EQ(second.err(), "");
    EXPECT_EQ(settled<std::optional<unsigned long>>([&] { return x.active_window(); }, windows.front()), windows.front())
        << "the first window is not active";
    ASSERT_GE(cpu_before, 0);
    ASSERT_GE(cpu_after, 0);
    RecordProperty("cpu_seconds_per_second", std::to_string(per_second));
    EXPECT_LT(per_second, 0.3) << "CPU seconds per second of the first instance";
}

// Something of this user's that holds the channel but never answers: after
// 5 s the second start meets the profile lock and ends as before, naming the folder.
TEST_F(DesktopWindow, UnansweringFirstInstanceLeavesTheProfileError) {
    const fs::path home = desktop.folder.path() / "home";
    const fs::path profile = home / "data" / "com.kemra.quorvanta";
    fs::create_directories(profile);
    ::chmod(profile.c_str(), 0700);
    const ChannelHolder holder(profile, ::geteuid());
    ASSERT_GE(holder.fd, 0);
    // The engine's lock of a live process on this host (this test's).
    char host[256] = {};
    ::gethostname(host, sizeof(host) - 1);
    fs::create_symlink(std::string(host) + "-" + std::to_string(::getpid()), profile / "SingletonLock");

    Spawned second({fs::canonical(QUORVANTA_PATH).string()}, desktop.environment(home), desktop.folder.path());
    EXPECT_EQ(second.wait_exit(), 101);
    EXPECT_NE(second.err().find("another instance is already running with the profile folder " + profile.string()),
              std::string::npos)
        << second.err();
}

// Another user got the channel's name first: the program does not send it the
// request, and starts on its own without a channel.
TEST_F(DesktopWindow, ChannelNameHeldByAnotherUserIsNotAsked) {
    if (::geteuid() != 0) GTEST_SKIP() << "a socket of another user's needs root";
    const fs::path home = desktop.folder.path() / "home";
    const fs::path profile = home / "data" / "com.kemra.quorvanta";
    const ChannelHolder holder(profile, 65534);
    ASSERT_GE(holder.fd, 0);
    Started first;
    ASSERT_EQ(first.start(desktop, fs::canonical(QUORVANTA_PATH), home, desktop.folder.path() / "first"), "");
    EXPECT_EQ(first.windows(desktop, 1).size(), 1u);
    // Every connection the program made, read to its end: nothing was sent.
    ::fcntl(holder.fd, F_SETFL, O_NONBLOCK);
    int connections = 0;
    for (int peer; (peer = ::accept(holder.fd, nullptr, nullptr)) >= 0; ++connections) {
        char buffer[16];
        ssize_t got = 0;
        while ((got = ::recv(peer, buffer, sizeof(buffer), 0)) < 0 && errno == EINTR) {
        }
        ::close(peer);
        EXPECT_EQ(got, 0) << "the program sent its request to another user's socket";
    }
    EXPECT_EQ(connections, 1);
}

// In the user's runtime folder the channel is a file only the user can
// make: another user holding the abstract name changes nothing.
TEST_F(DesktopWindow, ChannelInTheRuntimeFolderHandsOverWhateverAnotherUserHolds) {
    const fs::path home = desktop.folder.path() / "home";
    const fs::path profile = home / "data" / "com.kemra.quorvanta";
    desktop.runtime_folder = desktop.folder.path() / "runtime";
    std::shared_ptr<void> no_runtime_folder_after(nullptr, [&](void*) { desktop.runtime_folder.clear(); });
    fs::create_directories(desktop.runtime_folder);
    fs::permissions(desktop.runtime_folder, fs::perms::owner_all, fs::perm_options::replace);
    std::optional<ChannelHolder> squatter;
    if (::geteuid() == 0) {
        squatter.emplace(profile, 65534);
        ASSERT_GE(squatter->fd, 0);
    }
    Started first;
    ASSERT_EQ(first.start(desktop, fs::canonical(QUORVANTA_PATH), home, desktop.folder.path() / "first"), "");
    ASSERT_EQ(first.windows(desktop, 1).size(), 1u);
    std::vector<fs::path> sockets;
    for (const auto& entry : fs::directory_iterator(desktop.runtime_folder))
        if (entry.is_socket()) sockets.push_back(entry.path());
    ASSERT_EQ(sockets.size(), 1u) << "the channel is not in the runtime folder";
    struct stat info {};
    ASSERT_EQ(::stat(sockets.front().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Spawned second({fs::canonical(QUORVANTA_PATH).string()}, desktop.environment(home), desktop.folder.path());
    EXPECT_EQ(second.wait_exit(), 0) << second.err();
    EXPECT_EQ(second.err(), "");
    EXPECT_EQ(first.windows(desktop, 1).size(), 1u) << "a second window was opened";
}

// A profile folder another user made beforehand, open to all in a shared
// parent: the program neither uses nor changes it, and says why.
TEST_F(DesktopWindow, ProfileFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    const fs::path home = desktop.folder.path() / "home";
    const fs::path profile = home / "data" / "com.kemra.quorvanta";
    fs::create_directories(profile);
    ASSERT_EQ(::chmod(profile.parent_path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(profile.c_str(), 0777), 0);
    ASSERT_EQ(::chown(profile.c_str(), 65534, 65534), 0);

    Spawned start({fs::canonical(QUORVANTA_PATH).string()}, desktop.environment(home), desktop.folder.path());
    EXPECT_EQ(start.wait_exit(), 101);
    EXPECT_NE(start.err().find("cannot use the profile folder: " + profile.string() +
                               " is owned by another user (uid 65534)"),
              std::string::npos)
        << start.err();
    struct stat info {};
    ASSERT_EQ(::lstat(profile.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0777u);
    EXPECT_TRUE(fs::is_empty(profile)) << "the program wrote into it";
}

// The window on screens it does not fit at its entry's size: made to fit the
// work area, frame and title bar included, centred; on one it fits, left at
// the entry's size.
struct ScreenCase {
    const char* name;
    const char* screen;  // Xvfb's
    std::map<std::string, std::string> environment;
    bool fits;           // the entry's 1280 x 800 with its frame
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class WindowOnAScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(WindowOnAScreen, IsWhollyOnTheScreen) {
    const auto& c = GetParam();
    if (auto missing = quorvanta::testing::DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
    TempFolder folder;
    quorvanta::testing::DesktopProgram program;
    program.desktop.screen = c.screen;
    ASSERT_EQ(program.start(QUORVANTA_PATH, folder.path(), c.environment), "");
    auto& display = *program.desktop.display;
    unsigned width = 0, height = 0;
    ASSERT_EQ(std::sscanf(c.screen, "%ux%u", &width, &height), 2);
    struct Placed {
        int left, top, right, bottom;
        unsigned client_width, client_height;
    };
    const auto placed = [&]() -> std::optional<Placed> {
        auto origin = display.to_screen(program.window, 0, 0);
        auto size = display.client_size(program.window);
        auto frame = display.property(program.window, "_NET_FRAME_EXTENTS");
        if (!origin || !size || !frame || frame->longs.size() < 4) return std::nullopt;
        return Placed{origin->first - static_cast<int>(frame->longs[0]), origin->second - static_cast<int>(frame->longs[2]),
                      origin->first + static_cast<int>(size->first + frame->longs[1]),
                      origin->second + static_cast<int>(size->second + frame->longs[3]), size->first, size->second};
    };
    auto on_screen = wait_for<Placed>([&]() -> std::optional<Placed> {
        auto now = placed();
        if (now && now->left >= 0 && now->top >= 0 && now->right <= static_cast<int>(width) &&
            now->bottom <= static_cast<int>(height))
            return now;
        return std::nullopt;
    });
    auto last = placed();
    ASSERT_TRUE(on_screen) << "the window reaches past the screen: "
                           << (last ? std::to_string(last->left) + "," + std::to_string(last->top) + " to " +
                                          std::to_string(last->right) + "," + std::to_string(last->bottom)
                                    : std::string("not placed"));
    if (c.fits) {
        // At the entry's size once the engine's own fit is done.
        EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
            auto size = display.client_size(program.window);
            if (size && *size == std::pair{1280u, 800u}) return true;
            return std::nullopt;
        })) << "the window is not at the entry's size";
    } else {
        // Made to fit, not shrunk to nothing.
        EXPECT_GT(on_screen->client_width, width / 2);
        EXPECT_GT(on_screen->client_height, height / 2);
    }
    // The page still answers at its new size.
    EXPECT_TRUE(program.cdp->evaluate(program.session, "innerWidth > 0").value_or(Json()) == true);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowOnAScreen,
    ::testing::Values(ScreenCase{"Fits1600x1000", "1600x1000x24", {}, true},
                      ScreenCase{"Laptop1366x768", "1366x768x24", {}, false},
                      ScreenCase{"Scale2On1920x1080", "1920x1080x24", {{"GDK_SCALE", "2"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

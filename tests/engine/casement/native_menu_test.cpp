// Native menus of the Chromium backend on a real desktop: Xvfb with openbox,
// a session bus of the test's own with the stand-in global menu registrar,
// and the menu probe (a program on casement alone) with one real window.
// The window menu reaches the registrar and the window for its X id and is
// read and clicked as a panel does; its accelerators, pressed on the real
// keyboard (XTest), choose their entries before the page sees them; popups
// show where they are asked for and are chosen from with the real pointer and
// keyboard.
#include "engine_harness.hpp"
#include "desktop_program.hpp"
#include "keyboard.hpp"
#include "os/png_encode.hpp"
#include "processes.hpp"
#include "program_process.hpp"
#include "support/appmenu_registrar.hpp"
#include "support/dbusmenu_client.hpp"
#include "virtual_desktop.hpp"
#include "x11_windows.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using casement::testing::HttpServer;
using casement::testing::processes_in_group;
using quorvanta::testing::DbusMenuClient;
using quorvanta::testing::Keyboard;
using quorvanta::testing::label_of;
using quorvanta::testing::SessionBus;
using quorvanta::testing::Spawned;
using quorvanta::testing::StandInRegistrar;
using quorvanta::testing::TempFolder;
using quorvanta::testing::VirtualDesktop;
using quorvanta::testing::wait_for;
using quorvanta::testing::XDisplay;
using Json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Checked in SetUp: the tests are skipped where this binary is not installed.
constexpr const char* chromium = "/usr/lib/chromium/chromium";

// Every key the page receives, as its modifiers (C Ctrl, S Shift, A Alt) and code.
constexpr const char* page = R"html(<!doctype html><title>menus</title>
<body style="margin:0;height:100vh;background:#2d6a8f">
<script>
window.keys = [];
addEventListener("keydown", (e) => keys.push((e.ctrlKey ? "C" : "") + (e.shiftKey ? "S" : "") + (e.altKey ? "A" : "") + e.code));
</script>)html";

// Builds one entry of the probe's TREE; the fields in more are added or replace the first two.
// item(5, "Print", {{"enabled", false}}) gives tag 5, text Print, enabled false, and no kind,
// which the probe reads as a plain item.
Json item(std::uint64_t tag, std::string text, Json more = Json::object()) {
    Json entry{{"tag", tag}, {"text", std::move(text)}};
    entry.update(more);
    return entry;
}

// Alt and super are left out, which the probe reads as not held. chord("K") is Ctrl+Shift+K and
// chord("O", true, false) is Ctrl+O.
Json chord(std::string key, bool ctrl = true, bool shift = true) {
    return Json{{"ctrl", ctrl}, {"shift", shift}, {"key", std::move(key)}};
}

// The probe, its commands written to a FIFO it reads and its output read from its file.
class Probe {
public:
    Probe(const fs::path& folder, const std::string& url, std::map<std::string, std::string> env) {
        fs::create_directories(folder);
        // The FIFO has to exist before the probe is started, or the probe's reader could find no
        // file to open and would end without taking a command.
        fifo_path_ = folder / "commands";
        ::mkfifo(fifo_path_.c_str(), 0600);
        process_ = std::make_unique<Spawned>(
            std::vector<std::string>{MENU_PROBE_PATH, "--url=" + url, "--profile=" + (folder / "profile").string(),
                                     "--commands=" + fifo_path_.string()},
            env, folder);
    }
    ~Probe() {
        // Closing the writing end gives the probe's reader its end of file.
        if (fifo_ >= 0) ::close(fifo_);
    }

    // The probe opens its end once its window exists.
    bool send(const Json& command) {
        // Opened on the first command and kept open until the destructor: closing it between
        // commands would look like the end of input, and the probe would stop reading.
        if (fifo_ < 0) {
            auto opened = wait_for<int>([&]() -> std::optional<int> {
                // Without a reader, a non-blocking open for writing fails at once, so the wait can
                // retry and give up; a blocking one would hang if the probe had died.
                // Close-on-exec keeps other programs started by the test from inheriting this end
                // and holding the FIFO open.
                const int fd = ::open(fifo_path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) return fd;
                return std::nullopt;
            });
            if (!opened) return false;
            fifo_ = *opened;
        }
        // The newline ends the command for the probe's getline. A full pipe, a short write or a
        // reader that has gone all count as failure.
        const auto line = command.dump() + "\n";
        return ::write(fifo_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }

    // The text after the prefix on each output line that starts with it, in order.
    std::vector<std::string> lines(const std::string& prefix) const {
        // Reads the whole output anew on each call, so earlier lines stay counted. Callers that
        // want a fresh answer count first and then wait for one more. For "popup-done 1 2" and the
        // prefix "popup-done " the text found is "1 2".
        std::vector<std::string> found;
        std::istringstream out(process_->out());
        for (std::string line; std::getline(out, line);)
            if (line.starts_with(prefix)) found.push_back(line.substr(prefix.size()));
        return found;
    }
    // Until there are at least `count` such lines; the last of them.
    std::optional<std::string> wait_line(const std::string& prefix, std::size_t count = 1) const {
        return wait_for<std::string>([&]() -> std::optional<std::string> {
            auto found = lines(prefix);
            // Takes the line at position count even if later ones are there already, which pairs
            // an answer with its question.
            if (found.size() >= count) return found[count - 1];
            return std::nullopt;
        });
    }
    // The keys the page has received so far.
    std::vector<std::string> page_keys() {
        // Counted before sending, since a quick answer would otherwise be counted as an old one
        // and the wait would be for a line that never comes. The list holds all keys since the
        // page loaded; asking does not clear it. An empty result can also mean that the probe did
        // not answer.
        const auto asked = lines("keys ").size() + 1;
        if (!send({{"op", "keys"}})) return {};
        auto keys = wait_line("keys ", asked);
        if (!keys) return {};
        // The probe answers "error" when the script fails; that is not JSON, so it is discarded
        // here and becomes an empty list.
        auto parsed = Json::parse(*keys, nullptr, false);
        return parsed.is_array() ? parsed.get<std::vector<std::string>>() : std::vector<std::string>{};
    }
    std::string err() const { return process_->err(); }
    std::string out() const { return process_->out(); }
    bool started() const { return process_->spawned(); }
    // Closes the window, which ends the probe; its exit status (a sanitizer's report fails it).
    std::optional<int> close() {
        // Gives no value if the command could not be sent, which differs from exit status 0 and so
        // fails the check in TearDown.
        if (!send({{"op", "close"}})) return std::nullopt;
        return process_->wait_exit();
    }

private:
    fs::path fifo_path_;
    int fifo_ = -1;
    std::unique_ptr<Spawned> process_;
};

// Waits until the page has heard the key (by its code) `count` times.
bool page_heard(Probe& probe, const std::string& code, long count = 1) {
    // Asks the page again on each try. The code must match whole, modifiers included: "F9" does
    // not count a press with Ctrl held, which is recorded as "CF9".
    return wait_for<bool>([&]() -> std::optional<bool> {
               if (std::ranges::count(probe.page_keys(), code) >= count) return true;
               return std::nullopt;
           })
        .has_value();
}

// Gives each test its own bus, desktop, page server and keyboard. A test starts the probe, and the
// registrar if it needs one, when its scenario calls for it, because the order of the two is part
// of what is tested.
class NativeMenus : public ::testing::Test {
protected:
    void SetUp() override {
        // A probe that died leaves its FIFO without a reader: a write then fails instead.
        std::signal(SIGPIPE, SIG_IGN);
        // A skip here leaves out the test body, but TearDown still runs, with no probe.
        if (auto missing = VirtualDesktop::missing_tool()) GTEST_SKIP() << *missing;
        for (const char* tool : {"/usr/bin/dbus-daemon", chromium})
            if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
        // Both start calls return the error as text, empty on success, so a failure prints its
        // reason. The keyboard below needs the display to be running already.
        ASSERT_EQ(bus.start(folder.path() / "bus"), "");
        ASSERT_EQ(desktop.start(folder.path()), "");
        keyboard = Keyboard::open(desktop.display_name, desktop.xauthority);
        ASSERT_TRUE(keyboard) << "no XTest on the virtual display";
        server.serve_html("/", page);
    }

    void TearDown() override {
        // Without a loaded page there is nothing to close in an orderly way, and trying would add
        // a second failure to the one that matters.
        if (!probe || !probe->started() || !probe->lines("loaded").size()) return;
        EXPECT_EQ(probe->close(), 0) << "the probe did not end cleanly: " << probe->err();
    }

    // A failed ASSERT leaves just this helper, not the test that called it, which is why the tests
    // wrap this and the other asserting helpers in ASSERT_NO_FATAL_FAILURE.
    void start_registrar() {
        auto started = StandInRegistrar::start(bus.address);
        ASSERT_TRUE(started) << started.error();
        registrar = std::move(*started);
    }

    // Starts the probe and waits until its page has loaded in a window the window manager shows.
    void start_probe(std::map<std::string, std::string> extra = {}) {
        auto env = desktop.display_environment();
        env.insert({{"HOME", (folder.path() / "home").string()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address}});
        // Assigned last so that a test can replace the values above; insert would keep the old
        // ones. The test without a session bus depends on this for the bus address.
        for (auto& [name, value] : extra) env[name] = value;
        probe = std::make_unique<Probe>(folder.path() / "probe", server.url("/"), env);
        ASSERT_TRUE(probe->started()) << "cannot start " << MENU_PROBE_PATH;
        ASSERT_TRUE(probe->wait_line("loaded")) << probe->err();
        // The probe writes the pid before "loaded", so the line is there by now. The fallback "-1"
        // keeps stoi from throwing if it is not.
        const auto engine = std::stoi(probe->wait_line("engine-pid ").value_or("-1"));
        auto found = wait_for<unsigned long>([&]() -> std::optional<unsigned long> {
            // The window is looked up among those of the engine's process group. A WM_STATE of 1
            // is the normal state: the window manager has taken the window and shows it. A loaded
            // page alone does not prove that.
            for (auto w : desktop.display->client_windows(processes_in_group(engine)))
                if (auto state = desktop.display->property(w, "WM_STATE");
                    state && !state->longs.empty() && state->longs[0] == 1)
                    return w;
            return std::nullopt;
        });
        ASSERT_TRUE(found) << "the probe's window is not shown";
        window = *found;
    }

    void set_window_menu(const Json& menu) {
        // Counted before sending so that the answer to an earlier menu is not taken for this one.
        // A null menu takes the window's menu away.
        const auto before = probe->lines("window-menu-set").size();
        ASSERT_TRUE(probe->send({{"op", "window_menu"}, {"menu", menu}}));
        ASSERT_TRUE(probe->wait_line("window-menu-set", before + 1));
    }

    // The keeper sends the window manager this request after the chords'
    // grabs: once the window is maximised, the server has the grabs.
    void wait_until_chords_taken() {
        // The command toggles, so this works once per test, on a window that is not maximised yet,
        // and after the menu whose chords are to be in place has been set.
        ASSERT_TRUE(probe->send({{"op", "toggle_maximize"}}));
        ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
            auto states = desktop.display->atom_names(window, "_NET_WM_STATE");
            if (std::ranges::count(states, "_NET_WM_STATE_MAXIMIZED_VERT") == 1) return true;
            return std::nullopt;
        })) << "the window was never maximised";
    }

    // Until the page itself has the keyboard's focus: keys pressed before would go elsewhere.
    // The engine makes hidden windows of its own on the first key it gets (its
    // input method's), which can take the focus: a plain key first, heard by
    // the page, then the focus again, then each chord, then a plain key the
    // page must hear: once it has, every chord before it was delivered or taken.
    void press_chords() {
        ASSERT_NO_FATAL_FAILURE(focus_window());
        ASSERT_TRUE(keyboard->press({"F9"}));
        ASSERT_TRUE(page_heard(*probe, "F9")) << "the page never got the first key";
        ASSERT_NO_FATAL_FAILURE(focus_window());
        // Together these cover the entries of edit_menu: k belongs to the live one, l to the one
        // that is only shown, y to the disabled one. With Ctrl and Shift held the page would
        // record them as CSKeyK, CSKeyL and CSKeyY.
        for (const char* key : {"k", "l", "y"}) ASSERT_TRUE(keyboard->press({"Control_L", "Shift_L", key})) << key;
        ASSERT_TRUE(keyboard->press({"x"}));
        ASSERT_TRUE(page_heard(*probe, "KeyX")) << "the page never got the plain key; the probe wrote:\n"
                                                << probe->out() << probe->err();
    }

    void focus_window() {
        // Asks for activation again on each try until the window manager reports this window as
        // the active one.
        ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
            if (desktop.display->active_window() == window) return true;
            desktop.display->activate(window);
            return std::nullopt;
        })) << "the window never got the focus";
        // An active window does not yet mean that the page inside has the focus, so the page is
        // asked too. A missing answer compares unequal to "true" and leads to another try.
        ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
            const auto asked = probe->lines("focused ").size() + 1;
            if (!probe->send({{"op", "focused"}})) return std::nullopt;
            if (probe->wait_line("focused ", asked) == "true") return true;
            return std::nullopt;
        })) << "the page never got the keyboard's focus";
    }

    // Needs a registrar that is running. Like wait_line, it returns the registration at position
    // count, not the newest.
    std::optional<StandInRegistrar::Registration> wait_registration(std::size_t count = 1) {
        return wait_for<StandInRegistrar::Registration>([&]() -> std::optional<StandInRegistrar::Registration> {
            auto all = registrar->registrations();
            if (all.size() >= count) return all[count - 1];
            return std::nullopt;
        });
    }

    // No value means that the window lacks the property, which is how the tests tell that a menu
    // is not named on it.
    std::optional<std::string> window_text(const std::string& property) const {
        auto value = desktop.display->property(window, property);
        if (!value) return std::nullopt;
        return value->text;
    }

    // The popup's menu window on the screen, once it is shown.
    std::optional<XDisplay::Rect> wait_menu() const {
        return wait_for<XDisplay::Rect>([&] { return desktop.display->shown_menu(); });
    }
    // The popup's answer and the disappearance of its window are separate events, so the second is
    // waited for instead of checked once.
    bool wait_no_menu() const {
        return wait_for<bool>([&]() -> std::optional<bool> {
                   if (!desktop.display->menu_shown()) return true;
                   return std::nullopt;
               })
            .has_value();
    }

    // Sends the request and returns without waiting for the menu. The place is counted from the
    // window's client area; without one, "at" stays null and the probe leaves the place open.
    void popup(int id, const Json& menu, std::optional<std::pair<int, int>> at) {
        Json command{{"op", "popup"}, {"id", id}, {"menu", menu}, {"at", nullptr}};
        if (at) command["at"] = {{"x", at->first}, {"y", at->second}};
        ASSERT_TRUE(probe->send(command));
    }

    std::pair<int, int> client_origin() const {
        // If the position cannot be read, (-1, -1) stands for it, and the checks that compare
        // against the origin then print that pair.
        return desktop.display->to_screen(window, 0, 0).value_or(std::pair<int, int>{-1, -1});
    }

    // The screen as a PNG in the test's output folder, to be looked at.
    void screenshot(const std::string& name) const {
        auto image = desktop.display->screen_image();
        ASSERT_TRUE(image) << "cannot read the screen";
        // The pixels are moved out of the image here, so it cannot be used for them afterwards;
        // width and height are read first.
        auto png = casement::os::encode_png({image->width, image->height, std::move(image->rgba)});
        ASSERT_FALSE(png.empty());
        fs::create_directories(TEST_OUTPUT_DIR);
        std::ofstream(fs::path(TEST_OUTPUT_DIR) / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }

    // Members are destroyed from the bottom up: the probe goes before the registrar, the page
    // server, the desktop and the bus it talks to, and the folder holding its files goes last.
    TempFolder folder;
    SessionBus bus;
    VirtualDesktop desktop;
    std::optional<Keyboard> keyboard;
    HttpServer server;
    std::unique_ptr<StandInRegistrar> registrar;
    std::unique_ptr<Probe> probe;
    // The X id of the probe's window, 0 until start_probe has found it.
    unsigned long window = 0;
};

// What a panel shows of the menu, one line per item: the label or "---",
// then [off] when disabled and [x] or [ ] for a check.
void describe(const DbusMenuClient::Item& item, int depth, std::vector<std::string>& lines) {
    // Walks the children depth first, two spaces per level, and leaves out the item it is given,
    // so the root of a layout prints no line of its own.
    for (const auto& child : item.children) {
        std::string line(static_cast<std::size_t>(2 * depth), ' ');
        auto type = child.properties.find("type");
        // An item without a type is an ordinary one.
        if (type != child.properties.end() && type->second == DbusMenuClient::Value(std::string("separator"))) {
            line += "---";
        } else {
            line += label_of(child);
            // Looked up with at, so the menu has to send "enabled" for each item that is not a
            // separator; an absent property throws.
            if (child.properties.at("enabled") == DbusMenuClient::Value(false)) line += " [off]";
            // An item that is no check has no toggle-state and gets no box. For a check, the
            // integer 1 prints [x] and any other value [ ].
            if (auto state = child.properties.find("toggle-state"); state != child.properties.end())
                line += state->second == DbusMenuClient::Value(std::int32_t{1}) ? " [x]" : " [ ]";
        }
        lines.push_back(line);
        describe(child, depth + 1, lines);
    }
}

std::vector<std::string> shown(const DbusMenuClient& client) {
    auto layout = client.layout();
    // A failed read becomes a single line in parentheses, so that the comparison fails and shows
    // the error beside the expected menu.
    if (!layout) return {"(" + layout.error() + ")"};
    std::vector<std::string> lines;
    describe(layout->root, 0, lines);
    return lines;
}

// Searches depth first by the label as the panel gets it, for example "Save__as". 0 means not
// found, which cannot be mistaken for an entry because the protocol keeps id 0 for the root.
std::int32_t id_of(const DbusMenuClient::Item& item, const std::string& label) {
    for (const auto& child : item.children) {
        if (label_of(child) == label) return child.id;
        if (auto found = id_of(child, label)) return found;
    }
    return 0;
}

// The underscore in "Save_as" is deliberate: in the bus protocol's labels a single one marks the
// access key, so a literal one must arrive doubled, as "Save__as".
Json file_menu(bool autosave) {
    return Json::array({item(1, "File",
                             {{"kind", "submenu"},
                              {"children", Json::array({item(2, "Open"), item(3, "Save_as"),
                                                        item(4, "Autosave", {{"kind", "check"}, {"checked", autosave}}),
                                                        item(5, "Print", {{"enabled", false}})})}})});
}

// Follows one menu through its life with a panel: registered, read, changed in state, changed in
// shape, clicked. The steps build on each other, since the same client and registration are used
// to the end.
TEST_F(NativeMenus, TheWindowMenuReachesTheRegistrarForItsWindowAndReadsAsTheTree) {
    ASSERT_NO_FATAL_FAILURE(start_registrar());
    ASSERT_NO_FATAL_FAILURE(start_probe());
    ASSERT_NO_FATAL_FAILURE(set_window_menu(file_menu(true)));

    auto registration = wait_registration();
    ASSERT_TRUE(registration) << "RegisterWindow never came";
    EXPECT_EQ(registration->window, window) << "registered for another window";
    // Desktops that read the menu from the window find the same address there.
    EXPECT_EQ(window_text("_KDE_NET_WM_APPMENU_SERVICE_NAME"), registration->sender);
    EXPECT_EQ(window_text("_KDE_NET_WM_APPMENU_OBJECT_PATH"), registration->menu_path);

    auto connected = DbusMenuClient::connect(bus.address, registration->sender, registration->menu_path);
    ASSERT_TRUE(connected) << connected.error();
    auto& client = **connected;
    EXPECT_EQ(shown(client),
              (std::vector<std::string>{"File", "  Open", "  Save__as", "  Autosave [x]", "  Print [off]"}));

    // A state changed: the panel is told of the item's properties.
    ASSERT_NO_FATAL_FAILURE(set_window_menu(file_menu(false)));
    // The first number is for LayoutUpdated signals, the second for ItemsPropertiesUpdated. A
    // changed check mark asks for the second kind.
    ASSERT_TRUE(client.wait_for_signals(0, 1, 30s)) << "no ItemsPropertiesUpdated";
    EXPECT_EQ(shown(client),
              (std::vector<std::string>{"File", "  Open", "  Save__as", "  Autosave [ ]", "  Print [off]"}));
    // An entry added: the layout.
    auto more = file_menu(false);
    more[0]["children"].push_back(item(6, "Quit"));
    ASSERT_NO_FATAL_FAILURE(set_window_menu(more));
    ASSERT_TRUE(client.wait_for_signals(1, 1, 30s)) << "no LayoutUpdated";
    EXPECT_EQ(shown(client), (std::vector<std::string>{"File", "  Open", "  Save__as", "  Autosave [ ]",
                                                       "  Print [off]", "  Quit"}));

    // A click as the panel sends it: the entry's tag, once.
    auto layout = client.layout();
    ASSERT_TRUE(layout);
    // Save_as has tag 3 and Print is disabled. Print is clicked last, so the exact comparison
    // below would show a 5 if the disabled entry had reacted.
    ASSERT_TRUE(client.event(id_of(layout->root, "Save__as"), "clicked"));
    ASSERT_TRUE(client.event(id_of(layout->root, "Print"), "clicked"));
    ASSERT_TRUE(probe->wait_line("chosen "));
    probe->page_keys();  // every report before this answer is in the output
    EXPECT_EQ(probe->lines("chosen "), std::vector<std::string>{"3"}) << "the disabled Print chose something";
    EXPECT_EQ(registrar->registrations().size(), 1u) << "registered again for an update";
}

TEST_F(NativeMenus, ARemovedWindowMenuLeavesTheRegistrarAndTheWindow) {
    ASSERT_NO_FATAL_FAILURE(start_registrar());
    ASSERT_NO_FATAL_FAILURE(start_probe());
    ASSERT_NO_FATAL_FAILURE(set_window_menu(file_menu(true)));
    auto registration = wait_registration();
    ASSERT_TRUE(registration);

    ASSERT_NO_FATAL_FAILURE(set_window_menu(nullptr));
    ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (!registrar->unregistrations().empty()) return true;
        return std::nullopt;
    })) << "UnregisterWindow never came";
    // The registrar's messages carry window ids as 32-bit numbers, while Xlib's type is wider on
    // 64-bit systems.
    EXPECT_EQ(registrar->unregistrations(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(window)});
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (!window_text("_KDE_NET_WM_APPMENU_SERVICE_NAME") && !window_text("_KDE_NET_WM_APPMENU_OBJECT_PATH"))
            return true;
        return std::nullopt;
    })) << "the window still names the menu";
    // Connecting still succeeds because the probe itself is still on the bus; it is reading the
    // layout that has to fail.
    auto client = DbusMenuClient::connect(bus.address, registration->sender, registration->menu_path);
    ASSERT_TRUE(client);
    EXPECT_FALSE((*client)->layout()) << "the menu is still on the bus";
}

// The probe starts first and with no registrar at all, so the registration can come just from the
// probe noticing that the name has got an owner.
TEST_F(NativeMenus, ARegistrarThatStartsLaterOrAnewIsToldOfTheWindow) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    ASSERT_NO_FATAL_FAILURE(set_window_menu(file_menu(true)));
    // Exported and named on the window: there was no registrar to tell.
    ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (window_text("_KDE_NET_WM_APPMENU_OBJECT_PATH")) return true;
        return std::nullopt;
    }));

    ASSERT_NO_FATAL_FAILURE(start_registrar());
    auto first = wait_registration();
    ASSERT_TRUE(first) << "the registrar that came later was never told";
    EXPECT_EQ(first->window, window);

    // A panel that restarts (a new owner of the name) is told again.
    registrar.reset();
    ASSERT_NO_FATAL_FAILURE(start_registrar());
    auto again = wait_registration();
    ASSERT_TRUE(again) << "the new registrar was never told";
    EXPECT_EQ(again->window, window);
    // The path stays the same: the exported menu is kept and announced again, not built anew.
    EXPECT_EQ(again->menu_path, first->menu_path);
}

// Three chords with different fates: Find (7) is taken from the keyboard, Copy (8) just displays
// its chord, and Locked (9) is disabled. The last two have to be left to the page.
Json edit_menu() {
    return Json::array({item(1, "Edit",
                             {{"kind", "submenu"},
                              {"children", Json::array({item(7, "Find", {{"accelerator", chord("K")}}),
                                                        item(8, "Copy", {{"accelerator", chord("L")},
                                                                         {"shown_only", true}}),
                                                        item(9, "Locked", {{"accelerator", chord("Y")},
                                                                           {"enabled", false}})})}})});
}

TEST_F(NativeMenus, AnAcceleratorOfTheFocusedWindowChoosesItsEntryAndThePageNeverSeesIt) {
    ASSERT_NO_FATAL_FAILURE(start_registrar());
    ASSERT_NO_FATAL_FAILURE(start_probe());
    ASSERT_NO_FATAL_FAILURE(set_window_menu(edit_menu()));
    ASSERT_NO_FATAL_FAILURE(wait_until_chords_taken());
    ASSERT_NO_FATAL_FAILURE(press_chords());

    // Needs no wait of its own: press_chords returns once the page has heard the plain key that
    // was pressed after the chords. The exact list also rules out 8, 9 and a second 7.
    EXPECT_EQ(probe->lines("chosen "), std::vector<std::string>{"7"});
    const auto keys = probe->page_keys();
    EXPECT_EQ(std::ranges::count(keys, "CSKeyK"), 0) << "the page saw the accelerator";
    EXPECT_EQ(std::ranges::count(keys, "CSKeyL"), 1) << "a chord only shown reaches the page";
    EXPECT_EQ(std::ranges::count(keys, "CSKeyY"), 1) << "a disabled entry's chord reaches the page";
}

TEST_F(NativeMenus, AcceleratorsWorkWithoutASessionBus) {
    // Both paths lie in the test's folder and are never created. The runtime folder is replaced as
    // well because bus libraries can fall back to a socket in it when the address is of no use.
    ASSERT_NO_FATAL_FAILURE(start_probe({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-bus").string()},
                                         {"XDG_RUNTIME_DIR", (folder.path() / "no-runtime").string()}}));
    ASSERT_NO_FATAL_FAILURE(set_window_menu(edit_menu()));
    ASSERT_NO_FATAL_FAILURE(wait_until_chords_taken());
    ASSERT_NO_FATAL_FAILURE(press_chords());

    EXPECT_EQ(probe->lines("chosen "), std::vector<std::string>{"7"});
    EXPECT_EQ(std::ranges::count(probe->page_keys(), "CSKeyK"), 0);
    EXPECT_FALSE(window_text("_KDE_NET_WM_APPMENU_OBJECT_PATH")) << "no menu to name without a bus";
}

TEST_F(NativeMenus, AMenuTakenAwayTakesItsAcceleratorsWithIt) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    ASSERT_NO_FATAL_FAILURE(set_window_menu(edit_menu()));
    ASSERT_NO_FATAL_FAILURE(set_window_menu(nullptr));
    // The menu is already gone here; the maximise request now marks the point by which the chords
    // have been let go.
    ASSERT_NO_FATAL_FAILURE(wait_until_chords_taken());
    ASSERT_NO_FATAL_FAILURE(press_chords());
    EXPECT_EQ(probe->lines("chosen "), std::vector<std::string>{});
    // The same chord that chose Find in the tests above is now an ordinary key for the page.
    EXPECT_EQ(std::ranges::count(probe->page_keys(), "CSKeyK"), 1);
}

// Three entries of one kind, so the middle of the menu lies on Second, tag 2.
Json three_items() { return Json::array({item(1, "First"), item(2, "Second"), item(3, "Third")}); }

// Allows two pixels either way, so 199 to 203 pass for 201.
bool near(int got, int want) { return std::abs(got - want) <= 2; }

TEST_F(NativeMenus, APopupShowsWhereAskedAndAClickChoosesAnEntry) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    ASSERT_NO_FATAL_FAILURE(popup(1, three_items(), std::pair{200, 150}));
    auto menu = wait_menu();
    ASSERT_TRUE(menu) << "no menu was shown; the probe wrote:\n" << probe->out() << probe->err();
    const auto [x, y] = client_origin();
    // The menu's corner is expected one pixel right of and below the point asked for: with the
    // client area at (1, 20), a popup asked for at (200, 150) belongs near (202, 171).
    EXPECT_TRUE(near(menu->x, x + 201) && near(menu->y, y + 151))
        << "the menu is at " << menu->x << "," << menu->y << ", the window's client area at " << x << "," << y;

    ASSERT_TRUE(keyboard->click(menu->x + static_cast<int>(menu->width) / 2, menu->y + static_cast<int>(menu->height) / 2, 1));
    ASSERT_TRUE(probe->wait_line("popup-done "));
    EXPECT_TRUE(wait_no_menu());
    // Asked just for its answer: a second report written before it would then be in the output,
    // and the exact comparison below would catch it. Here "1 2" is popup 1, tag 2.
    probe->page_keys();
    EXPECT_EQ(probe->lines("popup-done "), std::vector<std::string>{"1 2"});
}

TEST_F(NativeMenus, APopupIsChosenFromWithTheKeyboard) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    // Down goes past the disabled first entry.
    ASSERT_NO_FATAL_FAILURE(
        popup(1, Json::array({item(1, "Off", {{"enabled", false}}), item(2, "On"), item(3, "Other")}), std::pair{50, 50}));
    ASSERT_TRUE(wait_menu());
    // Nothing is selected when the menu opens, so one Down goes to the first entry that can be
    // chosen: On, tag 2.
    ASSERT_TRUE(keyboard->press({"Down"}));
    ASSERT_TRUE(keyboard->press({"Return"}));
    ASSERT_TRUE(probe->wait_line("popup-done "));
    probe->page_keys();
    EXPECT_EQ(probe->lines("popup-done "), std::vector<std::string>{"1 2"});
    // The menu has the keyboard while it is open, so neither Down nor Return may show up in the
    // page's list.
    EXPECT_EQ(probe->page_keys(), std::vector<std::string>{}) << "the menu's keys reached the page";
}

TEST_F(NativeMenus, APopupDismissedByEscapeOrAClickElsewhereChoosesNothing) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    // Every kind of entry, for the screenshot.
    const Json menu = Json::array(
        {item(1, "Open…", {{"accelerator", chord("O", true, false)}, {"icon", {16, 16, 220, 40, 40, 255}}}),
         item(2, "Bold", {{"kind", "check"}, {"checked", true}, {"accelerator", chord("B", true, false)}}),
         item(3, "Italic", {{"kind", "check"}}), Json{{"tag", 4}, {"kind", "separator"}},
         item(5, "More", {{"kind", "submenu"}, {"children", Json::array({item(6, "Inside")})}}),
         item(7, "Disabled_item", {{"enabled", false}})});
    ASSERT_NO_FATAL_FAILURE(popup(1, menu, std::pair{300, 200}));
    ASSERT_TRUE(wait_menu());
    ASSERT_NO_FATAL_FAILURE(screenshot("popup-menu.png"));
    ASSERT_TRUE(keyboard->press({"Escape"}));
    ASSERT_TRUE(probe->wait_line("popup-done ", 1));
    // The first menu must be off the screen before the second is asked for, or wait_menu could
    // return the old one.
    ASSERT_TRUE(wait_no_menu());

    ASSERT_NO_FATAL_FAILURE(popup(2, three_items(), std::pair{300, 200}));
    auto shown = wait_menu();
    ASSERT_TRUE(shown);
    const auto [x, y] = client_origin();
    // The menu opens from about (300, 200) in the client area, so (20, 20) is outside it but still
    // inside the window.
    ASSERT_TRUE(keyboard->click(x + 20, y + 20, 1));
    ASSERT_TRUE(probe->wait_line("popup-done ", 2));
    probe->page_keys();
    EXPECT_EQ(probe->lines("popup-done "), (std::vector<std::string>{"1 none", "2 none"}));
}

// The two popups are asked for at different x, 100 and 400, because that is how the second menu's
// window is told from the first.
TEST_F(NativeMenus, ASecondPopupClosesTheFirst) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    ASSERT_NO_FATAL_FAILURE(popup(1, three_items(), std::pair{100, 100}));
    auto first = wait_menu();
    ASSERT_TRUE(first);
    ASSERT_NO_FATAL_FAILURE(popup(2, Json::array({item(9, "Only")}), std::pair{400, 300}));
    // The first popup has to be answered with none when it is replaced, before anything is chosen
    // in the second.
    ASSERT_TRUE(probe->wait_line("popup-done ", 1));
    EXPECT_EQ(probe->lines("popup-done "), std::vector<std::string>{"1 none"});
    auto second = wait_for<XDisplay::Rect>([&]() -> std::optional<XDisplay::Rect> {
        auto menu = desktop.display->shown_menu();
        if (menu && menu->x != first->x) return menu;
        return std::nullopt;
    });
    ASSERT_TRUE(second) << "the second popup never showed";
    // The keys must go to the second menu: its single entry has tag 9, while the first had just 1
    // to 3.
    ASSERT_TRUE(keyboard->press({"Down"}));
    ASSERT_TRUE(keyboard->press({"Return"}));
    ASSERT_TRUE(probe->wait_line("popup-done ", 2));
    probe->page_keys();
    EXPECT_EQ(probe->lines("popup-done "), (std::vector<std::string>{"1 none", "2 9"}));
}

TEST_F(NativeMenus, APopupWithoutEntriesIsAnsweredAtOnce) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    ASSERT_NO_FATAL_FAILURE(popup(1, Json::array(), std::pair{10, 10}));
    ASSERT_TRUE(probe->wait_line("popup-done "));
    EXPECT_EQ(probe->lines("popup-done "), std::vector<std::string>{"1 none"});
    // Checked once, without waiting: the answer has come already, and no menu may have been put up
    // for it.
    EXPECT_FALSE(desktop.display->menu_shown());
}

TEST_F(NativeMenus, APopupWithoutAPlaceShowsAtThePointer) {
    ASSERT_NO_FATAL_FAILURE(start_probe());
    const auto [x, y] = client_origin();
    // The pointer is moved before the popup is asked for, to a known point inside the window; the
    // menu is then expected one pixel further each way, at (321, 241) from the client area's
    // corner.
    desktop.display->warp_pointer(x + 320, y + 240);
    ASSERT_NO_FATAL_FAILURE(popup(1, three_items(), std::nullopt));
    auto menu = wait_menu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(near(menu->x, x + 321) && near(menu->y, y + 241))
        << "the menu is at " << menu->x << "," << menu->y << ", the pointer at " << x + 320 << "," << y + 240;
    ASSERT_TRUE(keyboard->press({"Escape"}));
    ASSERT_TRUE(probe->wait_line("popup-done "));
    EXPECT_EQ(probe->lines("popup-done "), std::vector<std::string>{"1 none"});
}

}  // namespace


// Tray icons as a desktop's tray host meets them: the shipped program on a
// virtual desktop (Xvfb with openbox) with a session bus of the test's own,
// where a stand-in StatusNotifierWatcher takes its items, reads them as a
// panel does and calls them as a user's click makes a panel do; the local
// page makes and changes the icons and hears their events.
#include "desktop_program.hpp"
#include "engine_harness.hpp"
#include "imaging/png_decoder.hpp"
#include "support/dbusmenu_client.hpp"
#include "support/status_notifier_watcher.hpp"
#include "support/system_tray.hpp"
#include "support/test_name.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using casement::testing::HttpServer;
using quorvanta::testing::DesktopProgram;
using quorvanta::testing::ItemProperties;
using quorvanta::testing::Json;
using quorvanta::testing::SessionBus;
using quorvanta::testing::StandInWatcher;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;
namespace fs = std::filesystem;

// The page that may use the tray commands; TheHostedPageIsRefusedEveryTrayCommand shows a page
// from another address being refused them.
constexpr std::string_view local_page = "http://shell.localhost/";

// A 16 × 16 image whose every pixel differs, half of them part transparent,
// made by the page as window.image; and the same pixels as a panel reads them.
constexpr std::string_view make_image = R"js(
(async () => {
  const rgba = new Uint8Array(16 * 16 * 4);
  for (let i = 0; i < 256; i++) rgba.set([i, 255 - i, (i * 7) & 255, i % 2 ? 255 : (i * 13) & 255], i * 4);
  window.image = await __SHELL__.image.Image.new(rgba, 16, 16);
  return true;
})())js";

// Straight RGBA as a panel reads it.
quorvanta::testing::ItemPixmap tray_argb(const casement::Pixels& pixels) {
    quorvanta::testing::ItemPixmap pixmap{static_cast<std::int32_t>(pixels.width), static_cast<std::int32_t>(pixels.height), {}};
    // Alpha moves from last to first: the RGBA bytes 10, 20, 30, 255 become 255, 10, 20, 30. The
    // colours are not multiplied by alpha.
    for (std::size_t i = 0; i + 3 < pixels.rgba.size(); i += 4)
        pixmap.argb.insert(pixmap.argb.end(), {pixels.rgba[i + 3], pixels.rgba[i], pixels.rgba[i + 1], pixels.rgba[i + 2]});
    return pixmap;
}

// Works out in C++ the pixels that make_image draws in the page, so the two formulas must change
// together. Pixel 2 is drawn as RGBA 2, 253, 14, 26 and stands here as 26, 2, 253, 14.
quorvanta::testing::ItemPixmap made_image_as_argb() {
    quorvanta::testing::ItemPixmap pixmap{16, 16, {}};
    for (int i = 0; i < 256; ++i) {
        // Odd pixels are opaque; even ones wrap at 256, so pixel 20 has 260 & 255 = 4.
        const auto alpha = static_cast<std::uint8_t>(i % 2 ? 255 : (i * 13) & 255);
        pixmap.argb.insert(pixmap.argb.end(), {alpha, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                               static_cast<std::uint8_t>((i * 7) & 255)});
    }
    return pixmap;
}

// Every event any icon's handler got, in arrival order, in window.heard.
constexpr std::string_view recorder = R"js(
window.heard = [];
window.record = (event) => window.heard.push(event);
true)js";

// Tests work on the icons from two sides: eval and settle act as the page, while the watcher and
// item() act as the panel. watcher_holds and signals_after poll until the panel's side has caught
// up; item() reads the present state at once, so it belongs after one of them.
class Tray : public ::testing::Test {
protected:
    // The bus comes first because the watcher and the program are both given its address. The
    // watcher comes before the program so that the first icon already finds one to register with.
    void SetUp() override {
        if (auto missing = DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
        if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_EQ(bus.start(folder.path() / "bus"), "");
        start_watcher();
        ASSERT_EQ(program.start(QUORVANTA_PATH, folder.path(), {{"DBUS_SESSION_BUS_ADDRESS", bus.address}}), "");
        ASSERT_TRUE(load(std::string(local_page)));
    }

    // Returns void because ASSERT_TRUE can only be used in a void function. The assignment
    // destroys a previous watcher after the new one has started, so a test that plays a panel
    // restart resets `watcher` first.
    void start_watcher() {
        auto started = StandInWatcher::start(bus.address);
        ASSERT_TRUE(started) << started.error();
        watcher = std::move(*started);
    }

    // Navigation discards window.heard and window.record, so the recorder is put in again after
    // each load. Its script ends in true, which makes the comparison confirm that it ran.
    bool load(const std::string& url) {
        return program.show_page(url, "window.__SHELL__ && __SHELL__.tray") && eval(std::string(recorder)) == true;
    }

    // A failed evaluation becomes {"failed": reason} rather than an exception, so the caller's
    // comparison fails and prints the reason.
    Json eval(const std::string& script) {
        auto value = program.cdp->evaluate(program.session, script, 20s);
        return value ? *value : Json{{"failed", value.error()}};
    }

    // The page's call, settled: {ok: value} or {error: text}.
    Json settle(const std::string& promise) {
        // JSON has no undefined, and the key would be lost with it, so a call that returns nothing
        // is reported as {"ok": null}. A rejection is turned into text, which lets a test compare
        // the exact message.
        return eval("(" + promise + ").then((ok) => ({ok: ok === undefined ? null : ok}), (error) => ({error: String(error)}))");
    }

    // The bus name of the program's n-th item.
    std::string item_name(int n) const { return fmt::format("org.kde.StatusNotifierItem-{}-{}", program.program->pid(), n); }

    // Waits until the watcher holds exactly these items.
    bool watcher_holds(const std::vector<std::string>& names) {
        // The watcher lists an item as its bus name followed by its object path. The comparison is
        // ordered, so `names` must follow the watcher's order, and an empty list waits until no
        // item is left.
        std::vector<std::string> keys;
        for (const auto& name : names) keys.push_back(name + "/StatusNotifierItem");
        return wait_for<bool>([&]() -> std::optional<bool> {
                   if (watcher->registered() == keys) return true;
                   return std::nullopt;
               })
            .has_value();
    }

    // Reads the item over the bus again at every call. A failed read is recorded as a test failure
    // and gives default properties, so the test goes on to its other checks.
    ItemProperties item(int n) {
        auto read = quorvanta::testing::read_item(bus.address, item_name(n));
        EXPECT_TRUE(read) << read.error();
        return read ? *read : ItemProperties{};
    }

    // The item signals heard after the first `from`, once `count` of them are there.
    std::vector<StandInWatcher::Heard> signals_after(std::size_t from, std::size_t count) {
        // `from` is a position in the watcher's whole list: with from 3 and count 1 the wait ends
        // at four signals. Everything after position 3 is returned, so a surplus signal that has
        // arrived shows up in the caller's size check.
        auto all = wait_for<std::vector<StandInWatcher::Heard>>([&]() -> std::optional<std::vector<StandInWatcher::Heard>> {
            auto now = watcher->heard();
            if (now.size() >= from + count) return now;
            return std::nullopt;
        });
        auto now = all ? *all : watcher->heard();
        // After a timeout the list may be shorter than `from`; min keeps the start inside it and
        // the result is then empty.
        return {now.begin() + static_cast<std::ptrdiff_t>(std::min(from, now.size())), now.end()};
    }

    // Gives the page's whole record since its last load, not just the newest events, so `count` is
    // a running total.
    Json heard(std::size_t count) {
        auto all = wait_for<Json>([&]() -> std::optional<Json> {
            auto now = eval("window.heard");
            // The is_array test matters for count 1: the {"failed": ...} object from eval also has
            // size 1 and would otherwise pass as an event list.
            if (now.is_array() && now.size() >= count) return now;
            return std::nullopt;
        });
        return all ? *all : eval("window.heard");
    }

    // Declared in the order they may go: the program first, the bus and the folder last.
    TempFolder folder;
    SessionBus bus;
    std::unique_ptr<StandInWatcher> watcher;
    DesktopProgram program;
};

// Creates one icon with most options set and one with almost none, then reads both back from the
// bus as a panel would.
TEST_F(Tray, TheItemShowsWhatThePageSet) {
    ASSERT_EQ(eval(std::string(make_image)), true);
    EXPECT_EQ(settle("__SHELL__.tray.TrayIcon.new({id: 'main', icon: image, tooltip: 'Two unread', title: 'Quorvanta',"
                     " action: record}).then((i) => [i.rid > 0, i.id])"),
              Json({{"ok", {true, "main"}}}));
    ASSERT_TRUE(watcher_holds({item_name(1)}));
    // registrations() tells which register calls were made, while registered() tells what is held
    // now. One entry here means that the program announced the item just once, by its plain bus
    // name.
    EXPECT_EQ(watcher->registrations(), std::vector<std::string>{item_name(1)});
    const auto p = item(1);
    EXPECT_EQ(p.id, "main");
    EXPECT_EQ(p.category, "ApplicationStatus");
    EXPECT_EQ(p.title, "Quorvanta");
    EXPECT_EQ(p.status, "Active");
    EXPECT_EQ(p.tooltip_title, "Two unread");
    EXPECT_EQ(p.tooltip_text, "");
    EXPECT_EQ(p.icon_name, "");
    EXPECT_EQ(p.pixmaps, std::vector{made_image_as_argb()});
    // The menu path of an icon without a menu; the same path comes back after setMenu(null) in the
    // menu test.
    EXPECT_EQ(p.menu, "/NO_DBUSMENU");
    EXPECT_FALSE(p.item_is_menu);
    EXPECT_EQ(p.window_id, 0);

    // A second icon has an id of its own and a bus name of its own; a hidden one is Passive.
    EXPECT_EQ(settle("__SHELL__.tray.TrayIcon.new({visible: false}).then((i) => i.id)"), Json({{"ok", "tray-icon-1"}}));
    ASSERT_TRUE(watcher_holds({item_name(1), item_name(2)}));
    EXPECT_EQ(item(2).status, "Passive");
    // The two numbers count separately: this is the second item on the bus, but the first icon
    // whose id the page left out.
    EXPECT_EQ(item(2).id, "tray-icon-1");
    EXPECT_TRUE(item(2).pixmaps.empty());
}

// One row of the table below: a call on the page's icon, the signal it must give with its
// argument, and a check of the item read afterwards. `shows` is a plain function pointer, so the
// lambdas in the table cannot capture anything.
struct SetterCase {
    const char* name;
    const char* call;    // on window.icon
    const char* signal;  // the one signal it gives
    const char* argument;
    bool (*shows)(const ItemProperties&);
};

// The rows run in order on one icon, each starting from the state the row before it left. Hidden
// has to come before Shown and Icon before IconCleared, because a call that changes nothing gives
// no signal and its row would time out.
TEST_F(Tray, EachChangeIsHeardAsItsOwnSignal) {
    ASSERT_EQ(eval(std::string(make_image)), true);
    ASSERT_EQ(settle("__SHELL__.tray.TrayIcon.new({id: 'changing', tooltip: 'a', title: 'b'})"
                     ".then((i) => { window.icon = i; return true; })"),
              Json({{"ok", true}}));
    ASSERT_TRUE(watcher_holds({item_name(1)}));
    const SetterCase cases[] = {
        {"Tooltip", "icon.setTooltip('Three unread')", "NewToolTip", "",
         [](const ItemProperties& p) { return p.tooltip_title == "Three unread"; }},
        {"Title", "icon.setTitle('Quorvanta (away)')", "NewTitle", "",
         [](const ItemProperties& p) { return p.title == "Quorvanta (away)"; }},
        {"Hidden", "icon.setVisible(false)", "NewStatus", "Passive",
         [](const ItemProperties& p) { return p.status == "Passive"; }},
        {"Shown", "icon.setVisible(true)", "NewStatus", "Active",
         [](const ItemProperties& p) { return p.status == "Active"; }},
        {"TooltipCleared", "icon.setTooltip(null)", "NewToolTip", "",
         [](const ItemProperties& p) { return p.tooltip_title.empty(); }},
        {"Icon", "icon.setIcon(image)", "NewIcon", "",
         [](const ItemProperties& p) { return p.pixmaps == std::vector{made_image_as_argb()}; }},
        {"IconAsEncodedBytes", "icon.setIcon(new Uint8Array(["
         "137,80,78,71,13,10,26,10,0,0,0,13,73,72,68,82,0,0,0,1,0,0,0,1,8,6,0,0,0,31,21,196,137,0,0,0,13,73,68,65,84,"
         "120,156,99,248,207,192,240,31,0,5,0,1,255,137,153,61,29,0,0,0,0,73,69,78,68,174,66,96,130]))",
         "NewIcon", "",
         [](const ItemProperties& p) {
             // Alpha comes first, so the encoded image must arrive as a single opaque red pixel.
             return p.pixmaps == std::vector{quorvanta::testing::ItemPixmap{1, 1, {255, 255, 0, 0}}};
         }},
        {"IconCleared", "icon.setIcon(null)", "NewIcon", "", [](const ItemProperties& p) { return p.pixmaps.empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the call, so that a signal arriving before settle returns still counts as
        // new.
        const auto before = watcher->heard().size();
        ASSERT_EQ(settle(c.call), Json({{"ok", nullptr}}));
        const auto after = signals_after(before, 1);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].member, c.signal);
        EXPECT_EQ(after[0].argument, c.argument);
        // The signal says only that something changed; a panel then reads the item again, and so
        // does this check.
        EXPECT_TRUE(c.shows(item(1)));
    }
    // A folder for icon files: the icon is written there once, named by its
    // pixels, for panels that show only named icons.
    const fs::path icons = folder.path() / "icons";
    // The folder has to exist before it is named to the icon: BadInputIsRefusedWithItsReason shows
    // a missing one being refused.
    fs::create_directories(icons);
    // The last row cleared the icon, so it is set again to give the folder something to hold. Its
    // NewIcon is waited for first; otherwise it could be taken for the signal that the folder
    // change gives.
    auto before_folder = watcher->heard().size();
    ASSERT_EQ(settle("icon.setIcon(image)"), Json({{"ok", nullptr}}));
    ASSERT_EQ(signals_after(before_folder, 1).size(), 1u);
    before_folder = watcher->heard().size();
    // Dumping the path as JSON gives a quoted and escaped string that is also valid in the script.
    ASSERT_EQ(settle(fmt::format("icon.setTempDirPath({})", Json(icons.string()).dump())), Json({{"ok", nullptr}}));
    auto named = signals_after(before_folder, 1);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].member, "NewIcon");
    const auto p = item(1);
    EXPECT_EQ(p.icon_theme_path, icons.string());
    EXPECT_TRUE(p.icon_name.starts_with("tray-icon-")) << p.icon_name;
    EXPECT_EQ(p.pixmaps, std::vector{made_image_as_argb()}) << "the pixmap stays for the panels that read it";
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(icons)) written.push_back(entry.path());
    // Comparing the whole listing shows that there is one file and no more, and that it is where a
    // panel looks for it: theme path, icon name and ".png".
    ASSERT_EQ(written, std::vector{icons / (p.icon_name + ".png")});
    const std::string file = quorvanta::testing::read_file(written[0]);
    // The file is decoded and compared pixel by pixel, not byte by byte, so the PNG compression
    // may change. The part-transparent pixels would reveal colours that had been multiplied by
    // alpha and rounded on the way.
    auto decoded = quorvanta::imaging::decode_png(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(tray_argb(*decoded), made_image_as_argb());

    // A change to nothing new and the macOS-only template flag give no signal:
    // the next signal heard is the tooltip's.
    const auto before = watcher->heard().size();
    // The Title row already set this text and no later row touched it, so the call changes
    // nothing.
    ASSERT_EQ(settle("icon.setTitle('Quorvanta (away)')"), Json({{"ok", nullptr}}));
    ASSERT_EQ(settle("icon.setIconAsTemplate(true)"), Json({{"ok", nullptr}}));
    ASSERT_EQ(settle("icon.setTooltip('last')"), Json({{"ok", nullptr}}));
    const auto after = signals_after(before, 1);
    ASSERT_FALSE(after.empty());
    // Signals are listed in the order they arrive, so one given by either of the two calls before
    // the tooltip would stand here instead.
    EXPECT_EQ(after[0].member, "NewToolTip");
}

// Pairs the method a panel calls on the item with the button the page is told about.
struct ClickCase {
    const char* method;
    const char* button;
};

// Each click is checked as a whole event, so an extra or missing key fails too. Unlike a click in
// an XEmbed tray, the event has no "rect" and comes as a single "Up" without a "Down" before it.
TEST_F(Tray, APanelsClicksReachThePagesHandler) {
    ASSERT_EQ(settle("__SHELL__.tray.TrayIcon.new({id: 'clicked', action: record}).then(() => true)"),
              Json({{"ok", true}}));
    ASSERT_TRUE(watcher_holds({item_name(1)}));
    const ClickCase clicks[] = {{"Activate", "Left"}, {"SecondaryActivate", "Middle"}, {"ContextMenu", "Right"}};
    std::size_t count = 0;
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.method);
        // x differs from click to click, so an event left over from the one before cannot pass.
        // The first sends 40 + 0; count is then raised to 1, which is why the expected x is 40 +
        // count - 1, again 40.
        ASSERT_TRUE(quorvanta::testing::call_item(bus.address, item_name(1), click.method, 40 + int(count), 700));
        ++count;
        const Json events = heard(count);
        // The record keeps the earlier clicks too, so its size must equal the number of clicks so
        // far and the newest is at the back.
        ASSERT_EQ(events.size(), count);
        EXPECT_EQ(events.back(), Json({{"id", "clicked"},
                                       {"type", "Click"},
                                       {"button", click.button},
                                       {"buttonState", "Up"},
                                       {"position", {{"x", 40 + int(count) - 1}, {"y", 700}}}}));
    }
}

// Restarts the watcher three times under a running program. The item must come back under the same
// bus name, with a single registration for each new watcher.
TEST_F(Tray, APanelRestartRegistersTheIconOnceAgain) {
    ASSERT_EQ(settle("__SHELL__.tray.TrayIcon.new({id: 'kept'}).then((i) => { window.icon = i; return true; })"),
              Json({{"ok", true}}));
    ASSERT_TRUE(watcher_holds({item_name(1)}));
    for (int restart = 0; restart < 3; ++restart) {
        SCOPED_TRACE(restart);
        // The old watcher has to be gone before the new one starts; start_watcher alone would have
        // both running for a moment.
        watcher.reset();
        start_watcher();
        ASSERT_TRUE(watcher_holds({item_name(1)}));
        // The item's later signal comes after anything it sent the watcher before.
        ASSERT_EQ(settle(fmt::format("icon.setTooltip('after restart {}')", restart)), Json({{"ok", nullptr}}));
        // Counting starts at 0 because this watcher is new. The restart number in the tooltip
        // makes each call a real change, without which there would be no signal to wait for.
        const auto after = signals_after(0, 1);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.back().member, "NewToolTip");
        // The tooltip signal has been heard by now, so a second registration sent before it would
        // already be in this list.
        EXPECT_EQ(watcher->registrations(), std::vector<std::string>{item_name(1)});
    }
}

// Follows icons through the two ways they go, removal by id and a reload of the page, and checks
// the page's lookup as well as the bus.
TEST_F(Tray, AnIconLeavesTheBusWhenRemovedAndWithItsPage) {
    ASSERT_EQ(settle("(async () => { const T = __SHELL__.tray.TrayIcon;"
                     " await T.new({id: 'one'}); await T.new({id: 'two'});"
                     " return [await T.getById('one').then((i) => i.id), await T.getById('none')]; })()"),
              Json({{"ok", {"one", nullptr}}}));
    ASSERT_TRUE(watcher_holds({item_name(1), item_name(2)}));
    EXPECT_EQ(settle("__SHELL__.tray.TrayIcon.removeById('one')"), Json({{"ok", nullptr}}));
    ASSERT_TRUE(watcher_holds({item_name(2)}));
    // An empty owner shows that the bus name itself was released, which the watcher's list alone
    // does not prove.
    EXPECT_EQ(quorvanta::testing::bus_name_owner(bus.address, item_name(1)), "");
    // Its id is free again, and the resource it was is gone.
    EXPECT_EQ(settle("__SHELL__.tray.TrayIcon.getById('one')"), Json({{"ok", nullptr}}));
    EXPECT_EQ(settle("__SHELL__.tray.TrayIcon.new({id: 'one'}).then((i) => i.id)"), Json({{"ok", "one"}}));
    // The page's id is used again but the bus number is not: the new 'one' is item 3, although
    // item 1 has left.
    ASSERT_TRUE(watcher_holds({item_name(2), item_name(3)}));

    // A reload takes every icon of the page off the desktop.
    ASSERT_TRUE(load(std::string(local_page)));
    // The empty list makes this wait for both remaining items to go.
    ASSERT_TRUE(watcher_holds({}));
    auto unregistered = watcher->unregistered();
    // Sorted because the order in which a reload drops the icons is not part of the test. The list
    // covers the whole life of this watcher, so item 1, removed earlier by its id, is in it as
    // well.
    std::ranges::sort(unregistered);
    EXPECT_EQ(unregistered,
              (std::vector<std::string>{item_name(1) + "/StatusNotifierItem", item_name(2) + "/StatusNotifierItem",
                                        item_name(3) + "/StatusNotifierItem"}));
    EXPECT_EQ(settle("__SHELL__.tray.TrayIcon.getById('two')"), Json({{"ok", nullptr}}));
}

// The panel's side of a menu: its path comes from the item and its entries from a menu client. The
// icon has no action of its own, so window.heard holds nothing but the menu's choices.
TEST_F(Tray, ThePanelShowsTheIconsMenuAndAClickReachesItsItem) {
    ASSERT_EQ(settle(R"js((async () => {
      window.menu = await __SHELL__.menu.Menu.new({items: [
        {id: 'show', text: 'Show', action: (id) => record({chosen: id})}, {id: 'quit', text: 'Quit'}]});
      window.icon = await __SHELL__.tray.TrayIcon.new({id: 'menued', menu});
      return true; })())js"),
              Json({{"ok", true}}));
    ASSERT_TRUE(watcher_holds({item_name(1)}));
    auto p = item(1);
    EXPECT_EQ(p.menu, "/MenuBar");
    EXPECT_TRUE(p.item_is_menu) << "a left click shows the menu, as the page asked by default";

    // The client connects to the owner of the item's bus name and uses the path the item gave, so
    // the test follows the item to its menu rather than assuming where it is.
    auto client = quorvanta::testing::DbusMenuClient::connect(
        bus.address, quorvanta::testing::bus_name_owner(bus.address, item_name(1)), p.menu);
    ASSERT_TRUE(client) << client.error();
    // Reads the layout afresh at every call. A failed read gives an empty list, which lets the
    // polling further down simply try again.
    const auto labels = [&] {
        std::vector<std::string> out;
        if (auto layout = (*client)->layout())
            for (const auto& entry : layout->root.children) out.push_back(quorvanta::testing::label_of(entry));
        return out;
    };
    EXPECT_EQ(labels(), (std::vector<std::string>{"Show", "Quit"}));
    auto layout = (*client)->layout();
    ASSERT_TRUE(layout) << layout.error();
    // The entry's id is taken from the layout just read, because the page's own id 'show' is not
    // what the panel sends back.
    ASSERT_TRUE((*client)->event(layout->root.children.at(0).id, "clicked"));
    EXPECT_EQ(heard(1), Json::parse(R"([{"chosen": "show"}])"));

    // The page's change to its menu reaches the panel's reading of it.
    ASSERT_EQ(settle("menu.get('show').then((item) => item.setText('Open'))"), Json({{"ok", nullptr}}));
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (labels() == std::vector<std::string>{"Open", "Quit"}) return true;
        return std::nullopt;
    }));

    // Both changes below are counted from here: the first signal is at `before`, the second at
    // before + 1, so the second wait cannot be satisfied by the first change.
    const auto before = watcher->heard().size();
    ASSERT_EQ(settle("icon.setShowMenuOnLeftClick(false)"), Json({{"ok", nullptr}}));
    auto changed = signals_after(before, 1);
    ASSERT_EQ(changed.size(), 1u);
    // A change to the menu settings is told by PropertiesChanged naming the property, where the
    // setters tested earlier each have a signal of their own.
    EXPECT_EQ(changed[0].member, "PropertiesChanged");
    EXPECT_EQ(changed[0].argument, "ItemIsMenu");
    EXPECT_FALSE(item(1).item_is_menu);

    ASSERT_EQ(settle("icon.setMenu(null)"), Json({{"ok", nullptr}}));
    changed = signals_after(before + 1, 1);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].argument, "Menu");
    EXPECT_EQ(item(1).menu, "/NO_DBUSMENU");
    // Resource numbers are given out at run time, so the digits are replaced by N before
    // comparing. If the menu item were accepted as a menu, the answer would be 'set' and the
    // comparison would fail.
    EXPECT_EQ(settle("menu.get('quit').then((quit) => icon.setMenu(quit).then(() => 'set', (e) => e.replace(/\\d+/, 'N')))"),
              Json({{"ok", "resource N is not a menu or submenu but a menu item"}}));
}

// A call the page makes and the exact text it must be rejected with.
struct RefusalCase {
    const char* name;
    const char* call;
    const char* error;
};

// Refused calls must also leave nothing behind, which the checks after the table show by counting
// icons and looking up the first one again.
TEST_F(Tray, BadInputIsRefusedWithItsReason) {
    ASSERT_EQ(settle("__SHELL__.tray.TrayIcon.new({id: 'taken'}).then((i) => { window.icon = i; return true; })"),
              Json({{"ok", true}}));
    const std::string long_tooltip = std::string(1025, 'x');
    // The long texts are one byte over their limits, 1025 against 1024 and 257 against 256, so a
    // limit that is off by one is noticed.
    const RefusalCase cases[] = {
        {"IdInUse", "__SHELL__.tray.TrayIcon.new({id: 'taken'})", "a tray icon with the id taken already exists"},
        {"EmptyId", "__SHELL__.tray.TrayIcon.new({id: ''})", "invalid args `options.id` for command `new`: an empty id"},
        {"LongTooltip", "icon.setTooltip('x'.repeat(1025))",
         "invalid args `tooltip` for command `set_tooltip`: longer than 1024 bytes"},
        {"LongTitle", "__SHELL__.tray.TrayIcon.new({title: 'x'.repeat(257)})",
         "invalid args `options.title` for command `new`: longer than 256 bytes"},
        {"RelativeFolder", "icon.setTempDirPath('icons')",
         "invalid args `path` for command `set_temp_dir_path`: not an absolute path: icons"},
        {"FolderWithDots", "icon.setTempDirPath('/tmp/../etc')",
         "invalid args `path` for command `set_temp_dir_path`: not a plain path (it has . or ..): /tmp/../etc"},
        {"NoFolder", "icon.setTempDirPath('/nonexistent/quorvanta')",
         "invalid args `path` for command `set_temp_dir_path`: not a folder: /nonexistent/quorvanta"},
        {"VisibleNotABoolean", "icon.setVisible('yes')",
         "invalid args `visible` for command `set_visible`: invalid type: string \"yes\", expected a boolean"},
        {"UnknownResource", "__SHELL__.core.callCommand('plugin:tray|set_title', {rid: 999, title: 'x'})",
         "resource not found: 999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settle(c.call), Json({{"error", c.error}}));
    }
    // The icon is as it was, and a page holds at most 16.
    EXPECT_EQ(settle("(async () => { for (let i = 0; i < 15; i++) await __SHELL__.tray.TrayIcon.new(); return true; })()"),
              Json({{"ok", true}}));
    // 'taken' and the 15 icons of the loop make 16, so this is the first one too many. Had a
    // refused `new` from the table left an icon behind, the loop itself would already have hit the
    // limit.
    EXPECT_EQ(settle("__SHELL__.tray.TrayIcon.new()"),
              Json({{"error", "a page may show at most 16 tray icons; remove some first"}}));
    // The same resource number shows that the refused second 'taken' did not replace the first.
    EXPECT_EQ(settle("__SHELL__.tray.TrayIcon.getById('taken').then((i) => i.rid === icon.rid)"), Json({{"ok", true}}));
}

// load() succeeds here, so the tray functions are present in the hosted page; what stops them is
// the permission check on the command.
TEST_F(Tray, TheHostedPageIsRefusedEveryTrayCommand) {
    HttpServer hosted;
    hosted.serve_html("/", "<!doctype html><title>app</title><p>app");
    ASSERT_TRUE(load(hosted.url("/")));
    // Written out by hand: a tray command added later is not covered until it is named here.
    const char* commands[] = {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                              "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
                              "set_show_menu_on_left_click"};
    // The same arguments are sent for every command, since the refusal is expected whatever they
    // hold. The doubled braces are fmt's way of writing one brace.
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        EXPECT_EQ(settle(fmt::format("__SHELL__.core.callCommand('plugin:tray|{}', {{rid: 1, id: 'x', options: {{}}}})",
                                     command)),
                  Json({{"error", fmt::format("Command plugin:tray|{} not allowed by ACL", command)}}));
    }
    EXPECT_EQ(settle("__SHELL__.tray.TrayIcon.new({id: 'hosted'})"),
              Json({{"error", "Command plugin:tray|new not allowed by ACL"}}));
    // No registration reached the watcher, so none of the refused calls put up an icon before
    // answering.
    EXPECT_TRUE(watcher->registrations().empty());
}

}  // namespace

namespace {

using quorvanta::testing::StandInSystemTray;

// A 16 × 16 image: its left half opaque red, its right half half-transparent
// green, made by the page as window.image.
constexpr std::string_view make_halves = R"js(
(async () => {
  const rgba = new Uint8Array(16 * 16 * 4);
  for (let y = 0; y < 16; y++)
    for (let x = 0; x < 16; x++) rgba.set(x < 8 ? [255, 0, 0, 255] : [0, 255, 0, 128], (y * 16 + x) * 4);
  window.image = await __SHELL__.image.Image.new(rgba, 16, 16);
  return true;
})())js";

// Compares red, green and blue one by one and allows a difference of 3 in each, because blending
// rounds. 0x1ab566 matches 0x19b366 with differences of 1, 2 and 0; bits above the lowest 24 are
// ignored.
bool near(unsigned long pixel, unsigned long expected) {
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((pixel >> shift) & 0xff), b = static_cast<int>((expected >> shift) & 0xff);
        if (a - b > 3 || b - a > 3) return false;
    }
    return true;
}

// The program on a desktop with an XEmbed system tray of the test's own and
// no StatusNotifierWatcher on its session bus.
class XEmbedTray : public Tray {
protected:
    // Stands in for Tray::SetUp and does not call it, because that would start a watcher. No tray
    // is started either: each test brings in the tray or the watcher when it needs one.
    void SetUp() override {
        if (auto missing = DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
        if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_EQ(bus.start(folder.path() / "bus"), "");
        ASSERT_EQ(program.start(QUORVANTA_PATH, folder.path(), {{"DBUS_SESSION_BUS_ADDRESS", bus.address}}), "");
        ASSERT_TRUE(load(std::string(local_page)));
        ASSERT_EQ(eval(std::string(make_halves)), true);
    }

    // Opens the tray on the program's own virtual display, so the desktop must be up already. As
    // with the watcher, a restart resets `tray` first so that the two do not overlap.
    void start_tray(StandInSystemTray::Options options = {}) {
        auto started = StandInSystemTray::start(program.desktop.display_name, program.desktop.xauthority, options);
        ASSERT_TRUE(started) << started.error();
        tray = std::move(*started);
    }

    // The icons in the tray once there are `count` of them, mapped.
    std::vector<StandInSystemTray::Docked> docked(std::size_t count) {
        auto now = wait_for<std::vector<StandInSystemTray::Docked>>(
            [&]() -> std::optional<std::vector<StandInSystemTray::Docked>> {
                auto icons = tray->docked();
                // The number must match exactly, and an empty list counts as all mapped, so
                // docked(0) waits until the tray is empty. After a timeout the icons present are
                // returned and the caller's size check reports them.
                if (icons.size() == count && std::ranges::all_of(icons, [](const auto& d) { return d.mapped; }))
                    return icons;
                return std::nullopt;
            });
        return now ? *now : tray->docked();
    }

    // Waits until the icon's slot shows these colours at these points of it.
    bool shows(const StandInSystemTray::Docked& icon, const std::vector<std::pair<std::pair<int, int>, unsigned long>>& points) {
        // Painting may follow mapping, so the slot is read again until all points match at once.
        return wait_for<bool>([&]() -> std::optional<bool> {
                   auto pixels = quorvanta::testing::screen_pixels(program.desktop.display_name,
                                                                   program.desktop.xauthority, icon.x, icon.y, 32, 32);
                   if (!pixels) return std::nullopt;
                   // The pixels lie row by row, 32 to a row: point (12, 28) is at 28 * 32 + 12 =
                   // 908. One wrong colour sends the whole slot back for another read.
                   for (const auto& [at, colour] : points)
                       if (!near((*pixels)[static_cast<std::size_t>(at.second * 32 + at.first)], colour)) return std::nullopt;
                   return true;
               })
            .has_value();
    }

    // Keeps a picture for people to look at; no pixel of it is checked, and without the import
    // tool the test goes on.
    void screenshot(const std::string& name) {
        const fs::path shot = fs::path(TEST_OUTPUT_DIR) / name;
        fs::create_directories(shot.parent_path());
        if (!fs::exists("/usr/bin/import")) return;
        // Spawned opens its output files but does not make their folder, so it has to exist first.
        fs::create_directories(folder.path() / "import");
        quorvanta::testing::Spawned import({"/usr/bin/import", "-window", "root", "-crop", "360x120+0+0", shot.string()},
                                           program.desktop.display_environment(), folder.path() / "import");
        // Waiting matters beyond the status: the destructor of Spawned kills a program that has
        // not been seen to exit, and the picture could be cut short.
        EXPECT_EQ(import.wait_exit(), 0) << import.err();
    }

    // Goes before the program, as a panel may.
    std::unique_ptr<StandInSystemTray> tray;
};

// A kind of tray, the window depth it must lead to, and the colour expected where the icon is not
// opaque.
struct PaintCase {
    const char* name;
    bool argb;
    int depth;
    unsigned long green_half;  // what the screen shows of the half-transparent green
};

// XEmbedTray is not itself a parameterised fixture, so WithParamInterface adds GetParam beside it.
class XEmbedPainting : public XEmbedTray, public ::testing::WithParamInterface<PaintCase> {};

TEST_P(XEmbedPainting, AnIconIsDockedPaintedAndClicked) {
    const auto& c = GetParam();
    start_tray({.argb = c.argb});
    ASSERT_EQ(settle("__SHELL__.tray.TrayIcon.new({id: 'docked', icon: image, action: record}).then((i) => i.id)"),
              Json({{"ok", "docked"}}));
    auto icons = docked(1);
    ASSERT_EQ(icons.size(), 1u);
    const auto& icon = icons[0];
    // Shows that the docked window belongs to the program's process and not to its engine.
    auto pid = program.desktop.display->property(icon.window, "_NET_WM_PID");
    ASSERT_TRUE(pid && !pid->longs.empty());
    EXPECT_EQ(static_cast<pid_t>(pid->longs[0]), program.program->pid());
    EXPECT_EQ(quorvanta::testing::window_depth(program.desktop.display_name, program.desktop.xauthority, icon.window), c.depth);
    // The 16-pixel image fills the 32-pixel slot: red on the left, the green over what is behind it on the right.
    EXPECT_TRUE(shows(icon, {{{4, 4}, 0xff0000}, {{12, 28}, 0xff0000}, {{20, 4}, c.green_half}, {{28, 28}, c.green_half}}));
    screenshot(std::string("xembed-") + c.name + ".png");

    // A left click and a right click on it, with the real mouse.
    ASSERT_TRUE(program.keyboard->click(icon.x + 10, icon.y + 20, 1));
    ASSERT_TRUE(program.keyboard->click(icon.x + 10, icon.y + 20, 3));
    const Json place = {{"position", {{"x", icon.x}, {"y", icon.y}}}, {"size", {{"width", 32}, {"height", 32}}}};
    const Json pointer = {{"x", icon.x + 10}, {"y", icon.y + 20}};
    // Builds the whole expected event. In an XEmbed tray it carries the icon's place as well as
    // the pointer, both in screen coordinates.
    const auto click = [&](const char* button, const char* state) {
        return Json{{"id", "docked"}, {"type", "Click"}, {"button", button}, {"buttonState", state},
                    {"position", pointer}, {"rect", place}};
    };
    // Five is one Enter plus a Down and an Up for each of the two buttons.
    auto events = heard(5);
    // Other kinds of event are left out before comparing, so the order and number of the clicks
    // are checked exactly.
    Json clicks = Json::array();
    for (const auto& event : events)
        if (event["type"] == "Click") clicks.push_back(event);
    EXPECT_EQ(clicks, Json::array({click("Left", "Down"), click("Left", "Up"), click("Right", "Down"), click("Right", "Up")}));
    // The pointer has to come over the icon before it can click, so Enter leads the record.
    EXPECT_EQ(events.at(0)["type"], "Enter") << events.dump();

    // Hidden: out of the tray; shown: back.
    ASSERT_EQ(settle("__SHELL__.tray.TrayIcon.getById('docked').then((i) => i.setVisible(false))"), Json({{"ok", nullptr}}));
    // Waits for the slot to be given up, since the call's answer alone does not show what the tray
    // holds.
    EXPECT_TRUE(docked(0).empty());
    ASSERT_EQ(settle("__SHELL__.tray.TrayIcon.getById('docked').then((i) => i.setVisible(true))"), Json({{"ok", nullptr}}));
    EXPECT_EQ(docked(1).size(), 1u);
}

// Green at alpha 128 contributes 255 * 128 / 255 = 128, or 0x80. 0x008000 is that alone; in
// 0x19b366 the tray's background adds 0x19 to red, 0x33 to green and 0x66 to blue.
INSTANTIATE_TEST_SUITE_P(Tray, XEmbedPainting,
                         ::testing::Values(PaintCase{"OverTheTraysBackground", false, 24, 0x19b366},
                                           PaintCase{"WithTheTraysArgbVisual", true, 32, 0x008000}),
                         [](const auto& info) { return std::string(info.param.name); });

// In an XEmbed tray the program shows the icon's menu itself, over the icon,
// on the button up of a right click (and of a left one, as the page asks).
TEST_F(XEmbedTray, AnIconsMenuOpensOverItAndAChoiceReachesItsItem) {
    start_tray();
    ASSERT_EQ(settle(R"js((async () => {
      const menu = await __SHELL__.menu.Menu.new({items: [
        {id: 'open', text: 'Open', action: (id) => record({chosen: id})},
        {id: 'quit', text: 'Quit', action: (id) => record({chosen: id})}]});
      window.icon = await __SHELL__.tray.TrayIcon.new({id: 'menued', icon: image, menu, showMenuOnLeftClick: false});
      return true; })())js"),
              Json({{"ok", true}}));
    auto icons = docked(1);
    ASSERT_EQ(icons.size(), 1u);
    // Clicks the middle of the 32-pixel slot, then waits for the menu, because keys pressed before
    // it is open would not reach it. `entry` counts from 1: each Down moves one further, so 1
    // chooses 'open' and 2 chooses 'quit'.
    const auto choose = [&](unsigned button, int entry) {
        if (!program.keyboard->click(icons[0].x + 16, icons[0].y + 16, button)) return false;
        if (!wait_for<quorvanta::testing::XDisplay::Rect>([&] { return program.desktop.display->shown_menu(); }))
            return false;
        for (int i = 0; i < entry; ++i)
            if (!program.keyboard->press({"Down"})) return false;
        return program.keyboard->press({"Return"});
    };
    ASSERT_TRUE(choose(3, 2)) << "no menu over the icon after a right click";
    // Picks the menu choices out of everything the page recorded. After a timeout it gives an
    // empty array, which fails the comparison.
    auto chosen = [&](std::size_t count) {
        Json out = Json::array();
        auto all = wait_for<Json>([&]() -> std::optional<Json> {
            Json now = Json::array();
            for (const auto& event : eval("window.heard")) if (event.contains("chosen")) now.push_back(event["chosen"]);
            if (now.size() >= count) return now;
            return std::nullopt;
        });
        return all ? *all : out;
    };
    EXPECT_EQ(chosen(1), Json::array({"quit"}));
    // A left click is only a click, until the page asks for the menu there too.
    ASSERT_TRUE(program.keyboard->click(icons[0].x + 16, icons[0].y + 16, 1));
    ASSERT_EQ(settle("icon.setShowMenuOnLeftClick(true)"), Json({{"ok", nullptr}}));
    ASSERT_TRUE(choose(1, 1)) << "no menu over the icon after a left click";
    // Two choices and no third: the plain left click made before the setting changed chose
    // nothing.
    EXPECT_EQ(chosen(2), Json::array({"quit", "open"}));
}

// Moves one icon between having no host, a tray, a watcher and a new tray. The page makes no
// further call after creating it, so each move is the program's own answer to a host coming or
// going.
TEST_F(XEmbedTray, AnIconWaitsForATrayAndGoesToAWatcherWhenOneComes) {
    // Neither a tray nor a watcher: made all the same, and shown nowhere.
    ASSERT_EQ(settle("__SHELL__.tray.TrayIcon.new({id: 'waiting', icon: image}).then((i) => i.id)"),
              Json({{"ok", "waiting"}}));
    start_tray();
    EXPECT_EQ(docked(1).size(), 1u) << "the tray's arrival docks the icon";
    // A watcher takes the icon from the tray, and gives it back when it goes.
    start_watcher();
    ASSERT_TRUE(watcher_holds({item_name(1)}));
    // The icon is shown in one place at a time, so its window must leave the tray once the watcher
    // has the item.
    EXPECT_TRUE(docked(0).empty());
    watcher.reset();
    EXPECT_EQ(docked(1).size(), 1u);
    // One docking request when the tray came and another when the watcher went; a higher number
    // would mean repeated requests.
    EXPECT_EQ(tray->requests(), 2);
    // The tray restarts: the icon docks in the new one.
    tray.reset();
    start_tray();
    EXPECT_EQ(docked(1).size(), 1u);
    // The count belongs to the new tray, so it starts over and a single request is expected.
    EXPECT_EQ(tray->requests(), 1);
}

}  // namespace

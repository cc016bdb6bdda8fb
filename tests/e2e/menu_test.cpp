// Menus as a local page of the shipped program makes them, on a virtual
// desktop (Xvfb with openbox) with a session bus of the test's own and the
// stand-in global menu registrar: trees built, edited and read back through
// the page's menu section, refusals, popups chosen from with the real
// keyboard and pointer (XTest), the window menu as a panel reads and clicks
// it, predefined items doing their actions, what goes with a reloaded
// document, and the hosted stand-in refused every menu command.
#include "context/generated_parts.hpp"
#include "desktop_program.hpp"
#include "engine_harness.hpp"
#include "support/appmenu_registrar.hpp"
#include "support/dbusmenu_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quorvanta::testing::DbusMenuClient;
using quorvanta::testing::DesktopProgram;
using quorvanta::testing::Json;
using quorvanta::testing::SessionBus;
using quorvanta::testing::StandInRegistrar;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;

constexpr std::string_view local_page = "http://shell.localhost/";

// Turns a call's refusal into its text, and a success into "resolved".
constexpr std::string_view helpers = R"js(
window.refusal = (p) => p.then(() => 'resolved', (e) => String(e));
window.m = __SHELL__.menu;
true)js";

// One bus, registrar and program serve the whole suite, while each test begins with a freshly
// loaded local page. What belongs to the window and not to the document, such as being maximised,
// carries over to the next test, so a test that changes it has to change it back.
class MenuPage : public ::testing::Test {
protected:
    // The bus comes first, then the registrar on it, then the program with the bus's address, so
    // that the registrar is already there when the program has a menu to register. A failure is
    // kept in start_error_ for SetUp to report, and the later parts are then not made.
    static void SetUpTestSuite() {
        // Nothing is made without the tools. SetUp finds the same tool missing and skips before it
        // touches the null pointers.
        if (DesktopProgram::missing_tool()) return;
        folder_ = std::make_unique<TempFolder>();
        bus_ = std::make_unique<SessionBus>();
        start_error_ = bus_->start(folder_->path() / "bus");
        if (!start_error_.empty()) return;
        auto registrar = StandInRegistrar::start(bus_->address);
        if (!registrar) {
            start_error_ = registrar.error();
            return;
        }
        registrar_ = std::move(*registrar);
        program_ = std::make_unique<DesktopProgram>();
        start_error_ = program_->start(QUORVANTA_PATH, folder_->path(), {{"DBUS_SESSION_BUS_ADDRESS", bus_->address}});
    }

    // The reverse of the start: the program ends while its registrar and bus are still there, and
    // the folder goes last because the bus and the program were given paths in it. Left to
    // themselves, these statics would live until the test process exits.
    static void TearDownTestSuite() {
        program_.reset();
        registrar_.reset();
        bus_.reset();
        folder_.reset();
    }

    void SetUp() override {
        if (auto missing = DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
        // Stops here after a failed start, since program_ may be null and load would use it. Each
        // test then shows the reason.
        ASSERT_EQ(start_error_, "");
        // The new document drops the globals, handlers and menus that the test before it left in
        // the page.
        ASSERT_TRUE(load(local_page));
    }

    static DesktopProgram& program() { return *program_; }

    // A new document has neither refusal nor m, so a test that loads a page again in mid-course
    // comes through here too. The helpers script ends in true, which tells that it ran to its end.
    static bool load(std::string_view url) {
        return program().show_page(std::string(url), "window.__SHELL__ && __SHELL__.menu") &&
               eval(std::string(helpers)) == true;
    }

    // A failed script comes back as an object with its error under "failed". It equals no expected
    // answer, and the comparison that fails prints the error with it.
    static Json eval(const std::string& script) {
        auto value = program().cdp->evaluate(program().session, script, 20s);
        return value ? *value : Json{{"failed", value.error()}};
    }

    // The body of an async function, run in the page.
    static Json run(const std::string& body) { return eval("(async () => {" + body + "})()"); }

    // Waits until the page's expression holds; false when it never does.
    static bool page_holds(const std::string& expression) {
        return wait_for<bool>([&]() -> std::optional<bool> {
                   // The !! makes a plain true of any truthy value. An expression that throws
                   // gives the "failed" object, which is not true, so the wait goes on.
                   if (eval("!!(" + expression + ")") == true) return true;
                   return std::nullopt;
               })
            .has_value();
    }

    // Opens the page's menu `name` as a popup at the client point and waits
    // until the desktop shows it; window.popupClosed turns true once it has closed.
    static std::optional<quorvanta::testing::XDisplay::Rect> open_popup(const std::string& name, int x, int y) {
        // The popup's promise resolves once the menu has closed, so the script must not await it:
        // nobody could choose an entry meanwhile. It hangs popupClosed on the promise and returns
        // at once. The flag is set to false first because an earlier popup may have left it true.
        if (run("window.popupClosed = false; " + name + ".popup({x: " + std::to_string(x) + ", y: " + std::to_string(y) +
                "}).then(() => { popupClosed = true; }); return true;") != true)
            return std::nullopt;
        // The place is read from the desktop and not taken from x and y, which count from the
        // window's client area. A caller can click inside the rectangle it gets.
        return wait_for<quorvanta::testing::XDisplay::Rect>([] { return program().desktop.display->shown_menu(); });
    }

    // Chooses the popup's entry at that place (1 the first) with the keyboard, and waits until it has closed.
    static ::testing::AssertionResult choose(int entry) {
        // The first Down selects the first entry, and Down passes over separators, so they do not
        // count: in a menu of plain, separator, wrap, choose(2) is wrap.
        for (int i = 0; i < entry; ++i)
            if (!program().keyboard->press({"Down"})) return ::testing::AssertionFailure() << "no Down key";
        if (!program().keyboard->press({"Return"})) return ::testing::AssertionFailure() << "no Return key";
        // Waiting for the end matters to the caller's next popup, which the window would refuse
        // while this one is still open.
        if (!page_holds("window.popupClosed")) return ::testing::AssertionFailure() << "the popup's promise never resolved";
        return ::testing::AssertionSuccess();
    }

    // What a panel shows of the menu, one line per item, submenus indented,
    // a check item's state as [x] or [ ].
    static std::vector<std::string> menu_labels(const DbusMenuClient& client) {
        std::vector<std::string> lines;
        // A layout that cannot be read gives no lines, so a caller polling for certain lines tries
        // again.
        auto layout = client.layout();
        if (!layout) return lines;
        // A lambda cannot call itself by name, so it is handed itself as self. It goes depth
        // first, with a submenu's children right after it and two spaces deeper. The root has no
        // line of its own.
        auto walk = [&](auto& self, const DbusMenuClient::Item& item, const std::string& indent) -> void {
            for (const auto& child : item.children) {
                std::string line = indent + quorvanta::testing::label_of(child);
                // Only an item with a toggle-state gets a mark. DBusMenu gives 1 for on; any other
                // value is shown as [ ].
                if (auto state = child.properties.find("toggle-state"); state != child.properties.end())
                    line += state->second == DbusMenuClient::Value(std::int32_t{1}) ? " [x]" : " [ ]";
                lines.push_back(line);
                self(self, child, indent + "  ");
            }
        };
        walk(walk, layout->root, "");
        return lines;
    }

    // Waits until the menu registered for the program's window shows those
    // lines; `client` is then connected to it.
    static bool window_menu_shows(const std::vector<std::string>& wanted, std::unique_ptr<DbusMenuClient>& client) {
        const auto window = static_cast<std::uint32_t>(program().window);
        return wait_for<bool>([&]() -> std::optional<bool> {
                   // The list may hold other windows' menus, and a menu of this window that is
                   // already gone. The first are passed over by their window and the second when
                   // the connection fails, and the search goes on to the next registration.
                   for (const auto& registration : registrar_->registrations()) {
                       if (registration.window != window) continue;
                       auto connected = DbusMenuClient::connect(bus_->address, registration.sender, registration.menu_path);
                       if (!connected) continue;
                       // Handed over before the lines are compared, so that a failing test can
                       // print what the last menu it reached does show.
                       client = std::move(*connected);
                       if (menu_labels(*client) == wanted) return true;
                   }
                   return std::nullopt;
               })
            .has_value();
    }

    // A click on the item of that label, as a panel sends it.
    static ::testing::AssertionResult click_menu_item(const DbusMenuClient& client, const std::string& label) {
        auto layout = client.layout();
        if (!layout) return ::testing::AssertionFailure() << layout.error();
        // Zero is the root's id in DBusMenu, so it can stand for "not in this branch" and the
        // search moves on to the next child. Where a label occurs twice, the first in depth-first
        // order is taken: "Open" under File before "Open" under Recent.
        auto id = [&](auto& self, const DbusMenuClient::Item& item) -> std::int32_t {
            for (const auto& child : item.children) {
                if (quorvanta::testing::label_of(child) == label) return child.id;
                if (auto found = self(self, child)) return found;
            }
            return 0;
        };
        // The item is named by its id, so the click goes to the place in the layout that was just
        // read, whatever its label is by then.
        if (auto clicked = client.event(id(id, layout->root), "clicked"); !clicked)
            return ::testing::AssertionFailure() << clicked.error();
        return ::testing::AssertionSuccess();
    }

    // Static because the suite shares them from SetUpTestSuite to TearDownTestSuite; a fixture's
    // ordinary members would be made anew for each test.
    inline static std::unique_ptr<TempFolder> folder_;
    inline static std::unique_ptr<SessionBus> bus_;
    inline static std::unique_ptr<StandInRegistrar> registrar_;
    inline static std::unique_ptr<DesktopProgram> program_;
    // Empty when each part started. SetUpTestSuite writes it and each SetUp checks it.
    inline static std::string start_error_;
};

// A script and the answer it has to give. The answer is compared as a whole JSON value, so the
// order within arrays counts and the order of an object's keys does not.
struct PageCase {
    const char* name;
    const char* body;  // of an async function in the page
    const char* expected;  // JSON
};

// Each case makes menus of its own; none depends on another.
const std::vector<PageCase> page_cases = {
    {"NestedOptionsBecomeItemsOfTheirKinds", R"js(
       const menu = await m.Menu.new({id: 'top', items: [
         {id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+O'}, {id: 'wrap', text: 'Wrap', checked: true},
         {kind: 'separator'}, {id: 'edit', text: 'Edit', items: [{predefined: 'copy'}, {id: 'x', text: 'X'}]},
         {icon: null, text: 'Pictured'}]});
       const items = await menu.items();
       return {id: menu.id, kind: menu.kind, items: items.map((i) => [i.id.startsWith('menu-item-') ? 'made' : i.id,
                                                                     i.kind, i.constructor.name]),
               texts: await Promise.all(items.filter((i) => i.kind !== 'separator').map((i) => i.text())),
               checked: await items[1].isChecked(), rids: new Set([menu.rid, ...items.map((i) => i.rid)]).size};)js",
     R"json({"id": "top", "kind": "menu", "items": [["open", "item", "MenuItem"], ["wrap", "check", "CheckMenuItem"],
         ["made", "separator", "SeparatorMenuItem"], ["edit", "submenu", "Submenu"], ["made", "icon", "IconMenuItem"]],
         "texts": ["Open", "Wrap", "Edit", "Pictured"], "checked": true, "rids": 6})json"},
    {"GetSearchesSubmenusAndGivesInstances", R"js(
       const deep = await m.MenuItem.new({id: 'deep', text: 'Deep'});
       const inner = await m.Submenu.new({text: 'Inner', items: [deep]});
       const menu = await m.Menu.new({items: [{text: 'First'}, {text: 'Outer', items: [inner]}]});
       const found = await menu.get('deep');
       return [found instanceof m.MenuItem, found.rid === deep.rid, await found.text(), await menu.get('nothing'),
               (await menu.get(inner.id)) instanceof m.Submenu];)js",
     R"json([true, true, "Deep", null, true])json"},
    {"AppendPrependInsertAndRemove", R"js(
       const item = (id) => m.MenuItem.new({id, text: id});
       const menu = await m.Menu.new();
       await menu.append(await item('b'));
       await menu.append([await item('c'), {id: 'd', text: 'd'}]);
       await menu.prepend(await item('a'));
       const x = await item('x');
       await menu.insert([x, x], 2);
       const ids = async () => (await menu.items()).map((i) => i.id).join(' ');
       const built = await ids();
       await menu.remove(x);
       const removed = await menu.removeAt(0);
       const past = await menu.removeAt(99);
       const never = await item('never');
       return [built, await ids(), removed.id, removed instanceof m.MenuItem, past,
               await refusal(menu.remove(never)) === `menu item ${never.rid} is not in menu ${menu.rid}`,
               await refusal(menu.insert(x, 9))];)js",
     R"json(["a b x x c d", "b x c d", "a", true, null, true, "position 9 is past the end of a menu of 4 items"])json"},
    {"AnItemInTwoMenusChangesInBoth", R"js(
       const shared = await m.CheckMenuItem.new({id: 'shared', text: 'Before'});
       const one = await m.Menu.new({items: [shared]});
       const two = await m.Menu.new({items: [{text: 'Sub', items: [shared]}]});
       await shared.setText('After');
       await shared.setEnabled(false);
       await shared.setChecked(true);
       const a = await one.get('shared'), b = await two.get('shared');
       return [await a.text(), await b.text(), await a.isEnabled(), await b.isChecked(), a.rid === b.rid];)js",
     R"json(["After", "After", false, true, true])json"},
    {"AcceleratorsAreReadOnTheWay", R"js(
       const item = await m.MenuItem.new({text: 'K'});
       return [await refusal(item.setAccelerator('CmdOrCtrl+Shift+K')), await refusal(item.setAccelerator(null)),
               await refusal(item.setAccelerator('Ctrl+Nope')), await refusal(m.MenuItem.new({accelerator: 'Shift'}))];)js",
     R"json(["resolved", "resolved", "unknown key `Nope` in accelerator `Ctrl+Nope`", "accelerator `Shift` has no key"])json"},
    {"RefusedEditsSayWhyAndChangeNothing", R"js(
       const sub = await m.Submenu.new({text: 'Sub'});
       const menu = await m.Menu.new({items: [sub]});
       const item = await m.MenuItem.new({text: 'I'});
       const many = Array.from({length: 1001}, () => ({text: 'n'}));
       const call = (command, args) => __SHELL__.core.callCommand('plugin:menu|' + command, args);
       return [await refusal(sub.append(sub)), await refusal(sub.append(menu)),
               await refusal(m.Submenu.new({items: [menu]})),
               await refusal(item.setText('x'.repeat(1001))), await item.text(),
               await refusal(m.Menu.new({items: many})), await refusal(m.PredefinedMenuItem.new({predefined: 'paste_special'})),
               await refusal(m.MenuItem.new({text: 'c', checked: true})),
               await refusal(call('set_checked', {rid: item.rid, checked: true})),
               await refusal(call('popup', {rid: item.rid})), await refusal(call('new', {})),
               await refusal(call('new', {kind: 'wheel'})), (await sub.items()).length];)js",
     R"json(["a menu cannot contain itself", "a menu cannot be an item of another menu: make it a submenu",
         "a menu cannot be an item of another menu: make it a submenu",
         "an item's text is at most 1000 characters", "I", "a menu holds at most 1000 items",
         "unknown predefined item `paste_special`: one of copy, cut, paste, select_all, undo, redo, minimize, maximize, fullscreen, close_window, quit, about, separator",
         "kind `item` has no option `checked`; its options are id, text, enabled, accelerator, handler",
         "set_checked does not apply to kind `item`", "only a menu or a submenu pops up, not kind `item`",
         "invalid args `kind` for command `new`: command new missing required key kind",
         "unknown menu item kind `wheel`: one of menu, submenu, item, check, icon, separator, predefined", 0])json"},
    {"TheDefaultMenuHasTheProgramsNameEditAndWindow", R"js(
       const menu = await m.Menu.default();
       const texts = async (holder) => Promise.all((await holder.items()).map((i) => i.text()));
       const [app, edit, window] = await menu.items();
       return [await texts(menu), await texts(app), await texts(edit), await texts(window),
               (await edit.items()).every((i) => i instanceof m.PredefinedMenuItem)];)js",
     R"json([["quorvanta", "Edit", "Window"], ["About quorvanta", "", "Quit quorvanta"],
         ["Undo", "Redo", "", "Cut", "Copy", "Paste", "Select All"], ["Minimize", "Maximize", "", "Close Window"], true])json"},
    {"WindowAndAppMenusGiveTheOneBefore", R"js(
       const a = await m.Menu.new({items: [{text: 'A'}]}), b = await m.Menu.new({items: [{text: 'B'}]});
       await a.setAsWindowMenu();
       const before = await b.setAsWindowMenu('main');
       await a.setAsAppMenu();
       const appBefore = await b.setAsAppMenu();
       const sub = await m.Submenu.new({text: 'Help'});
       return [before.rid === a.rid, before instanceof m.Menu, appBefore.rid === a.rid,
               await refusal(a.setAsWindowMenu('nowhere')), await sub.setAsWindowsMenuForNSApp(),
               await sub.setAsHelpMenuForNSApp()];)js",
     R"json([true, true, true, "window not found: nowhere", null, null])json"},
    {"IconsAreImagesOfMenuSize", R"js(
       const image = (w, h) => __SHELL__.image.Image.new(new Uint8Array(4 * w * h), w, h);
       const item = await m.IconMenuItem.new({text: 'Pictured', icon: await image(2, 2)});
       return [await refusal(item.setIcon(null)), await refusal(item.setIcon({rgba: Array(16).fill(255), width: 2, height: 2})),
               await refusal(item.setIcon(await image(256, 256))), await refusal(item.setIcon(await image(257, 1))),
               await refusal(item.setIcon(4000000)), await refusal(m.IconMenuItem.new({icon: true})),
               await refusal(__SHELL__.core.callCommand('plugin:menu|set_icon', {rid: (await m.MenuItem.new()).rid, icon: null}))];)js",
     R"json(["resolved", "resolved", "resolved", "a menu icon is at most 256 × 256 pixels; this one is 257 × 1",
         "resource not found: 4000000",
         "invalid args `icon` for command `new`: invalid type: boolean `true`, expected an image (an Image's resource id, encoded bytes, {rgba, width, height} or a file path)",
         "set_icon does not apply to kind `item`"])json"},
    {"AClosedItemStillInAMenuComesBackUnderANewId", R"js(
       const item = await m.MenuItem.new({id: 'kept', text: 'Kept'});
       const menu = await m.Menu.new({items: [item]});
       const old = item.rid;
       await item.close();
       const gone = await refusal(item.text());
       const [back] = await menu.items();
       return [gone === 'resource not found: ' + old, back.rid !== old, await back.text()];)js",
     R"json([true, true, "Kept"])json"},
};

// As an example, AppendPrependInsertAndRemove has a b c d when x goes in twice at position 2,
// which makes a b x x c d. remove(x) takes one of the two and removeAt(0) gives back a, leaving b
// x c d; removeAt(99) is past the end and gives null. The menu then has 4 items, so an insert at 9
// is refused.
TEST_F(MenuPage, TreesAreBuiltEditedAndReadBack) {
    // The cases share one loaded document. An item's id may come up in several cases, as it is
    // looked up within a menu; the rid is what names one object among all.
    for (const auto& c : page_cases) {
        SCOPED_TRACE(c.name);
        // Not fatal, so the cases after a failing one still run, and the trace gives the failing
        // one's name.
        EXPECT_EQ(run(c.body), Json::parse(c.expected));
    }
}

TEST_F(MenuPage, APopupsPlaceAndWindowAreChecked) {
    // The first call has a fraction and a text where whole pixels belong. The second leaves the
    // place out, so only the window's name can be refused. Both calls are refused before a menu
    // shows, so nothing has to be closed afterwards.
    EXPECT_EQ(run(R"js(
      const menu = await m.Menu.new({items: [{text: 'One'}]});
      return [await refusal(menu.popup({x: 1.5, y: 'no'})), await refusal(menu.popup(undefined, 'nowhere'))];)js"),
              Json({"invalid args `at` for command `popup`: a position is {x, y} in whole physical pixels",
                    "window not found: nowhere"}));
}

// Each choice reaches the handler once, a check item toggled before it hears;
// a dismissed popup chooses nothing; one popup at a time over a window; a
// handler whose document went hears nothing.
TEST_F(MenuPage, APopupChoiceReachesItsHandlerOnce) {
    // The keys go to whichever window has the focus, so the program's has to be in front before
    // the first popup.
    ASSERT_TRUE(program().bring_to_front());
    // wrap's handler asks for the state when it hears, which shows whether the toggle came first.
    // The same wrap sits in both menus, so its state carries over from one to the other: true
    // after the first choice, false after the second.
    ASSERT_EQ(run(R"js(
      window.heard = [];
      window.plain = await m.MenuItem.new({id: 'plain', text: 'Plain', action: (id) => heard.push([id])});
      window.wrap = await m.CheckMenuItem.new({id: 'wrap', text: 'Wrap',
                                               action: async (id) => heard.push([id, await wrap.isChecked()])});
      window.both = await m.Menu.new({items: [plain, {kind: 'separator'}, wrap]});
      window.single = await m.Menu.new({items: [wrap]});
      return true;)js"), true);

    ASSERT_TRUE(open_popup("both", 100, 80));
    // Asked while the popup of both is still open, so it has to stand before the choice that
    // closes it.
    EXPECT_EQ(eval("refusal(single.popup())"), "a menu is already open over window main");
    ASSERT_TRUE(choose(1));
    ASSERT_TRUE(open_popup("both", 100, 80));
    ASSERT_TRUE(choose(2));
    // With the real pointer, on a popup of its one entry.
    auto shown = open_popup("single", 300, 200);
    ASSERT_TRUE(shown);
    // The popup has a single entry, so the middle of its rectangle lies on that entry. The
    // rectangle is in screen coordinates, as click needs.
    ASSERT_TRUE(program().keyboard->click(shown->x + static_cast<int>(shown->width) / 2,
                                          shown->y + static_cast<int>(shown->height) / 2, 1));
    ASSERT_TRUE(page_holds("window.popupClosed"));
    ASSERT_TRUE(open_popup("single", 300, 200));
    // Escape closes the popup without a choice. The promise still resolves, but wrap is not
    // toggled and no fourth entry may appear in heard.
    ASSERT_TRUE(program().keyboard->press({"Escape"}));
    ASSERT_TRUE(page_holds("window.popupClosed"));
    // Every delivery goes before the popup's answer: nothing more can come.
    EXPECT_EQ(eval("heard"), Json::parse(R"([["plain"], ["wrap", true], ["wrap", false]])"));

    // The document goes while its popup is open; the popup stays, and its
    // choice reaches nobody. A script for a callback the new document does
    // not have (as one meant for the old document would be) makes it warn.
    ASSERT_EQ(run(R"js(
      const channel = new __SHELL__.core.Channel(() => {});
      const [rid] = await __SHELL__.core.callCommand('plugin:menu|new', {kind: 'item', options: {text: 'Old', handler: channel}});
      window.old = await m.Menu.new({items: [rid]});
      sessionStorage.oldHandler = String(channel.id);
      return true;)js"), true);
    // The old item is made with the raw command and a channel of the test's own, because the test
    // needs to know the id of the callback that the choice would be sent to.
    ASSERT_TRUE(open_popup("old", 100, 80));
    ASSERT_TRUE(load(local_page));
    // The catcher has to be in place before the old popup's choice is made, or a warning could
    // come unseen. It passes each warning on to the real console.warn as well.
    ASSERT_EQ(run(R"js(
      window.warned = [];
      const warn = console.warn;
      console.warn = (...args) => { warned.push(args.join(' ')); warn(...args); };
      window.late = await m.Menu.new({items: [{text: 'Late'}]});
      return true;)js"), true);
    ASSERT_TRUE(program().desktop.display->menu_shown()) << "the popup went with its document";
    // choose would not do here: it waits for popupClosed, which nobody sets in the new document.
    for (const char* key : {"Down", "Return"}) ASSERT_TRUE(program().keyboard->press({key}));
    // Until the old popup's end is through, the window refuses another.
    ASSERT_EQ(run(R"js(
      (async () => {
        for (;;) {
          const answer = await refusal(late.popup({x: 100, y: 80}));
          if (answer !== 'a menu is already open over window main') return answer;
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
      })().then((answer) => { window.lateAnswer = answer; });
      return true;)js"), true);
    // The script above returned without waiting for its loop, since late's promise resolves when
    // its menu has closed and it takes the Escape below to close it.
    ASSERT_TRUE(wait_for<bool>([] { return program().desktop.display->menu_shown() ? std::optional(true) : std::nullopt; }));
    ASSERT_TRUE(program().keyboard->press({"Escape"}));
    // "resolved" means that the window did take the new popup once the old one had ended, and that
    // it closed again.
    ASSERT_TRUE(page_holds("window.lateAnswer === 'resolved'"));
    // sessionStorage outlives the reload that dropped the window's variables, so the old channel's
    // id is still known. A warning that names it would mean the choice was sent to the new
    // document. The dot after the id keeps id 1 from matching a warning about id 12.
    EXPECT_EQ(eval("warned.filter((w) => w.includes('callback id ' + sessionStorage.oldHandler + '.'))"), Json::array());
}

// A panel reads the window menu over DBusMenu as the page built it, sees its
// changes wherever an item sits, and its clicks reach the page's handlers.
TEST_F(MenuPage, TheWindowMenuIsThePagesOnTheDesktop) {
    // openItem sits in two submenus so that a change to it can be looked for in both. keys writes
    // a chord as C for Ctrl, S for Shift and then the key's code: Ctrl+C is CKeyC, and
    // Ctrl+Shift+O would be CSKeyO.
    ASSERT_EQ(run(R"js(
      window.heard = [];
      window.openItem = await m.MenuItem.new({id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+Shift+O',
                                              action: (id) => heard.push([id])});
      window.autosave = await m.CheckMenuItem.new({id: 'autosave', text: 'Autosave',
                                                   action: async (id) => heard.push([id, await autosave.isChecked()])});
      window.bar = await m.Menu.new({items: [{text: 'File', items: [openItem, autosave]}, {text: 'Recent', items: [openItem]},
                                             {text: 'Edit', items: [{predefined: 'copy'}]}]});
      window.keys = [];
      addEventListener('keydown', (e) => keys.push((e.ctrlKey ? 'C' : '') + (e.shiftKey ? 'S' : '') + e.code));
      await bar.setAsWindowMenu();
      return true;)js"), true);
    // Set by shows and used by labels and click, so a shows has to come before the first click.
    std::unique_ptr<DbusMenuClient> client;
    const auto shows = [&](const std::vector<std::string>& wanted) { return window_menu_shows(wanted, client); };
    const auto labels = [&] { return menu_labels(*client); };
    // A failed ASSERT in a lambda leaves the lambda alone, which is why the calls below are
    // wrapped in ASSERT_NO_FATAL_FAILURE to end the test as well.
    const auto click = [&](const std::string& label) { ASSERT_TRUE(click_menu_item(*client, label)); };
    ASSERT_TRUE(shows({"File", "  Open", "  Autosave [ ]", "Recent", "  Open", "Edit", "  Copy"})) << Json(labels());

    ASSERT_NO_FATAL_FAILURE(click("Open"));
    // Waiting for this delivery before the next click keeps the order in heard certain, as
    // Autosave's handler awaits an answer before it writes its entry.
    ASSERT_TRUE(page_holds("heard.length === 1"));
    ASSERT_NO_FATAL_FAILURE(click("Autosave"));
    ASSERT_TRUE(page_holds("heard.length === 2"));
    EXPECT_EQ(eval("heard"), Json::parse(R"([["open"], ["autosave", true]])"));
    // The click toggled the page's item, and the panel has to see the new state in the layout.
    EXPECT_TRUE(shows({"File", "  Open", "  Autosave [x]", "Recent", "  Open", "Edit", "  Copy"})) << Json(labels());

    // One item, two places: both show the change.
    ASSERT_EQ(run("await openItem.setText('Open file'); return true;"), true);
    EXPECT_TRUE(shows({"File", "  Open file", "  Autosave [x]", "Recent", "  Open file", "Edit", "  Copy"}))
        << Json(labels());

    // The item's chord on the real keyboard chooses it before the page sees
    // the key; Copy's is the page's own, only shown. The window manager's
    // maximise is asked after the chords are taken: once it shows, they are.
    ASSERT_TRUE(program().bring_to_front());
    ASSERT_EQ(run("await __SHELL__.window.getCurrentWindow().toggleMaximize(); return true;"), true);
    // One direction is enough here: the state only serves as a sign that the page's request has
    // gone through.
    ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        auto states = program().desktop.display->atom_names(program().window, "_NET_WM_STATE");
        if (std::ranges::count(states, "_NET_WM_STATE_MAXIMIZED_VERT") == 1) return true;
        return std::nullopt;
    }));
    // The engine makes its input method's windows on the first key it gets,
    // and may drop that key or lose the focus meanwhile: a plain key, with
    // the window in front, until the page has heard one.
    ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        auto& display = *program().desktop.display;
        // Activated only when the focus is elsewhere, so a round that merely lost its key does not
        // disturb the window again.
        if (display.active_window() != program().window) display.activate(program().window);
        if (!program().keyboard->press({"F9"})) return std::nullopt;
        // Two seconds for each key: if F9 was dropped, the outer wait presses it again. Several F9
        // entries in keys do no harm, since the checks below look for CKeyC and for KeyO.
        if (wait_for<bool>([&]() -> std::optional<bool> {
                if (eval("keys.includes('F9')") == true) return true;
                return std::nullopt;
            }, 2s))
            return true;
        return std::nullopt;
    })) << "the page never got a key";
    ASSERT_TRUE(program().bring_to_front());
    ASSERT_TRUE(program().keyboard->press({"Control_L", "Shift_L", "o"}));
    // Ctrl+C is pressed after the menu's chord. Once the page has written CKeyC, an O that had
    // reached it would be in keys already, so the check for its absence does not come too early.
    ASSERT_TRUE(program().keyboard->press({"Control_L", "c"}));
    ASSERT_TRUE(page_holds("keys.includes('CKeyC') && heard.length === 3")) << eval("[keys, heard]");
    // The third entry is the chord's: it ran the same handler as the panel's click, and ran it
    // once.
    EXPECT_EQ(eval("heard"), Json::parse(R"([["open"], ["autosave", true], ["open"]])"));
    EXPECT_EQ(eval("keys.filter((k) => k.endsWith('KeyO'))"), Json::array()) << "the page saw the menu's chord";
    // The window is shared with the tests that follow, and PredefinedItemsDoTheirActions expects
    // its first maximise to find the window restored.
    ASSERT_EQ(run("await __SHELL__.window.getCurrentWindow().toggleMaximize(); return true;"), true);

    // The document goes, and its menu with it: off the window and off the bus.
    const auto unregistered = registrar_->unregistrations().size();
    ASSERT_TRUE(load(local_page));
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        const auto all = registrar_->unregistrations();
        // Only an entry added since the count before the load will do, because earlier tests may
        // have unregistered this same window.
        if (all.size() > unregistered && all.back() == static_cast<std::uint32_t>(program().window)) return true;
        return std::nullopt;
    })) << "the window kept the old document's menu";
    // client is still connected to the old document's menu, so an error from it shows that nothing
    // answers there any more.
    EXPECT_FALSE(client->layout()) << "the old document's menu is still on the bus: " << Json(labels());
}

// Predefined items act on the window's page and window themselves, as the user's keys and the window manager do.
TEST_F(MenuPage, PredefinedItemsDoTheirActions) {
    ASSERT_TRUE(program().bring_to_front());
    ASSERT_EQ(run(R"js(
      document.body.insertAdjacentHTML('beforeend', '<textarea id="area">hello menus</textarea>');
      window.area = document.getElementById('area');
      area.focus();
      area.select();
      window.heard = [];
      await m.onAbout((e) => heard.push(e.payload));
      const predefined = (names) => m.Menu.new({items: names.map((name) => ({predefined: name}))});
      window.editing = await predefined(['copy', 'paste', 'select_all', 'undo', 'cut']);
      window.windowing = await predefined(['maximize', 'fullscreen', 'minimize', 'about']);
      return true;)js"), true);

    // The numbers follow the order in which editing was made: copy 1, paste 2, select_all 3, undo
    // 4, cut 5. The textarea's whole text was selected by the script, so copy has something to
    // take.
    ASSERT_TRUE(open_popup("editing", 40, 40));
    ASSERT_TRUE(choose(1));  // copy
    // Emptied so that the text can come back only from the clipboard, and focused because the
    // paste goes to the element with the focus.
    ASSERT_EQ(run("area.value = ''; area.focus(); return true;"), true);
    ASSERT_TRUE(open_popup("editing", 40, 40));
    ASSERT_TRUE(choose(2));  // paste
    EXPECT_TRUE(page_holds("area.value === 'hello menus'")) << eval("area.value");
    // The selection is collapsed first, so a selection from 0 to 11, the length of "hello menus",
    // has to be the work of select_all.
    ASSERT_EQ(run("area.setSelectionRange(0, 0); return true;"), true);
    ASSERT_TRUE(open_popup("editing", 40, 40));
    ASSERT_TRUE(choose(3));  // select_all
    EXPECT_TRUE(page_holds("area.selectionStart === 0 && area.selectionEnd === 11"));
    // Cut takes what select_all has just selected, and the undo after it brings back what cut
    // took, so these steps cannot change places.
    ASSERT_TRUE(open_popup("editing", 40, 40));
    ASSERT_TRUE(choose(5));  // cut
    EXPECT_TRUE(page_holds("area.value === ''")) << eval("area.value");
    ASSERT_TRUE(open_popup("editing", 40, 40));
    ASSERT_TRUE(choose(4));  // undo
    EXPECT_TRUE(page_holds("area.value === 'hello menus'")) << eval("area.value");

    auto& display = *program().desktop.display;
    const auto has_state = [&](const std::string& state) {
        return std::ranges::count(display.atom_names(program().window, "_NET_WM_STATE"), state) == 1;
    };
    // wait_for polls for an optional; this turns a plain condition into one, so a false is asked
    // again until the time is up.
    const auto until = [&](std::function<bool()> holds) {
        return wait_for<bool>([&]() -> std::optional<bool> {
                   if (holds()) return true;
                   return std::nullopt;
               })
            .has_value();
    };
    // The entry is a toggle: chosen once it maximises, chosen again it restores. The loop leaves
    // the window as it found it, and so does the one for fullscreen.
    for (const bool maximized : {true, false}) {
        ASSERT_TRUE(open_popup("windowing", 40, 40));
        ASSERT_TRUE(choose(1));
        EXPECT_TRUE(until([&] { return has_state("_NET_WM_STATE_MAXIMIZED_VERT") == maximized; })) << maximized;
    }
    for (const bool fullscreen : {true, false}) {
        ASSERT_TRUE(open_popup("windowing", 40, 40));
        ASSERT_TRUE(choose(2));
        EXPECT_TRUE(until([&] { return has_state("_NET_WM_STATE_FULLSCREEN") == fullscreen; })) << fullscreen;
    }
    ASSERT_TRUE(open_popup("windowing", 40, 40));
    ASSERT_TRUE(choose(3));
    EXPECT_TRUE(until([&] {
        auto state = display.property(program().window, "WM_STATE");
        return state && !state->longs.empty() && state->longs.front() == 3;  // IconicState
    })) << "never minimised";
    // The minimised window has to be back on the screen with the focus before a popup can open
    // over it and the keys can reach it.
    ASSERT_TRUE(program().bring_to_front());
    ASSERT_TRUE(open_popup("windowing", 40, 40));
    ASSERT_TRUE(choose(4));
    // about acts through an event to the page, which onAbout put into heard. The list was empty
    // until now, so one entry means that the event came once and that no earlier action sent it.
    EXPECT_TRUE(page_holds("heard.length === 1"));
    EXPECT_EQ(eval("heard"), Json::parse(R"([{"name": "quorvanta", "version": "0.1.0"}])"));
}

TEST_F(MenuPage, ResourcesGoWithTheirDocument) {
    // The menu is made both the window's and the application's, so that the reload has to let go
    // of it in both places. The two ids are returned to the test because the page's own variables
    // do not outlive the document.
    const Json made = run(R"js(
      const item = await m.MenuItem.new({text: 'Old'});
      const menu = await m.Menu.new({items: [item]});
      await menu.setAsWindowMenu();
      await menu.setAsAppMenu();
      return [item.rid, menu.rid];)js");
    // A failed script gives an object in place of the array, and the lines below index it by
    // number.
    ASSERT_TRUE(made.is_array()) << made;
    ASSERT_TRUE(load(local_page));
    // Asked before the new document makes anything, so no id of its own answers.
    EXPECT_EQ(run("const call = (c, args) => refusal(__SHELL__.core.callCommand('plugin:menu|' + c, args));"
                  "return [await call('text', {rid: " + made[0].dump() + "}), await call('items', {rid: " + made[1].dump() +
                  "}), await call('set_as_window_menu', {rid: " + made[1].dump() + "})];"),
              Json({"resource not found: " + made[0].dump(), "resource not found: " + made[1].dump(),
                    "resource not found: " + made[1].dump()}));
    // The old document's menus are none of the new one's.
    EXPECT_EQ(run("const menu = await m.Menu.new(); return [await menu.setAsWindowMenu(), await menu.setAsAppMenu()];"),
              Json({nullptr, nullptr}));
}

TEST_F(MenuPage, TheHostedStandInIsRefusedEveryMenuCommand) {
    // Taken from the generated access tables and not written out here, so a menu command added to
    // them is covered as well.
    std::vector<std::string> commands;
    for (const auto& [key, entries] : quorvanta::generated::access_tables().allowed)
        if (key.starts_with("plugin:menu|")) commands.push_back(key);
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(commands.empty());
    // The page comes from an HTTP server within the test, at an address that is not the local
    // page's.
    casement::testing::HttpServer hosted;
    hosted.serve_html("/", "<!doctype html><title>hosted</title>");
    const std::string url = hosted.url("/");
    // The hosted page does have __SHELL__, so its calls are really made and get an answer, which
    // has to be the refusal.
    ASSERT_TRUE(program().show_page(url, "window.__SHELL__"));
    // One set of arguments goes to all commands, fitting or not: the refusal has to come before
    // they are read, or the text would be about the arguments. Promise.all keeps the order, so
    // answers[i] belongs to commands[i].
    const Json answers = eval("Promise.all(" + Json(commands).dump() +
                              ".map((c) => __SHELL__.core.callCommand(c, {rid: 1, kind: 'menu'}).then(() => 'resolved', String)))");
    // Fatal because the loop reads one answer for each command; a failed script would have given
    // an object with the single key "failed".
    ASSERT_EQ(answers.size(), commands.size()) << answers;
    for (std::size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(answers[i], "Command " + commands[i] + " not allowed by ACL");
    // The page section asks through the same gate.
    EXPECT_EQ(eval("__SHELL__.menu.Menu.new().then(() => 'resolved', String)"), "Command plugin:menu|new not allowed by ACL");
}

// Last: the program ends. Chosen from the window menu, as a panel does.
TEST_F(MenuPage, QuitEndsTheProgramAsItsWindowsCloseDoes) {
    ASSERT_EQ(run("await (await m.Menu.new({items: [{text: 'App', items: [{predefined: 'quit'}]}]})).setAsWindowMenu();"
                  " return true;"),
              true);
    std::unique_ptr<DbusMenuClient> client;
    // The menu has to be on the bus before a panel can click it. The entry was made without a
    // text, so its label, with the program's name in it, is the predefined one.
    ASSERT_TRUE(window_menu_shows({"App", "  Quit quorvanta"}, client));
    ASSERT_TRUE(click_menu_item(*client, "Quit quorvanta"));
    // The click is only the request. The wait is for the process itself to end, and status 0 tells
    // an orderly end from a crash; the program's error output is shown when it is anything else.
    EXPECT_EQ(program().program->wait_exit(), 0) << program().program->err();
}

}  // namespace

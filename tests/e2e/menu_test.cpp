// Menus as a local page of the shipped program makes them, on a virtual
// desktop (Xvfb with openbox): trees built, edited and read back through the
// page's menu section, refusals, popups, what goes with a reloaded document,
// and the hosted stand-in refused every menu command.
#include "context/generated_parts.hpp"
#include "desktop_program.hpp"
#include "engine_harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quorvanta::testing::DesktopProgram;
using quorvanta::testing::Json;
using quorvanta::testing::TempFolder;

constexpr std::string_view local_page = "http://shell.localhost/";

// Turns a call's refusal into its text, and a success into "resolved".
constexpr std::string_view helpers = R"js(
window.refusal = (p) => p.then(() => 'resolved', (e) => String(e));
window.m = __SHELL__.menu;
true)js";

class MenuPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (DesktopProgram::missing_tool()) return;
        folder_ = std::make_unique<TempFolder>();
        program_ = std::make_unique<DesktopProgram>();
        start_error_ = program_->start(QUORVANTA_PATH, folder_->path());
    }

    static void TearDownTestSuite() {
        program_.reset();
        folder_.reset();
    }

    void SetUp() override {
        if (auto missing = DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
        ASSERT_EQ(start_error_, "");
        ASSERT_TRUE(load(local_page));
    }

    static DesktopProgram& program() { return *program_; }

    static bool load(std::string_view url) {
        return program().show_page(std::string(url), "window.__SHELL__ && __SHELL__.menu") &&
               eval(std::string(helpers)) == true;
    }

    static Json eval(const std::string& script) {
        auto value = program().cdp->evaluate(program().session, script, 20s);
        return value ? *value : Json{{"failed", value.error()}};
    }

    // The body of an async function, run in the page.
    static Json run(const std::string& body) { return eval("(async () => {" + body + "})()"); }

    inline static std::unique_ptr<TempFolder> folder_;
    inline static std::unique_ptr<DesktopProgram> program_;
    inline static std::string start_error_;
};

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

TEST_F(MenuPage, TreesAreBuiltEditedAndReadBack) {
    for (const auto& c : page_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.body), Json::parse(c.expected));
    }
}

// No desktop menu runs here: the backend closes the popup at once, unchosen.
TEST_F(MenuPage, APopupResolvesOnceTheMenuHasClosed) {
    EXPECT_EQ(run(R"js(
      const menu = await m.Menu.new({items: [{text: 'One'}]});
      return [await refusal(menu.popup()), await refusal(menu.popup(new __SHELL__.dpi.LogicalPosition(10, 20), 'main')),
              await refusal(menu.popup({x: 1.5, y: 'no'})), await refusal(menu.popup(undefined, 'nowhere'))];)js"),
              Json({"resolved", "resolved", "invalid args `at` for command `popup`: a position is {x, y} in whole physical pixels",
                    "window not found: nowhere"}));
}

TEST_F(MenuPage, ResourcesGoWithTheirDocument) {
    const Json made = run(R"js(
      const item = await m.MenuItem.new({text: 'Old'});
      const menu = await m.Menu.new({items: [item]});
      await menu.setAsWindowMenu();
      await menu.setAsAppMenu();
      return [item.rid, menu.rid];)js");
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
    std::vector<std::string> commands;
    for (const auto& [key, entries] : quorvanta::generated::access_tables().allowed)
        if (key.starts_with("plugin:menu|")) commands.push_back(key);
    ASSERT_FALSE(commands.empty());
    casement::testing::HttpServer hosted;
    hosted.serve_html("/", "<!doctype html><title>hosted</title>");
    const std::string url = hosted.url("/");
    ASSERT_TRUE(program().show_page(url, "window.__SHELL__"));
    const Json answers = eval("Promise.all(" + Json(commands).dump() +
                              ".map((c) => __SHELL__.core.callCommand(c, {rid: 1, kind: 'menu'}).then(() => 'resolved', String)))");
    ASSERT_EQ(answers.size(), commands.size()) << answers;
    for (std::size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(answers[i], "Command " + commands[i] + " not allowed by ACL");
    // The page section asks through the same gate.
    EXPECT_EQ(eval("__SHELL__.menu.Menu.new().then(() => 'resolved', String)"), "Command plugin:menu|new not allowed by ACL");
}

}  // namespace

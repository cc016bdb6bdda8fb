// The DBusMenu exporter on a private bus of the test's own, read and clicked
// by a panel's side of the protocol (support/dbusmenu_client): the layout is
// the tree's after each update, panels are told what changed, a click reports
// its entry's tag once, and the object leaves the bus with the exporter.
#include "bus_loop_fixture.hpp"
#include "os/dbus_menu_linux.hpp"
#include "support/dbusmenu_client.hpp"
#include "support/menu_entries.hpp"

#include <functional>
#include <mutex>
#include <vector>

namespace casement::os::testing {
namespace {

using quorvanta::testing::check;
using quorvanta::testing::item;
using quorvanta::testing::submenu;

using quorvanta::testing::DbusMenuClient;
using quorvanta::testing::label_of;
using Value = DbusMenuClient::Value;

constexpr const char* path = "/casement/test_menu";

// Tags are the program's numbers for entries, while item ids are the exporter's, so tests look ids
// up by label. Tag 8 is left free for the entry that an update adds later. The trailing false
// arguments disable "Print" and the whole "Locked" submenu.
MenuTree file_menu() {
    MenuEntry separator;
    separator.kind = MenuEntryKind::separator;
    separator.tag = 9;
    // A single underscore marks an access key in DBusMenu labels, so this literal one has to reach
    // the panel doubled, as "Find__next".
    auto find = item(3, "Find_next");
    find.accelerator = Accelerator{.ctrl = true, .shift = true, .key = "K"};
    return MenuTree{{submenu(1, "File", {item(2, "Open"), find, separator, check(4, "Autosave", true),
                                        item(5, "Print", false)}),
                     submenu(6, "Locked", {item(7, "Inside")}, false)}};
}

// What a panel shows of an item and its children, one line each: the label
// or "---", then [off] when disabled and [x] or [ ] for a check.
void describe(const DbusMenuClient::Item& item, int depth, std::vector<std::string>& lines) {
    // Only children are described, so the root gives no line and its direct entries start at depth
    // 0 without indent.
    for (const auto& child : item.children) {
        std::string line(static_cast<std::size_t>(2 * depth), ' ');
        auto type = child.properties.find("type");
        if (type != child.properties.end() && type->second == Value(std::string("separator"))) {
            line += "---";
        } else {
            line += label_of(child);
            // at() throws when "enabled" is absent, so this needs a layout read with its full
            // properties, not one narrowed to a few names.
            if (child.properties.at("enabled") == Value(false)) line += " [off]";
            // Looked up with find because a plain item has no toggle state and then gets no box at
            // all.
            if (auto state = child.properties.find("toggle-state"); state != child.properties.end())
                line += state->second == Value(std::int32_t{1}) ? " [x]" : " [ ]";
        }
        lines.push_back(line);
        describe(child, depth + 1, lines);
    }
}

std::vector<std::string> shown(const DbusMenuClient::Layout& layout) {
    std::vector<std::string> lines;
    describe(layout.root, 0, lines);
    return lines;
}

// The id of the item with that label, depth-first.
std::int32_t id_of(const DbusMenuClient::Item& item, const std::string& label) {
    for (const auto& child : item.children) {
        if (label_of(child) == label) return child.id;
        // Zero counts as not found, which lets the search move on to the next sibling; it is the
        // root's id and so never a child's.
        if (auto found = id_of(child, label)) return found;
    }
    return 0;
}

// The exporter is created, updated and destroyed on the loop's thread, while the client calls it
// from the test's thread over a connection of its own.
class DbusMenuTest : public BusLoop {
protected:
    void SetUp() override {
        BusLoop::SetUp();
        // A skip or fatal failure in the base only returns from the base. Going on after a skip
        // would hang, since on_loop would wait for a task that no thread runs.
        if (IsSkipped() || HasFatalFailure()) return;
        on_loop([&] {
            auto made = DbusMenu::create(*bus, path, file_menu(), [this](std::uint64_t tag) {
                std::lock_guard lock(mutex);
                chosen.push_back(tag);
                // The hook runs on the loop's thread with the mutex held, so it must not call
                // chosen_now(), which needs both.
                if (on_chosen_extra) on_chosen_extra();
            });
            ASSERT_TRUE(made) << made.error().message;
            menu = std::move(*made);
        });
        // The client addresses the exporter by the connection's unique name, so the test needs no
        // well-known name on the bus.
        auto connected = DbusMenuClient::connect(bus_address, unique_name, path);
        ASSERT_TRUE(connected) << connected.error();
        client = std::move(*connected);
    }
    // Runs on the loop's thread just before the bus is released, and does no harm if a test has
    // already removed the menu.
    void before_the_bus_goes() override { menu.reset(); }

    // The tree is a copy, so a test can go on editing its own and send it again. The call returns
    // once the exporter has taken the update.
    void update(MenuTree tree) {
        on_loop([&] { menu->update(tree); });
    }
    // Every report posted before now has run: the loop takes tasks in order.
    std::vector<std::uint64_t> chosen_now() {
        on_loop([] {});
        std::lock_guard lock(mutex);
        return chosen;
    }
    // A failed read is reported and gives an empty layout, so the test runs on and id_of then
    // finds 0.
    DbusMenuClient::Layout read() {
        auto layout = client->layout();
        EXPECT_TRUE(layout) << layout.error();
        return layout.value_or(DbusMenuClient::Layout{});
    }

    std::unique_ptr<DbusMenu> menu;
    std::unique_ptr<DbusMenuClient> client;
    std::mutex mutex;
    // Tags in the order reported; reading them does not clear them, so later expectations include
    // the earlier clicks.
    std::vector<std::uint64_t> chosen;
    std::function<void()> on_chosen_extra;
};

TEST_F(DbusMenuTest, TheObjectNamesTheProtocolsVersionAndState) {
    EXPECT_EQ(client->menu_property("Version"), Value(std::uint32_t{3}));
    EXPECT_EQ(client->menu_property("TextDirection"), Value(std::string("ltr")));
    EXPECT_EQ(client->menu_property("Status"), Value(std::string("normal")));
    EXPECT_EQ(client->menu_property("IconThemePath"), Value(std::vector<std::string>{}));
}

TEST_F(DbusMenuTest, TheLayoutIsTheTree) {
    auto layout = read();
    EXPECT_EQ(layout.root.id, 0);
    EXPECT_EQ(layout.root.properties.at("children-display"), Value(std::string("submenu")));
    EXPECT_EQ(shown(layout), (std::vector<std::string>{"File", "  Open", "  Find__next", "  ---", "  Autosave [x]",
                                                       "  Print [off]", "Locked [off]", "  Inside"}));
    const auto find = id_of(layout.root, "Find__next");
    // The modifiers come first under their protocol names, so ctrl, shift and "K" read Control,
    // Shift, K.
    EXPECT_EQ(client->property(find, "shortcut"), Value(DbusMenuClient::Shortcut{{"Control", "Shift", "K"}}));
    EXPECT_EQ(client->property(id_of(layout.root, "File"), "children-display"), Value(std::string("submenu")));
    EXPECT_EQ(client->property(id_of(layout.root, "Autosave"), "toggle-type"), Value(std::string("checkmark")));
    EXPECT_FALSE(client->property(find, "toggle-type")) << "a plain item has none";
    EXPECT_FALSE(client->property(4711, "label")) << "no such item";
}

TEST_F(DbusMenuTest, GetLayoutKeepsToItsDepthAndPropertyNames) {
    // Depth 1 gives the root and its direct children, and the name list leaves out every property
    // but the label, even "enabled".
    auto top = client->layout(0, 1, {"label"});
    ASSERT_TRUE(top) << top.error();
    ASSERT_EQ(top->root.children.size(), 2u);
    EXPECT_TRUE(top->root.children[0].children.empty()) << "one level only";
    EXPECT_EQ(top->root.children[0].properties, (DbusMenuClient::Properties{{"label", std::string("File")}}));

    // Depth 0 gives the item alone, although "File" has five children.
    auto file = client->layout(top->root.children[0].id, 0);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(label_of(file->root), "File");
    EXPECT_TRUE(file->root.children.empty());

    EXPECT_FALSE(client->layout(4711)) << "no such parent";
}

TEST_F(DbusMenuTest, GroupPropertiesAnswerForTheKnownIds) {
    auto layout = read();
    const auto open = id_of(layout.root, "Open"), autosave = id_of(layout.root, "Autosave");
    auto group = client->group_properties({open, 4711, autosave}, {"label", "toggle-state"});
    ASSERT_TRUE(group) << group.error();
    // Three ids were asked for and two answers come back, in the order asked: the unknown one is
    // left out rather than failing the call. "Open" has no toggle state, so that property is
    // missing from its answer.
    ASSERT_EQ(group->size(), 2u);
    EXPECT_EQ((*group)[0], (std::pair<std::int32_t, DbusMenuClient::Properties>{open, {{"label", std::string("Open")}}}));
    EXPECT_EQ((*group)[1].second,
              (DbusMenuClient::Properties{{"label", std::string("Autosave")}, {"toggle-state", std::int32_t{1}}}));
}

TEST_F(DbusMenuTest, AClickReportsTheEntrysTagOnce) {
    auto layout = read();
    ASSERT_TRUE(client->event(id_of(layout.root, "Open"), "clicked"));
    EXPECT_EQ(chosen_now(), (std::vector<std::uint64_t>{2}));
    ASSERT_TRUE(client->event(id_of(layout.root, "Autosave"), "clicked"));
    // The list is cumulative, so {2, 4} also shows that the first click was not reported a second
    // time.
    EXPECT_EQ(chosen_now(), (std::vector<std::uint64_t>{2, 4}));
}

TEST_F(DbusMenuTest, ClicksThatChooseNothing) {
    auto layout = read();
    // These events are accepted on the bus but report nothing. "Inside" is enabled itself and is
    // held back only by its disabled parent.
    for (const char* label : {"Print", "Inside", "File"})
        EXPECT_TRUE(client->event(id_of(layout.root, label), "clicked")) << label;
    for (const char* kind : {"opened", "closed", "hovered"})
        EXPECT_TRUE(client->event(id_of(layout.root, "Open"), kind)) << kind;
    EXPECT_FALSE(client->event(4711, "clicked")) << "an unknown id is refused";
    // value_or(true) makes a failed call fail the check too; only a successful answer of false
    // passes.
    EXPECT_TRUE(client->about_to_show(0).value_or(true) == false) << "the menu never needs reading again first";
    EXPECT_EQ(chosen_now(), std::vector<std::uint64_t>{})
        << "a disabled entry, one in a disabled submenu, a submenu, other events, an unknown id";
}

TEST_F(DbusMenuTest, AGroupOfClicksNamesTheUnknownIds) {
    auto layout = read();
    auto unknown = client->click_group({id_of(layout.root, "Open"), 4711, id_of(layout.root, "Find__next")});
    ASSERT_TRUE(unknown) << unknown.error();
    // The unknown id in the middle does not stop the group: the clicks on both sides of it still
    // report tags 2 and 3.
    EXPECT_EQ(*unknown, (std::vector<std::int32_t>{4711}));
    EXPECT_EQ(chosen_now(), (std::vector<std::uint64_t>{2, 3}));
}

TEST_F(DbusMenuTest, UpdatesReachTheLayoutAndTheirSignals) {
    const auto before = read();
    const auto open = id_of(before.root, "Open");

    // Labels and states: the items' properties.
    auto tree = file_menu();
    tree.entries[0].children[0].text = "Open…";
    // The separator takes index 2, so 3 is "Autosave" and 4 is "Print".
    tree.entries[0].children[3].checked = false;
    tree.entries[0].children[4].enabled = true;
    update(tree);
    ASSERT_TRUE(client->wait_for_signals(0, 1, 30s));
    auto props = client->property_updates();
    ASSERT_EQ(props.size(), 1u);
    std::map<std::int32_t, DbusMenuClient::Properties> told(props[0].updated.begin(), props[0].updated.end());
    EXPECT_EQ(told.at(open), (DbusMenuClient::Properties{{"label", std::string("Open…")}}));
    // One signal covers all three changed items, and for "Open" it carries just the label, the one
    // property that changed.
    EXPECT_EQ(told.size(), 3u);
    auto after = read();
    // A change of properties alone raises the revision as well, even though no layout signal goes
    // out.
    EXPECT_GT(after.revision, before.revision);
    EXPECT_EQ(shown(after), (std::vector<std::string>{"File", "  Open…", "  Find__next", "  ---", "  Autosave [ ]",
                                                      "  Print", "Locked [off]", "  Inside"}));
    EXPECT_TRUE(client->layout_updates().empty()) << "nothing came or went";

    // Structure: an entry added, another removed.
    tree.entries[0].children.erase(tree.entries[0].children.begin() + 1);
    // The erase above took out "Find_next", at index 1. The new entry goes into the disabled
    // submenu, so additions there are announced too.
    tree.entries[1].children.push_back(item(8, "Added"));
    update(tree);
    ASSERT_TRUE(client->wait_for_signals(1, 1, 30s));
    auto layouts = client->layout_updates();
    ASSERT_EQ(layouts.size(), 1u);
    // Parent 0 is the root, which tells panels to read the whole menu again, although the changes
    // lie in two submenus.
    EXPECT_EQ(layouts[0].parent, 0);
    auto last = read();
    EXPECT_EQ(layouts[0].revision, last.revision);
    EXPECT_EQ(shown(last), (std::vector<std::string>{"File", "  Open…", "  ---", "  Autosave [ ]", "  Print",
                                                     "Locked [off]", "  Inside", "  Added"}));
    EXPECT_EQ(id_of(last.root, "Open…"), open) << "an entry keeps its id";

    // The same tree again: nothing to tell.
    update(tree);
    // An unchanged revision shows that the exporter compares trees instead of counting updates.
    EXPECT_EQ(read().revision, last.revision);
}

TEST_F(DbusMenuTest, AClickOnAnEntryThatWentChoosesNothing) {
    auto layout = read();
    const auto open = id_of(layout.root, "Open");
    auto tree = file_menu();
    tree.entries[0].children.erase(tree.entries[0].children.begin());
    update(tree);
    // The panel still holds an id from the layout it read earlier; once the entry is gone, that id
    // is refused like one that never existed.
    EXPECT_FALSE(client->event(open, "clicked"));
    EXPECT_EQ(chosen_now(), std::vector<std::uint64_t>{});
}

TEST_F(DbusMenuTest, AChoiceMayRemoveTheMenu) {
    // This destroys the exporter from inside its own callback, on the loop's thread. The click
    // must still be answered with success, and its tag is stored before the hook runs.
    on_chosen_extra = [this] { menu.reset(); };
    ASSERT_TRUE(client->event(id_of(read().root, "Open"), "clicked"));
    EXPECT_EQ(chosen_now(), (std::vector<std::uint64_t>{2}));
    EXPECT_FALSE(client->layout()) << "the object left the bus with the exporter";
}

TEST_F(DbusMenuTest, TheObjectLeavesTheBusWithTheExporter) {
    ASSERT_TRUE(client->layout());
    on_loop([&] { menu.reset(); });
    auto gone = client->layout();
    ASSERT_FALSE(gone);
    // Matching just the start of the error name accepts both UnknownObject and UnknownMethod.
    EXPECT_NE(gone.error().find("org.freedesktop.DBus.Error.Unknown"), std::string::npos) << gone.error();
}

TEST_F(DbusMenuTest, ASecondMenuCannotTakeTheSamePath) {
    // Creation uses the bus, so it runs on the loop's thread. The menu from SetUp still holds the
    // path, and the second attempt fails because an object path must start with a slash and has no
    // spaces.
    on_loop([&] {
        auto second = DbusMenu::create(*bus, path, MenuTree{}, nullptr);
        EXPECT_FALSE(second);
        EXPECT_FALSE(DbusMenu::create(*bus, "not a path", MenuTree{}, nullptr));
    });
}

}  // namespace
}  // namespace casement::os::testing

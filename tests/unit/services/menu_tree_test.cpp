// The tree rules of a page's menus, and the tree the desktop is handed.
#include "services/menu_node.hpp"
#include "services/menu_tree.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace quorvanta::services;
using casement::MenuEntry;
using casement::MenuEntryKind;
using Node = std::shared_ptr<MenuNode>;

// The default id lets a case that does not search by id leave it out, so several nodes of one case
// may share `x`.
Node make(MenuKind kind, std::string id = "x", std::string text = {}) {
    MenuItemState state;
    state.text = std::move(text);
    return std::make_shared<MenuNode>(kind, std::move(id), std::move(state));
}

// The nodes are distinct, with ids from `i0` on, so the limits on items are tested with separate
// nodes and not with one node repeated.
std::vector<Node> items(std::size_t count) {
    std::vector<Node> made;
    for (std::size_t i = 0; i < count; ++i) made.push_back(make(MenuKind::item, "i" + std::to_string(i)));
    return made;
}

// Turns an edit's result into text, so that a case can join it with the state of the menus and
// compare both at once.
std::string outcome(const std::expected<void, std::string>& result) { return result ? "ok" : result.error(); }

// A chain of `levels` submenus, the last holding one item.
Node chain(std::size_t levels) {
    Node bottom = make(MenuKind::submenu, "s" + std::to_string(levels));
    // Built from the innermost submenu outwards, each insert wrapping what exists so far. chain(3)
    // makes s3 with the leaf, puts it in s2 and that in s1, and returns s1. `levels` must be at
    // least 1: with 0, levels - 1 would wrap round to a huge number.
    EXPECT_TRUE(bottom->insert(0, {make(MenuKind::item, "leaf")}));
    for (std::size_t level = levels - 1; level >= 1; --level) {
        Node above = make(MenuKind::submenu, "s" + std::to_string(level));
        EXPECT_TRUE(above->insert(0, {bottom}));
        bottom = above;
    }
    return bottom;
}

// Each case builds menus and makes one last edit: its outcome, and what the
// menus hold afterwards where a refusal must have changed nothing.
struct Rule {
    // The name serves as the test's suffix and as what PrintTo shows. The expected text mostly
    // joins the outcome of the edit and the state of the menus with "; ".
    const char* name;
    std::function<std::string()> run;
    std::string expected;
};

// A std::function has nothing readable to print, so the name stands for the whole case.
void PrintTo(const Rule& rule, std::ostream* os) { *os << rule.name; }

class TreeRules : public ::testing::TestWithParam<Rule> {};

// The menus are built when the test runs, inside run(), so no case sees the nodes of another. An
// EXPECT in the lambda still fails the test that called it.
TEST_P(TreeRules, HoldAfterEveryEdit) { EXPECT_EQ(GetParam().run(), GetParam().expected); }

const std::string cycle = "a menu cannot contain itself";
const std::string too_deep = "menus nest at most 8 deep";
const std::string too_many_entries = "a menu shows at most 4000 entries, an item counted once for every place it sits";

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeRules,
    ::testing::Values(
        Rule{"ASubmenuInItself",
             [] {
                 auto s = make(MenuKind::submenu);
                 return outcome(s->insert(0, {s})) + "; " + std::to_string(s->items().size());
             },
             cycle + "; 0"},
        Rule{"ASubmenuInOneOfItsOwn",
             [] {
                 // With a holding b and b holding c, putting a into c would close the ring a, b,
                 // c, a. The check therefore has to look through everything below the node being
                 // added, as c is not a direct item of a.
                 auto a = make(MenuKind::submenu, "a"), b = make(MenuKind::submenu, "b"), c = make(MenuKind::submenu, "c");
                 EXPECT_TRUE(a->insert(0, {b}));
                 EXPECT_TRUE(b->insert(0, {c}));
                 return outcome(c->insert(0, {a})) + "; " + std::to_string(c->items().size());
             },
             cycle + "; 0"},
        Rule{"AMenuAsAnItem",
             [] { return outcome(make(MenuKind::menu)->insert(0, {make(MenuKind::menu)})); },
             "a menu cannot be an item of another menu: make it a submenu"},
        Rule{"AnItemHoldingItems",
             [] { return outcome(make(MenuKind::check)->insert(0, items(1))); }, "kind `check` holds no items"},
        Rule{"APartlyBadBatchAddsNone",
             [] {
                 // The two good items come first in the batch and the bad node last. The expected
                 // 0 means that the whole batch is judged before the first item goes in.
                 auto menu = make(MenuKind::menu), s = make(MenuKind::submenu);
                 EXPECT_TRUE(menu->insert(0, {s}));
                 auto batch = items(2);
                 batch.push_back(s);
                 return outcome(s->insert(0, batch)) + "; " + std::to_string(s->items().size());
             },
             cycle + "; 0"},
        Rule{"EightLevelsFit",
             [] {
                 // The seven submenus of the chain and the menu around them make eight menus
                 // inside one another, the most allowed.
                 auto menu = make(MenuKind::menu);
                 return outcome(menu->insert(0, {chain(7)}));
             },
             "ok"},
        Rule{"NineLevelsDoNotFromBelow",
             [] {
                 // The chain of eight can be built by itself, because its outermost submenu is the
                 // first of the eight. Only the menu around it makes nine, so the refusal has to
                 // come from measuring the depth of what is being added.
                 auto menu = make(MenuKind::menu);
                 return outcome(menu->insert(0, {chain(8)})) + "; " + std::to_string(menu->items().size());
             },
             too_deep + "; 0"},
        Rule{"NineLevelsDoNotFromAbove",
             [] {
                 auto menu = make(MenuKind::menu);
                 auto top = chain(7);
                 EXPECT_TRUE(menu->insert(0, {top}));
                 // The chain's leaf is at level 8: a submenu there may hold nothing.
                 MenuNode* deepest = top.get();
                 while (deepest->items().front()->holds_items()) deepest = deepest->items().front().get();
                 // Keeps the leaf alive: the chain's reference to it goes with remove_at below.
                 auto leaf = deepest->items().front();
                 auto sub = make(MenuKind::submenu);
                 deepest->remove_at(0);
                 // An empty submenu is accepted in the leaf's place, since the limit is broken
                 // only by giving it an item. The item being added has no depth of its own, so the
                 // refusal that follows depends on looking upwards, through all the menus above
                 // `sub`.
                 EXPECT_TRUE(deepest->insert(0, {sub}));
                 return outcome(sub->insert(0, {leaf})) + "; " + std::to_string(sub->items().size());
             },
             too_deep + "; 0"},
        Rule{"AThousandItemsFit",
             [] { return outcome(make(MenuKind::menu)->insert(0, items(1000))); }, "ok"},
        Rule{"TheThousandAndFirstDoesNot",
             [] {
                 // 999 + 2 = 1001 is over the limit by one, and the batch is refused whole: the
                 // menu keeps 999 and does not fill up to 1000.
                 auto menu = make(MenuKind::menu);
                 EXPECT_TRUE(menu->insert(0, items(999)));
                 return outcome(menu->insert(0, items(2))) + "; " + std::to_string(menu->items().size());
             },
             "a menu holds at most 1000 items; 999"},
        Rule{"EntriesCountEveryPlaceAnItemSits",
             [] {
                 // 99 items and the submenu's own entry: 100 entries for each place it sits.
                 auto s = make(MenuKind::submenu);
                 EXPECT_TRUE(s->insert(0, items(99)));
                 auto menu = make(MenuKind::menu);
                 // The same submenu sits in 40 places, which makes 40 * 100 = 4000 entries,
                 // exactly the limit. One more place would make 4100, although the menu would have
                 // only 41 items of its own.
                 EXPECT_TRUE(menu->insert(0, std::vector<Node>(40, s)));
                 const auto shown = menu->entries();
                 return outcome(menu->insert(0, {s})) + "; " + std::to_string(shown) + " " +
                        std::to_string(menu->items().size());
             },
             too_many_entries + "; 4000 40"},
        Rule{"GrowthBelowCountsInEveryMenuAbove",
             [] {
                 auto s = make(MenuKind::submenu);
                 auto menu = make(MenuKind::menu);
                 // The empty submenu counts 4 entries, one for each place. Its 999 items count
                 // four times, so 4 + 4 * 999 = 4000 still fits. One more item would make 4004 and
                 // is refused, although the submenu itself may hold 1000: an insert has to count
                 // the menus above as well.
                 EXPECT_TRUE(menu->insert(0, std::vector<Node>(4, s)));
                 EXPECT_TRUE(s->insert(0, items(999)));
                 return outcome(s->insert(0, items(1))) + "; " + std::to_string(s->items().size());
             },
             too_many_entries + "; 999"},
        Rule{"InsertPastTheEnd",
             [] {
                 // The two items sit at 0 and 1, so an insert at 3 would leave a gap at 2.
                 auto menu = make(MenuKind::menu);
                 EXPECT_TRUE(menu->insert(0, items(2)));
                 return outcome(menu->insert(3, items(1)));
             },
             "position 3 is past the end of a menu of 2 items"},
        Rule{"RemoveAtPastTheEnd",
             [] {
                 auto menu = make(MenuKind::menu);
                 EXPECT_TRUE(menu->insert(0, items(2)));
                 // Position 2 is the first past the end of two items. Unlike an insert, which
                 // answers with an error text, remove_at answers with null.
                 return std::string(menu->remove_at(2) ? "removed" : "null") + "; " + std::to_string(menu->items().size());
             },
             "null; 2"},
        Rule{"RemoveTakesOnePlaceOfTwo",
             [] {
                 auto menu = make(MenuKind::menu);
                 auto item = make(MenuKind::item);
                 // One node in two places of the same menu is allowed. Removing it by identity
                 // takes out a single place, so the menu goes from 2 items to 1 and still contains
                 // the node.
                 EXPECT_TRUE(menu->insert(0, {item, item}));
                 const bool removed = menu->remove(*item);
                 return std::string(removed ? "removed" : "kept") + "; " + std::to_string(menu->items().size()) + " " +
                        (menu->contains(*item) ? "still in" : "out");
             },
             "removed; 1 still in"},
        Rule{"FindSearchesSubmenusDepthFirst",
             [] {
                 auto menu = make(MenuKind::menu, "top");
                 auto sub = make(MenuKind::submenu, "sub");
                 auto deep = make(MenuKind::item, "same", "in the submenu");
                 EXPECT_TRUE(sub->insert(0, {deep}));
                 // The id `same` occurs in the submenu and again after it at the top level. Depth
                 // first, the one in the submenu is met first; a search that finished the top
                 // level before going down would give "after".
                 EXPECT_TRUE(menu->insert(0, {make(MenuKind::item, "first"), sub, make(MenuKind::item, "same", "after")}));
                 auto found = menu->find("same");
                 return (found ? found->state.text : "none") + "; " + (menu->find("sub") == sub ? "sub" : "no sub") +
                        "; " + (menu->find("top") ? "itself" : "not itself") + "; " +
                        (menu->find("missing") ? "found" : "none");
             },
             "in the submenu; sub; not itself; none"},
        Rule{"AnItemInTwoMenusStaysInTheOther",
             [] {
                 auto a = make(MenuKind::menu, "a"), b = make(MenuKind::menu, "b");
                 auto sub = make(MenuKind::submenu);
                 auto item = make(MenuKind::item, "shared", "before");
                 EXPECT_TRUE(a->insert(0, {item}));
                 EXPECT_TRUE(sub->insert(0, {item}));
                 EXPECT_TRUE(b->insert(0, {sub}));
                 // Both menus hold the same node, not copies of it, so one write to its state
                 // shows in both.
                 item->state.text = "after";
                 // Plain auto copies the text. A reference would dangle, as the shown menu is a
                 // temporary that ends with the statement.
                 const auto in_a = shown_menu(*a).tree.entries.at(0).text;
                 const auto in_b = shown_menu(*b).tree.entries.at(0).children.at(0).text;
                 EXPECT_TRUE(a->remove(*item));
                 // Menu b holds the item only through its submenu, so contains has to search below
                 // the top level for "in b" to come out.
                 return in_a + " " + in_b + "; " + (a->contains(*item) ? "in a" : "not in a") + ", " +
                        (b->contains(*item) ? "in b" : "not in b");
             },
             "after after; not in a, in b"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tags count from 1 depth first, a submenu before its children: open 1, wrap 2, separator 3, edit
// 4, its children 5 to 8, quit 9. Separators take tags too. The item `open` sits both at the top
// and in the submenu and gets a tag for each place, 1 and 8.
TEST(ShownMenu, WritesEachPlaceAsAnEntryWithATagOfItsOwn) {
    auto open = make(MenuKind::item, "open", "Open");
    open->state.enabled = false;
    open->state.accelerator = casement::Accelerator{.ctrl = true, .alt = false, .shift = false, .super = false, .key = "O"};
    auto wrap = make(MenuKind::check, "wrap", "Wrap");
    wrap->state.checked = true;
    auto picture = make(MenuKind::icon, "pic", "Picture");
    picture->state.icon = std::make_shared<const casement::Pixels>(casement::Pixels{1, 1, {1, 2, 3, 4}});
    // Builds a node whose action lies in its state, with the action's name as its id. No
    // accelerator is set, so one found in the shown tree was added by shown_menu.
    auto predefined = [](PredefinedAction action, std::string text) {
        auto node = make(MenuKind::predefined, std::string(predefined_name(action)), std::move(text));
        node->state.predefined = action;
        return node;
    };
    auto edit = make(MenuKind::submenu, "edit", "Edit");
    ASSERT_TRUE(edit->insert(0, {predefined(PredefinedAction::copy, "Copy"), picture,
                                 predefined(PredefinedAction::separator, "ignored"), open}));
    auto menu = make(MenuKind::menu, "menu");
    // Separators come in two forms, a kind of their own here and a predefined action inside
    // `edit`. Both must be shown as separator entries without text, so the text "ignored" is
    // dropped.
    ASSERT_TRUE(menu->insert(0, {open, wrap, make(MenuKind::separator), edit, predefined(PredefinedAction::quit, "Quit q")}));

    const auto shown = shown_menu(*menu);
    // Starts from a default entry, so whatever a case does not set is expected to have its default
    // value.
    auto entry = [](std::uint64_t tag, MenuEntryKind kind, std::string text) {
        MenuEntry e;
        e.tag = tag;
        e.kind = kind;
        e.text = std::move(text);
        return e;
    };
    MenuEntry open_entry = entry(1, MenuEntryKind::item, "Open");
    open_entry.enabled = false;
    open_entry.accelerator = open->state.accelerator;
    MenuEntry wrap_entry = entry(2, MenuEntryKind::check, "Wrap");
    wrap_entry.checked = true;
    MenuEntry copy_entry = entry(5, MenuEntryKind::item, "Copy");
    // The node has no accelerator of its own: shown_menu gives the copy action Ctrl+C, marked as
    // shown only. The quit entry below is expected without one.
    copy_entry.accelerator = casement::Accelerator{.ctrl = true, .alt = false, .shift = false, .super = false, .key = "C"};
    copy_entry.accelerator_shown_only = true;
    MenuEntry picture_entry = entry(6, MenuEntryKind::item, "Picture");
    picture_entry.icon = picture->state.icon;
    // The second place differs from the first in its tag alone.
    MenuEntry open_again = open_entry;
    open_again.tag = 8;
    MenuEntry edit_entry = entry(4, MenuEntryKind::submenu, "Edit");
    edit_entry.children = {copy_entry, picture_entry, entry(7, MenuEntryKind::separator, ""), open_again};
    const casement::MenuTree expected{{open_entry, wrap_entry, entry(3, MenuEntryKind::separator, ""), edit_entry,
                                       entry(9, MenuEntryKind::item, "Quit q")}};
    EXPECT_EQ(shown.tree, expected);

    // A choice reported by tag finds its node, in either of its places.
    EXPECT_EQ(shown.node_of(1), open);
    EXPECT_EQ(shown.node_of(8), open);
    EXPECT_EQ(shown.node_of(6), picture);
    // These are the values next to the valid range of 1 to 9. Neither belongs to an entry, so the
    // lookup gives null.
    EXPECT_EQ(shown.node_of(0), nullptr);
    EXPECT_EQ(shown.node_of(10), nullptr);
}

}  // namespace

// A menu tree as DBusMenu describes it: each kind of entry's properties, the
// labels and shortcuts in the protocol's own form, ids that stay with their
// entries across changes, and the difference panels are told of.
#include "os/dbus_menu_layout.hpp"
#include "os/key_symbols.hpp"
#include "os/png_encode.hpp"
#include "support/menu_entries.hpp"
#include "support/test_name.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <map>
#include <string>
#include <vector>

namespace casement::os::dbusmenu {
namespace {

using quorvanta::testing::check;
using quorvanta::testing::item;
using quorvanta::testing::separator;
using quorvanta::testing::submenu;

// Two by two pixels, 16 bytes. Red at 255 with alpha 128 is only possible with straight alpha,
// since premultiplied red could not exceed 128, so an encoder that converted the alpha would be
// noticed. Each call makes a new object with equal bytes, which the "same icon anew" row needs.
SharedPixels red_square() {
    auto pixels = std::make_shared<Pixels>();
    pixels->width = pixels->height = 2;
    for (int i = 0; i < 4; ++i) pixels->rgba.insert(pixels->rgba.end(), {255, 0, 0, 128});
    return pixels;
}

// The item at this path of positions under the root.
const Item& at(const Layout& layout, std::vector<std::size_t> path) {
    // Children are stored as ids, not as items, so each step takes an id by position and looks it
    // up in the layout. Path {1, 0} is the first child of the root's second entry, and an empty
    // path is the root. A position out of range throws from at(). The returned reference points
    // into the layout, which must outlive its use.
    const Item* item = &layout.root();
    for (auto index : path) item = layout.find(item->children.at(index));
    return *item;
}

// Copies the properties into a map so that tests can compare them regardless of their order. If a
// name came twice, emplace would keep the first value.
std::map<std::string, Value> by_name(const Item& item) {
    std::map<std::string, Value> out;
    for (const auto& property : item.properties) out.emplace(property.name, property.value);
    return out;
}

struct LabelCase {
    const char* name;
    const char* text;
    const char* label;
};
// gtest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it, it would fall back to dumping the struct's bytes.
void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.name; }
class Label : public ::testing::TestWithParam<LabelCase> {};
// In a DBusMenu label a single underscore marks the access key, so a literal one has to be sent
// twice. Each is doubled on its own: the two in "a__b" become four.
TEST_P(Label, UnderscoresAreDoubled) { EXPECT_EQ(escaped_label(GetParam().text), GetParam().label); }
// The case names are free text with spaces, which gtest does not accept in test names, so
// test_name converts them.
INSTANTIATE_TEST_SUITE_P(Texts, Label,
                         ::testing::Values(LabelCase{"plain", "Open", "Open"}, LabelCase{"empty", "", ""},
                                           LabelCase{"leading underscore", "_Save", "__Save"},
                                           LabelCase{"two in a row", "a__b", "a____b"},
                                           LabelCase{"non ASCII kept", "Größe_x", "Größe__x"}),
                         [](const auto& info) { return quorvanta::testing::test_name(info.param.name); });

// An empty keys list means that the accelerator has no form in the protocol and no shortcut is to
// be sent.
struct ShortcutCase {
    const char* name;
    Accelerator accelerator;
    std::vector<std::string> keys;
};
void PrintTo(const ShortcutCase& c, std::ostream* out) { *out << c.name; }
class ShortcutForm : public ::testing::TestWithParam<ShortcutCase> {};
TEST_P(ShortcutForm, ModifiersInOrderThenTheKeysName) {
    EXPECT_EQ(shortcut_keys(GetParam().accelerator), GetParam().keys);
}
// The modifiers come out as Control, Alt, Shift, Super, whatever the accelerator sets, and the key
// follows under its keysym name: "Enter" becomes "Return" and "PageDown" becomes "Page_Down". F24
// is the last function key accepted; F0 and F25 are not. An unknown key empties the whole list:
// Ctrl with "k" gives {} and not {"Control"}.
INSTANTIATE_TEST_SUITE_P(
    Chords, ShortcutForm,
    ::testing::Values(
        ShortcutCase{"ctrl shift letter", {.ctrl = true, .shift = true, .key = "K"}, {"Control", "Shift", "K"}},
        ShortcutCase{"every modifier", {true, true, true, true, "1"}, {"Control", "Alt", "Shift", "Super", "1"}},
        ShortcutCase{"function key", {.alt = true, .key = "F4"}, {"Alt", "F4"}},
        ShortcutCase{"last function key", {.key = "F24"}, {"F24"}},
        ShortcutCase{"enter is return", {.ctrl = true, .key = "Enter"}, {"Control", "Return"}},
        ShortcutCase{"space", {.super = true, .key = "Space"}, {"Super", "space"}},
        ShortcutCase{"page down", {.key = "PageDown"}, {"Page_Down"}},
        ShortcutCase{"plus", {.ctrl = true, .key = "Plus"}, {"Control", "plus"}},
        ShortcutCase{"backspace", {.key = "Backspace"}, {"BackSpace"}},
        ShortcutCase{"no such function key", {.key = "F25"}, {}},
        ShortcutCase{"function key zero", {.key = "F0"}, {}},
        ShortcutCase{"lowercase letter is not the parser's", {.ctrl = true, .key = "k"}, {}},
        ShortcutCase{"empty key", {.ctrl = true, .key = ""}, {}}),
    [](const auto& info) { return quorvanta::testing::test_name(info.param.name); });

TEST(KeySymbol, LettersAreTheKeyboardMapsLowercaseSymbol) {
    struct Case {
        const char* key;
        std::uint32_t keysym;
    };
    // "K" must give 0x6b, the code of lowercase k, although accelerators name letters in
    // uppercase. Function keys are consecutive: F1 is 0xffbe, so F12 is 0xffbe + 11 = 0xffc9.
    for (auto c : {Case{"K", 0x6b}, Case{"Z", 0x7a}, Case{"0", 0x30}, Case{"F1", 0xffbe}, Case{"F12", 0xffc9},
                   Case{"Escape", 0xff1b}, Case{"Delete", 0xffff}, Case{"Slash", 0x2f}}) {
        auto symbol = key_symbol(c.key);
        // Stops the test before the empty symbol is dereferenced; the key is printed because the
        // loop gives the cases no names of their own.
        ASSERT_TRUE(symbol) << c.key;
        EXPECT_EQ(symbol->keysym, c.keysym) << c.key;
    }
}

struct KindCase {
    const char* name;
    MenuEntry entry;
    // The complete set: a property too many fails the case just as a missing one does. Values
    // compare with their type, so toggle-state has to be an std::int32_t and enabled a bool.
    std::map<std::string, Value> properties;
};
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }
class ItemProperties : public ::testing::TestWithParam<KindCase> {};
TEST_P(ItemProperties, AsTheProtocolNamesThem) {
    // The entry is the only one in its tree, hence path {0}, and an empty layout stands for having
    // no earlier state.
    auto layout = Layout::of(MenuTree{{GetParam().entry}}, Layout());
    EXPECT_EQ(by_name(at(layout, {0})), GetParam().properties);
}
MenuEntry with_accelerator(MenuEntry entry, Accelerator accelerator, bool shown_only = false) {
    entry.accelerator = std::move(accelerator);
    entry.accelerator_shown_only = shown_only;
    return entry;
}
// What is absent matters as much as what is present. A separator has neither label nor enabled, a
// submenu drops its accelerator, and F99 yields no shortcut property rather than an empty one. A
// disabled item states enabled as false instead of leaving it out. An accelerator that is only
// shown is sent like any other.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ItemProperties,
    ::testing::Values(
        KindCase{"item", item(1, "Open"), {{"label", std::string("Open")}, {"enabled", true}}},
        KindCase{"disabled item", item(1, "Open", false), {{"label", std::string("Open")}, {"enabled", false}}},
        KindCase{"checked", check(1, "Bold", true),
                 {{"label", std::string("Bold")}, {"enabled", true}, {"toggle-type", std::string("checkmark")},
                  {"toggle-state", std::int32_t{1}}}},
        KindCase{"unchecked", check(1, "Bold", false),
                 {{"label", std::string("Bold")}, {"enabled", true}, {"toggle-type", std::string("checkmark")},
                  {"toggle-state", std::int32_t{0}}}},
        KindCase{"separator", separator(1), {{"type", std::string("separator")}}},
        KindCase{"submenu", submenu(1, "Edit", {item(2, "Undo")}),
                 {{"label", std::string("Edit")}, {"enabled", true}, {"children-display", std::string("submenu")}}},
        KindCase{"accelerator", with_accelerator(item(1, "Find"), {.ctrl = true, .shift = true, .key = "K"}),
                 {{"label", std::string("Find")}, {"enabled", true},
                  {"shortcut", Shortcut{{"Control", "Shift", "K"}}}}},
        KindCase{"accelerator shown only", with_accelerator(item(1, "Copy"), {.ctrl = true, .key = "C"}, true),
                 {{"label", std::string("Copy")}, {"enabled", true}, {"shortcut", Shortcut{{"Control", "C"}}}}},
        KindCase{"a submenu has no shortcut",
                 with_accelerator(submenu(1, "Edit", {}), {.ctrl = true, .key = "E"}),
                 {{"label", std::string("Edit")}, {"enabled", true}, {"children-display", std::string("submenu")}}},
        KindCase{"an unknown key has no shortcut", with_accelerator(item(1, "X"), {.ctrl = true, .key = "F99"}),
                 {{"label", std::string("X")}, {"enabled", true}}},
        KindCase{"underscore", item(1, "Save_as"), {{"label", std::string("Save__as")}, {"enabled", true}}}),
    [](const auto& info) { return quorvanta::testing::test_name(info.param.name); });

TEST(ItemIcon, IsThePngOfTheEntrysPixels) {
    auto entry = item(1, "Red");
    entry.icon = red_square();
    auto layout = Layout::of(MenuTree{{entry}}, Layout());
    auto properties = by_name(at(layout, {0}));
    ASSERT_TRUE(properties.contains("icon-data"));
    const auto& png = *std::get<IconData>(properties.at("icon-data")).png;

    // libpng's simplified reader needs the struct zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    // Set between the two read calls: the first fills in the size and the file's own format, and
    // this asks for RGBA output instead. PNG_IMAGE_SIZE depends on it, giving 2 * 2 * 4 = 16 bytes
    // here, so the buffer has to be sized afterwards.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(decoded, entry.icon->rgba) << "straight alpha kept as it is";
}

TEST(ItemIcon, PixelsThatMakeNoImageGiveNoIcon) {
    // Four by four pixels need 64 bytes; 60 is one pixel short.
    auto short_of_bytes = std::make_shared<Pixels>(Pixels{4, 4, std::vector<std::uint8_t>(60)});
    // Zero width needs zero bytes, so the byte count agrees with the size, and only a check of the
    // size itself can refuse this one.
    auto no_size = std::make_shared<Pixels>(Pixels{0, 3, {}});
    for (const SharedPixels& pixels : {SharedPixels(short_of_bytes), SharedPixels(no_size)}) {
        EXPECT_TRUE(encode_png(*pixels).empty());
        auto entry = item(1, "X");
        entry.icon = pixels;
        // The temporary layout lives until the end of the full expression, so the reference from
        // at() is still valid while by_name copies out of it.
        EXPECT_FALSE(by_name(at(Layout::of(MenuTree{{entry}}, Layout()), {0})).contains("icon-data"));
    }
}

TEST(Layout, TheRootHoldsTheEntriesAsASubmenu) {
    auto layout = Layout::of(MenuTree{{item(5, "A"), submenu(6, "B", {item(7, "C")})}}, Layout());
    EXPECT_EQ(layout.root().id, 0);
    EXPECT_EQ(by_name(layout.root()), (std::map<std::string, Value>{{"children-display", std::string("submenu")}}));
    ASSERT_EQ(layout.root().children.size(), 2u);
    EXPECT_EQ(at(layout, {1, 0}).tag, 7u);
    // Three entries and the root, which is counted among the items.
    EXPECT_EQ(layout.items().size(), 4u);
}

TEST(Layout, IdsStayWithTheirEntriesAndAreNeverUsedAgain) {
    auto first = Layout::of(MenuTree{{item(10, "A"), item(20, "B"), item(30, "C")}}, Layout());
    // Copied as numbers, because they are compared with the ids of later layouts.
    const auto a = at(first, {0}).id, b = at(first, {1}).id, c = at(first, {2}).id;
    EXPECT_NE(a, 0);
    // B removed, C moved first, D new, A renamed.
    auto second = Layout::of(MenuTree{{item(30, "C"), item(40, "D"), item(10, "A2")}}, first);
    // Entries are matched by tag, not by position or label: C moved from third to first, and A is
    // now called "A2", yet both keep their ids.
    EXPECT_EQ(at(second, {0}).id, c);
    EXPECT_EQ(at(second, {2}).id, a);
    const auto d = at(second, {1}).id;
    for (auto old : {a, b, c}) EXPECT_NE(d, old);
    EXPECT_EQ(second.find(b), nullptr);
    // B back: a new id, not its old one.
    auto third = Layout::of(MenuTree{{item(20, "B")}}, second);
    // The third layout is built from the second, where B is already gone. For B's old id to be
    // avoided here, the layout has to carry forward which ids were given out, not just those in
    // use.
    for (auto old : {a, b, c, d}) EXPECT_NE(at(third, {0}).id, old);
}

// Both separators have tag 0, so the tag alone cannot identify them. The first with a tag is
// paired with the first of the earlier layout, the second with the second; the extra separator at
// the end finds no partner.
TEST(Layout, EntriesOfOneTagAreToldApartByTheirOrder) {
    auto first = Layout::of(MenuTree{{separator(0), item(1, "A"), separator(0)}}, Layout());
    auto second = Layout::of(MenuTree{{separator(0), item(1, "A"), separator(0), separator(0)}}, first);
    EXPECT_NE(at(first, {0}).id, at(first, {2}).id);
    EXPECT_EQ(at(second, {0}).id, at(first, {0}).id);
    EXPECT_EQ(at(second, {2}).id, at(first, {2}).id);
}

TEST(Layout, OnlyEnabledItemsUnderEnabledSubmenusAreChoosable) {
    auto layout = Layout::of(
        MenuTree{{item(1, "on"), item(2, "off", false), check(3, "check", true), separator(4),
                  submenu(5, "open", {item(6, "inner")}), submenu(7, "closed", {item(8, "inner")}, false)}},
        Layout());
    std::map<std::uint64_t, bool> choosable;
    // The root has no entry behind it and is skipped. Tag 8 is enabled itself but not choosable,
    // because its submenu is disabled; submenus and separators are never choosable here.
    for (const auto& [id, each] : layout.items())
        if (id != 0) choosable[each.tag] = each.choosable;
    EXPECT_EQ(choosable, (std::map<std::uint64_t, bool>{
                             {1, true}, {2, false}, {3, true}, {4, false}, {5, false}, {6, true}, {7, false}, {8, false}}));
    // Path {5, 0} is the entry with tag 8. Its enabled property reports its own state only, while
    // choosable also takes the submenus above it into account.
    EXPECT_EQ(by_name(at(layout, {5, 0})).at("enabled"), Value(true)) << "shown as the entry says";
}

TEST(Layout, ATreeBeyondTheBoundsIsCut) {
    MenuEntry deep = item(100, "leaf");
    // Wraps the leaf from the inside out, so the last submenu made is the outermost. The tree is
    // max_depth + 4 entries deep with the leaf, and the innermost four have to go.
    for (std::uint64_t level = 0; level < max_depth + 3; ++level) deep = submenu(level + 1, "level", {deep});
    auto layout = Layout::of(MenuTree{{deep}}, Layout());
    EXPECT_EQ(layout.items().size(), max_depth + 1) << "the root and one entry per level shown";

    MenuTree wide;
    for (std::uint64_t tag = 1; tag <= max_items + 50; ++tag) wide.entries.push_back(item(tag, "x"));
    // The bound counts entries without the root: of max_items + 50 entries max_items stay, and the
    // root makes one more.
    EXPECT_EQ(Layout::of(wide, Layout()).items().size(), max_items + 1);
}

TEST(Selected, NamesPickPropertiesAndNoneMeansAll) {
    auto layout = Layout::of(MenuTree{{check(1, "Bold", true)}}, Layout());
    const auto& bold = at(layout, {0});
    // An empty list of names selects everything: label, enabled, toggle-type and toggle-state. A
    // name the item does not have is passed over without an error, as the next selection shows.
    EXPECT_EQ(selected(bold, {}).size(), 4u);
    const std::vector<std::string> names{"label", "no-such-property"};
    auto some = selected(bold, names);
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some.front().name, "label");
}

// A row names entries by tag, since the ids are only given out when the layouts are built. The
// structure flag stands for entries added, removed or reordered; updated and removed are about
// properties of entries that stay.
struct ChangeCase {
    const char* name;
    MenuTree before, after;
    bool structure;
    // tag → names of the updated properties, and of the removed ones
    std::map<std::uint64_t, std::vector<std::string>> updated, removed;
};
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }
class Change : public ::testing::TestWithParam<ChangeCase> {};
TEST_P(Change, WhatPanelsAreTold) {
    const auto& c = GetParam();
    auto before = Layout::of(c.before, Layout());
    // Built from the earlier layout so that the ids carry over; only then can the difference match
    // an entry with its former self.
    auto after = Layout::of(c.after, before);
    auto told = difference(before, after);
    EXPECT_EQ(told.structure, c.structure);
    std::map<std::uint64_t, std::vector<std::string>> updated, removed;
    // Ids are turned back into tags through the later layout, so each id reported must still exist
    // there. The names are compared in the order reported, which is why one row lists toggle-state
    // before toggle-type.
    for (const auto& [id, properties] : told.updated)
        for (const auto& property : properties) updated[after.find(id)->tag].push_back(property.name);
    for (const auto& [id, names] : told.removed) removed[after.find(id)->tag] = names;
    EXPECT_EQ(updated, c.updated);
    EXPECT_EQ(removed, c.removed);
}
MenuEntry with_icon(MenuEntry entry) {
    entry.icon = red_square();
    return entry;
}
// A new or removed entry shows only in the structure flag, and its properties are not listed as
// updated. Both can happen together: in the last row submenu 1 gains entry 3, which sets the flag,
// and its label goes from "S" to "T", which is listed. Icons compare by content, so two separate
// but equal squares count as no change.
INSTANTIATE_TEST_SUITE_P(
    Updates, Change,
    ::testing::Values(
        ChangeCase{"nothing", {{item(1, "A"), check(2, "B", true)}}, {{item(1, "A"), check(2, "B", true)}}, false,
                   {}, {}},
        ChangeCase{"a label", {{item(1, "A"), item(2, "B")}}, {{item(1, "A"), item(2, "B2")}}, false,
                   {{2, {"label"}}}, {}},
        ChangeCase{"enabled", {{item(1, "A")}}, {{item(1, "A", false)}}, false, {{1, {"enabled"}}}, {}},
        ChangeCase{"toggle state", {{check(1, "A", false)}}, {{check(1, "A", true)}}, false,
                   {{1, {"toggle-state"}}}, {}},
        ChangeCase{"an item became a check", {{item(1, "A")}}, {{check(1, "A", false)}}, false,
                   {{1, {"toggle-state", "toggle-type"}}}, {}},
        ChangeCase{"an icon taken away", {{with_icon(item(1, "A"))}}, {{item(1, "A")}}, false, {},
                   {{1, {"icon-data"}}}},
        ChangeCase{"the same icon anew", {{with_icon(item(1, "A"))}}, {{with_icon(item(1, "A"))}}, false, {}, {}},
        ChangeCase{"an entry added", {{item(1, "A")}}, {{item(1, "A"), item(2, "B")}}, true, {}, {}},
        ChangeCase{"an entry removed", {{item(1, "A"), item(2, "B")}}, {{item(1, "A")}}, true, {}, {}},
        ChangeCase{"two entries swapped", {{item(1, "A"), item(2, "B")}}, {{item(2, "B"), item(1, "A")}}, true, {},
                   {}},
        ChangeCase{"a submenu's entry added and its label changed", {{submenu(1, "S", {item(2, "x")})}},
                   {{submenu(1, "T", {item(2, "x"), item(3, "y")})}}, true, {{1, {"label"}}}, {}}),
    [](const auto& info) { return quorvanta::testing::test_name(info.param.name); });

}  // namespace
}  // namespace casement::os::dbusmenu

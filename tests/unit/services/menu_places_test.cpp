// Where menus show: a change to an item reaches every window whose menu holds
// it, the application's menu fills in for windows without their own, and a
// menu leaves the windows when the document that put it there goes. The
// application and its windows are stand-ins that record what they are handed.
#include "services/menu_places.hpp"

#include <casement/app.hpp>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quorvanta::services;

// A view with no page behind it: scripts and navigation are dropped without calling back, so a
// test that waited for an evaluation's result would wait for ever. The tests use it mostly as an
// identity, a window to hand menus to or the page that placed them.
class StandInView final : public casement::WebView {
public:
    explicit StandInView(std::string label) : WebView(NoLoop{}, label, label) {}
    // Puts the view in its closed state while the test still holds it, so that the places can be
    // asked about a window that is closed but not destroyed.
    void close() { mark_closed(); }

protected:
    void evaluate_impl(std::string, std::function<void(casement::Result<std::string>)>) override {}
    bool holds_document_impl(const casement::MessageSender&) const override { return true; }
    std::optional<casement::MessageSender> top_document_impl() const override { return std::nullopt; }
    void evaluate_in_impl(const casement::MessageSender&, std::string,
                          std::function<void(casement::Result<std::string>)>) override {}
    void navigate_impl(std::string) override {}
};

class StandInApp final : public casement::App {
public:
    StandInApp() : App(casement::AppOptions{}) {}
    // What each window was last handed: its entries' texts, top level, or "none".
    std::map<const casement::WebView*, std::string> shown;
    // The callback handed over with each window's latest menu, kept so that a test can call it
    // with a tag as the desktop would on a choice.
    std::map<const casement::WebView*, MenuChosen> chosen;
    // Counts every handing over, for all windows together. It shows what the texts cannot: that a
    // window was handed the same menu again, or was left alone.
    int handed = 0;

protected:
    casement::Result<std::shared_ptr<casement::WebView>> create_window_impl(const casement::WindowOptions&,
                                                                            casement::WebViewSetup) override {
        return casement::fail("a stand-in makes no windows");
    }
    void show_windows_impl() override {}
    void quit_impl(int) override {}
    void set_window_menu_impl(casement::WebView& view, std::optional<casement::MenuTree> menu,
                              MenuChosen on_chosen) override {
        // A menu without entries is recorded as an empty text and no menu at all as "none", so the
        // two stay apart. Two entries `A` and `B` are recorded as `A B`; entries of submenus are
        // not looked at.
        ++handed;
        std::string texts = menu ? "" : "none";
        if (menu)
            for (const auto& entry : menu->entries) texts += (texts.empty() ? "" : " ") + entry.text;
        shown[&view] = texts;
        chosen[&view] = std::move(on_chosen);
    }
};

// Every node gets the same id, so these tests tell nodes apart by pointer alone.
std::shared_ptr<MenuNode> shown_node(MenuKind kind, std::string text = {}) {
    MenuItemState state;
    state.text = std::move(text);
    return std::make_shared<MenuNode>(kind, "id", std::move(state));
}

// The app is declared before the places, so it is destroyed after them and the pointer they were
// given in SetUp stays valid for their whole life.
class Places : public ::testing::Test {
protected:
    void SetUp() override {
        places.set_up(&app, nullptr, [this](casement::WebView* window, MenuNode& node) {
            choices.push_back({window, &node});
        });
    }

    // Makes `page` the view that placed the menu, whichever window shows it. The document is known
    // by its view, origin and id together, and document_gone is tested against these.
    MenuPlaces::Placed by(const std::shared_ptr<MenuNode>& menu, const std::string& document) {
        return {menu, page.get(), {"http://shell.localhost", document}};
    }

    StandInApp app;
    MenuPlaces places;
    std::shared_ptr<StandInView> page = std::make_shared<StandInView>("main");
    std::shared_ptr<StandInView> one = std::make_shared<StandInView>("one");
    std::shared_ptr<StandInView> two = std::make_shared<StandInView>("two");
    std::shared_ptr<StandInView> three = std::make_shared<StandInView>("three");
    std::vector<std::pair<casement::WebView*, MenuNode*>> choices;
};

// Follows one item that sits in two menus, once directly and once inside a submenu, while a third
// menu without it must not be handed again.
TEST_F(Places, AChangeShowsInEveryWindowWhoseMenuHoldsIt) {
    auto item = shown_node(MenuKind::item, "Item");
    auto sub = shown_node(MenuKind::submenu, "Sub");
    ASSERT_TRUE(sub->insert(0, {item}));
    auto in_submenu = shown_node(MenuKind::menu), direct = shown_node(MenuKind::menu), other = shown_node(MenuKind::menu);
    ASSERT_TRUE(in_submenu->insert(0, {sub}));
    ASSERT_TRUE(direct->insert(0, {item}));
    ASSERT_TRUE(other->insert(0, {shown_node(MenuKind::item, "Other")}));
    places.set_window_menu(*one, by(in_submenu, "d"));
    places.set_window_menu(*two, by(direct, "d"));
    places.set_window_menu(*three, by(other, "d"));
    EXPECT_EQ(app.handed, 3);

    item->state.text = "Renamed";
    places.changed(*item);
    // Windows one and two hold the item, so 3 + 2 = 5.
    EXPECT_EQ(app.handed, 5);
    EXPECT_EQ(app.shown[two.get()], "Renamed");
    EXPECT_EQ(app.shown[three.get()], "Other");
    // The submenu's own entry is unchanged; its item was handed again with it.
    EXPECT_EQ(app.shown[one.get()], "Sub");

    // Taken out of the submenu, it changes nothing there any more.
    ASSERT_TRUE(sub->remove(*item));
    places.changed(*sub);
    item->state.text = "Again";
    places.changed(*item);
    // The change to the submenu reached window one only, making 6. The item is then held by window
    // two's menu alone, making 7.
    EXPECT_EQ(app.handed, 7);
    EXPECT_EQ(app.shown[two.get()], "Again");
}

// A window's own menu hides the application's and does not replace it: once the own menu is taken
// away, the application's shows again.
TEST_F(Places, TheAppMenuShowsWhereNoWindowHasItsOwnAndInWindowsOpenedLater) {
    auto app_menu = shown_node(MenuKind::menu), own = shown_node(MenuKind::menu);
    ASSERT_TRUE(app_menu->insert(0, {shown_node(MenuKind::item, "App")}));
    ASSERT_TRUE(own->insert(0, {shown_node(MenuKind::item, "Own")}));
    EXPECT_FALSE(places.set_app_menu(by(app_menu, "d")));
    places.window_opened(*one);
    EXPECT_EQ(app.shown[one.get()], "App");

    // What is returned is the window's own earlier menu. The application's menu was showing here,
    // yet it does not count as one, so the result is empty.
    auto previous = places.set_window_menu(*one, by(own, "d"));
    EXPECT_FALSE(previous);
    EXPECT_EQ(app.shown[one.get()], "Own");
    previous = places.set_window_menu(*one, std::nullopt);
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->menu, own);
    EXPECT_EQ(app.shown[one.get()], "App");
}

// Two documents of one view place a menu each, so that they can go one at a time. Window one falls
// back from its own menu to the application's and then to none, although window_opened was not
// called for it: being given a menu was enough to make it known.
TEST_F(Places, AMenuLeavesTheWindowsWhenItsDocumentGoes) {
    auto window_menu = shown_node(MenuKind::menu), app_menu = shown_node(MenuKind::menu);
    ASSERT_TRUE(window_menu->insert(0, {shown_node(MenuKind::item, "Window")}));
    ASSERT_TRUE(app_menu->insert(0, {shown_node(MenuKind::item, "App")}));
    places.set_window_menu(*one, by(window_menu, "first"));
    places.set_app_menu(by(app_menu, "second"));
    places.window_opened(*two);
    EXPECT_EQ(app.shown[one.get()], "Window");
    EXPECT_EQ(app.shown[two.get()], "App");

    // Another document of the same page, and the same document in another view, change nothing.
    places.document_gone(*page, {"http://shell.localhost", "third"});
    places.document_gone(*three, {"http://shell.localhost", "first"});
    EXPECT_EQ(app.shown[one.get()], "Window");

    places.document_gone(*page, {"http://shell.localhost", "first"});
    EXPECT_EQ(app.shown[one.get()], "App");
    places.document_gone(*page, {"http://shell.localhost", "second"});
    EXPECT_EQ(app.shown[one.get()], "none");
    EXPECT_EQ(app.shown[two.get()], "none");
}

// The count stays at the 1 of the first handing over, though the item still sits in the menu
// placed for the closed window. The document that goes belongs to `one` and did not place the
// menu, which `page` did.
TEST_F(Places, AClosedWindowIsHandedNothingMore) {
    auto menu = shown_node(MenuKind::menu);
    auto item = shown_node(MenuKind::item, "Item");
    ASSERT_TRUE(menu->insert(0, {item}));
    places.set_window_menu(*one, by(menu, "d"));
    one->close();
    places.document_gone(*one, {"http://shell.localhost", "one's"});
    places.changed(*item);
    EXPECT_EQ(app.handed, 1);
}

// Tags begin at 1 in the order of the entries, so 2 is the second item. Tag 9 belongs to no entry
// and must not reach the chooser, which leaves a single choice.
TEST_F(Places, AChoiceReachesTheChooserWithItsNodeAndWindow) {
    auto menu = shown_node(MenuKind::menu);
    auto first = shown_node(MenuKind::item, "First"), second = shown_node(MenuKind::check, "Second");
    ASSERT_TRUE(menu->insert(0, {first, second}));
    places.set_window_menu(*one, by(menu, "d"));
    ASSERT_TRUE(app.chosen[one.get()]);
    app.chosen[one.get()](2);
    app.chosen[one.get()](9);  // no such tag
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].first, one.get());
    EXPECT_EQ(choices[0].second, second.get());
}

// No window shows either menu here, so a watcher hears of changes without one. Changes to the item
// and to the menu itself count, the one in the other menu does not: 2. The inner block ends the
// handle's life, and the same change afterwards must leave the count alone.
TEST_F(Places, AWatcherHearsOfChangesUntilItsHandleGoes) {
    auto menu = shown_node(MenuKind::menu), elsewhere = shown_node(MenuKind::menu);
    auto item = shown_node(MenuKind::item, "Item"), other = shown_node(MenuKind::item, "Other");
    ASSERT_TRUE(menu->insert(0, {item}));
    ASSERT_TRUE(elsewhere->insert(0, {other}));
    int heard = 0;
    {
        auto watch = places.watch(menu, [&] { ++heard; });
        places.changed(*item);
        places.changed(*other);
        places.changed(*menu);
        EXPECT_EQ(heard, 2);
    }
    places.changed(*item);
    EXPECT_EQ(heard, 2);
}

}  // namespace

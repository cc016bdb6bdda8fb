// What pages hear of a window's change from one reading to the next, in
// which order, and nothing for the facts they hear nothing of. The same on
// every backend: the readings are the X11 keeper's or Win32's.
#include <casement/live_window.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace casement {
namespace {

// The reading every case starts from. The frame lies around the client area by 8 at the left,
// right and bottom and 30 at the top: 100 - 92 = 8, 80 - 50 = 30, and 816 = 800 + 2 * 8. Focus is
// left at its default, which the "focused" case needs to be false.
WindowFacts base() {
    WindowFacts facts;
    facts.inner = {{100, 80}, {800, 600}};
    facts.outer = {{92, 50}, {816, 638}};
    facts.scale_factor = 1.25;
    facts.visible = true;
    return facts;
}

// Applies one edit to a fresh base(), so a case differs from the reading before it only in what
// its lambda sets.
template <typename Change>
WindowFacts changed(Change change) {
    WindowFacts facts = base();
    change(facts);
    return facts;
}

// The lists are compared as vectors, so a wrong order or a repeated change fails as surely as a
// missing one. The last three cases expect an empty list although the readings differ.
TEST(WindowChanges, EachChangeOnceInTheOrderScaleSizePlaceFocus) {
    using C = WindowChange;
    const struct {
        const char* what;
        WindowFacts after;
        std::vector<WindowChange> expected;
    } cases[] = {
        {"the same reading", base(), {}},
        {"wider", changed([](auto& f) { f.inner.size.width = 801; }), {C::resized}},
        {"taller", changed([](auto& f) { f.inner.size.height = 1; }), {C::resized}},
        {"moved right", changed([](auto& f) { f.inner.position.x = 101; }), {C::moved}},
        {"moved off the screen's edge", changed([](auto& f) { f.inner.position = {-40, -3}; }), {C::moved}},
        {"moved and resized", changed([](auto& f) { f.inner = {{0, 0}, {10, 10}}; }), {C::resized, C::moved}},
        {"focused", changed([](auto& f) { f.focused = true; }), {C::focused}},
        {"scale alone", changed([](auto& f) { f.scale_factor = 1.5; }), {C::scale_changed}},
        {"scale, then the size that follows it",
         changed([](auto& f) { f.scale_factor = 2, f.inner.size = {1280, 960}; }), {C::scale_changed, C::resized}},
        {"everything at once",
         changed([](auto& f) { f.scale_factor = 1, f.inner = {{7, 8}, {9, 10}}, f.focused = true; }),
         {C::scale_changed, C::resized, C::moved, C::focused}},
        {"the frame alone", changed([](auto& f) { f.outer = {{0, 0}, {1, 1}}; }), {}},
        {"maximised, with the client area unchanged", changed([](auto& f) { f.maximized = true; }), {}},
        {"minimised, hidden, disabled, dark",
         changed([](auto& f) { f.minimized = true, f.visible = false, f.enabled = false, f.theme = WindowTheme::dark; }),
         {}},
    };
    for (const auto& c : cases) EXPECT_EQ(window_changes(base(), c.after), c.expected) << c.what;
    // Losing focus needs the readings the other way round: the table's first reading is unfocused,
    // so no case there could end in blurred.
    EXPECT_EQ(window_changes(changed([](auto& f) { f.focused = true; }), base()), std::vector{C::blurred});
}

}  // namespace
}  // namespace casement

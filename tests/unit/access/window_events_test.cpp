// The events the window shell emits for what the desktop does to a window:
// each change's name and payload, as pages get them on every backend.
#include "services/event_service.hpp"

#include <gtest/gtest.h>

using namespace quorvanta;
using bridge::Json;
using casement::WindowChange;

namespace {

// The inner and outer rectangles differ in every number, so a payload built from the wrong one
// cannot pass. The negative x stands for a window partly off the left edge.
casement::WindowFacts facts() {
    casement::WindowFacts facts;
    facts.inner = {{-12, 34}, {1600, 900}};
    facts.outer = {{-20, 0}, {1616, 942}};
    facts.scale_factor = 1.5;
    facts.theme = casement::WindowTheme::dark;
    return facts;
}

// Size and position come from the inner rectangle: 1600 by 900 and not 1616 by 942, -12 and not
// -20. Focus and blur carry a bare boolean and the theme a bare string, while a scale change also
// brings the size.
TEST(WindowEvents, EachChangeHasItsNameAndPayload) {
    const struct {
        WindowChange change;
        const char* name;
        Json payload;
    } cases[] = {
        {WindowChange::resized, "window:resized", Json{{"width", 1600}, {"height", 900}}},
        {WindowChange::moved, "window:moved", Json{{"x", -12}, {"y", 34}}},
        {WindowChange::focused, "window:focused", true},
        {WindowChange::blurred, "window:blurred", false},
        {WindowChange::theme_changed, "window:theme-changed", "dark"},
        {WindowChange::scale_changed, "window:scale-changed",
         Json{{"scaleFactor", 1.5}, {"size", Json{{"width", 1600}, {"height", 900}}}}},
    };
    for (const auto& c : cases) {
        const auto event = services::window_event(c.change, facts());
        EXPECT_EQ(event.name, c.name);
        EXPECT_EQ(event.payload, c.payload) << c.name;
    }
    // The table covers only the dark theme, so the light one is checked on a changed copy of the
    // facts.
    auto light = facts();
    light.theme = casement::WindowTheme::light;
    EXPECT_EQ(services::window_event(WindowChange::theme_changed, light).payload, "light");
}

TEST(WindowEvents, ADropNamesItsTypePathsAndPosition) {
    using Kind = casement::FileDrop::Kind;
    const std::pair<Kind, const char*> kinds[] = {
        {Kind::enter, "enter"}, {Kind::over, "over"}, {Kind::drop, "drop"}, {Kind::leave, "leave"}};
    for (const auto& [kind, type] : kinds) {
        // Only the drop itself is given paths; for the other kinds the payload must still hold
        // "paths" as an empty array. The backslash, space, percent sign and accented letter must
        // arrive unescaped.
        casement::FileDrop drop{kind, kind == Kind::drop ? std::vector<std::string>{"C:\\a b.txt", "/tmp/%é"}
                                                         : std::vector<std::string>{},
                                {5, -6}};
        const auto event = services::drop_event(drop);
        EXPECT_EQ(event.name, "window:drag-drop");
        EXPECT_EQ(event.payload, (Json{{"type", type}, {"paths", drop.paths}, {"position", Json{{"x", 5}, {"y", -6}}}}))
            << type;
    }
}

}  // namespace

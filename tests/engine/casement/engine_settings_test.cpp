// What the engine settings turn off, seen from the page: zoom shortcuts and
// Ctrl+wheel, developer-tools keys, file drops; and what they leave alone: the user agent.
#include "engine_harness.hpp"

#include <gtest/gtest.h>


namespace casement::testing {
namespace {

class EngineSettings : public ::testing::Test {
protected:
    HttpServer server;
    std::unique_ptr<Window> window;
    void SetUp() override {
        // The page records what reaches it, and whether someone cancelled it first.
        server.serve_html("/", R"(<!doctype html><div id="zone" style="width:400px;height:300px"></div><script>
            window.seen = [];
            for (const type of ['wheel', 'keydown', 'dragenter', 'dragover', 'drop'])
              document.addEventListener(type, (e) => seen.push(type + (e.defaultPrevented ? ':cancelled' : '')),
                                        {passive: false});
        </script>)");
        auto opened = Engine::shared().open(setup_for(server.url("/")));
        ASSERT_TRUE(opened) << opened.error().message;
        window = std::move(*opened);
        ASSERT_TRUE(window->wait_for_load());
    }
};

TEST_F(EngineSettings, ZoomKeysAndCtrlWheelAreCancelled) {
    for (const char* key : {"+", "=", "-", "0"}) ASSERT_TRUE(window->press_key(key, ctrl));
    ASSERT_TRUE(window->devtools("Input.dispatchMouseEvent", {{"type", "mouseWheel"}, {"x", 100}, {"y", 100},
                                                               {"deltaX", 0}, {"deltaY", -120}, {"modifiers", ctrl}}));
    ASSERT_TRUE(window->press_key("a"));  // an ordinary key stays the page's
    auto seen = window->wait_until("seen.length >= 6 && seen");
    ASSERT_TRUE(seen) << seen.error().message;
    EXPECT_EQ(*seen, Json::array({"keydown:cancelled", "keydown:cancelled", "keydown:cancelled", "keydown:cancelled",
                                  "wheel:cancelled", "keydown"}));
    EXPECT_EQ(window->eval("devicePixelRatio").value(), 1);
}

TEST_F(EngineSettings, DeveloperToolsKeysAreCancelledNeighbouringKeysAreNot) {
    const std::vector<std::pair<std::string, int>> cancelled = {{"F12", 0}, {"I", ctrl | shift}, {"J", ctrl | shift},
                                                                 {"C", ctrl | shift}};
    // Without Shift these are the page's own shortcuts (italic, copy).
    const std::vector<std::pair<std::string, int>> kept = {{"i", ctrl}, {"c", ctrl}, {"a", 0}};
    for (const auto& [key, modifiers] : cancelled) ASSERT_TRUE(window->press_key(key, modifiers)) << key;
    for (const auto& [key, modifiers] : kept) ASSERT_TRUE(window->press_key(key, modifiers)) << key;
    auto seen = window->wait_until("seen.length >= 7 && seen");
    ASSERT_TRUE(seen) << seen.error().message;
    EXPECT_EQ(*seen, Json::array({"keydown:cancelled", "keydown:cancelled", "keydown:cancelled", "keydown:cancelled",
                                  "keydown", "keydown", "keydown"}));
}

// The browser chords as the page script sees them, by the key and modifiers
// DevTools sends; real key presses on a real window are the desktop tests'.
// A headless window is a tabbed one, whose engine keeps Ctrl+N, Ctrl+Shift+N,
// Ctrl+T and (once a tab has closed) Ctrl+Shift+T for itself before any page
// sees them, so those are left to the desktop tests, which press them on the
// program's app window.
TEST_F(EngineSettings, BrowserChordsAreCancelledEditingKeysAreNot) {
    const std::vector<std::pair<std::string, int>> cancelled = {
        {"h", ctrl},         {"j", ctrl},         {"u", ctrl},       {"O", ctrl | shift}, {"Delete", ctrl | shift},
        {"Escape", shift},   {"s", ctrl},         {"o", ctrl},       {"d", ctrl},         {"D", ctrl | shift},
        {"B", ctrl | shift}, {"Home", alt},       {"F1", 0},         {"M", ctrl | shift}, {"A", ctrl | shift},
        {"I", alt | shift},
    };
    // Editing, moving and find stay the page's and the engine's, and so do the
    // neighbours of the chords: the same keys with other modifiers.
    const std::vector<std::pair<std::string, int>> kept = {
        {"c", ctrl}, {"x", ctrl},      {"v", ctrl},   {"a", ctrl},        {"z", ctrl}, {"y", ctrl},
        {"f", ctrl}, {"Escape", 0},    {"Delete", 0}, {"Home", 0},        {"Tab", 0},  {"ArrowLeft", 0},
        {"n", 0},    {"Home", ctrl},   {"i", ctrl},   {"Delete", shift},
    };
    for (const auto& [key, modifiers] : cancelled) ASSERT_TRUE(window->press_key(key, modifiers)) << key;
    for (const auto& [key, modifiers] : kept) ASSERT_TRUE(window->press_key(key, modifiers)) << key;
    const auto total = cancelled.size() + kept.size();
    auto seen = window->wait_until("seen.length >= " + std::to_string(total) + " && seen");
    ASSERT_TRUE(seen) << seen.error().message;
    Json expected = Json::array();
    for (std::size_t i = 0; i < cancelled.size(); ++i) expected.push_back("keydown:cancelled");
    for (std::size_t i = 0; i < kept.size(); ++i) expected.push_back("keydown");
    EXPECT_EQ(*seen, expected);
}

// DevTools cannot drag a file from outside onto a headless page, so the
// drag events are built in the page, with and without a file, and sent
// through the same capture path a real drop takes.
TEST_F(EngineSettings, FileDropsNeverReachThePageOtherDragsDo) {
    auto seen = window->eval(R"((() => {
        const zone = document.getElementById('zone');
        const send = (withFile) => {
            for (const type of ['dragenter', 'dragover', 'drop']) {
                const data = new DataTransfer();
                if (withFile) data.items.add(new File(['x'], 'x.txt', {type: 'text/plain'}));
                else data.setData('text/plain', 'just text');
                zone.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: data}));
            }
        };
        send(true);
        const afterFile = seen.slice();
        send(false);
        return [afterFile, seen];
    })())");
    ASSERT_TRUE(seen) << seen.error().message;
    EXPECT_EQ((*seen)[0], Json::array());
    EXPECT_EQ((*seen)[1], Json::array({"dragenter", "dragover", "drop"}));
}

TEST_F(EngineSettings, UserAgentIsTheEnginesOwn) {
    auto version = window->devtools("Browser.getVersion", Json::object(), true);
    ASSERT_TRUE(version);
    EXPECT_EQ(window->eval("navigator.userAgent").value(), version->value("userAgent", ""));
}

}  // namespace
}  // namespace casement::testing

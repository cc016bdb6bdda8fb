// Events as a local page of the shipped program meets them, on a virtual
// desktop (Xvfb with openbox): its own emits and listeners, targets, bursts,
// reloads, bounds, and the window's events when the desktop changes it.
#include "desktop_program.hpp"
#include "engine_harness.hpp"
#include "support/xdnd_source.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using quorvanta::testing::DesktopProgram;
using quorvanta::testing::Json;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;

// Drives the shipped program from the outside: scripts run in its local page over the DevTools
// connection, and their results are compared as JSON. A test gets its own program start and a
// fresh page with the recorder installed; it then registers listeners, causes events from the
// page, the X display or a second process, and polls the page's arrays until enough has arrived.
// Listeners must be registered, and their promises awaited, before the event is caused. The page's
// globals are the only record of what came, so they have to be read before the document is
// replaced.
constexpr std::string_view local_page = "http://shell.localhost/";

// Every message any listener of the page got, in arrival order, in window.heard.
constexpr std::string_view recorder = R"js(
window.heard = [];
window.record = (tag) => (message) => window.heard.push([tag, message.event, message.payload]);
true)js";

// gtest builds a new fixture object for each test, so listeners, window position and page globals
// left by one test cannot reach the next.
class Events : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here ends SetUp, and gtest then does not run the test body, so tests may use
        // program.cdp and the display without checking for them again.
        if (auto missing = DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
        ASSERT_EQ(program.start(QUORVANTA_PATH, folder.path()), "");
        ASSERT_TRUE(load());
    }

    // The recorder is run again after each page load because window.heard and window.record belong
    // to the document and vanish with it. Its script ends in the expression true, which is what
    // the comparison looks for.
    bool load() {
        return program.show_page(std::string(local_page), "window.__SHELL__ && __SHELL__.event") &&
               eval(std::string(recorder)) == true;
    }

    // A failed evaluation comes back as an object holding the error under "failed". It therefore
    // equals none of the expected values, and the failing assertion prints the reason by itself.
    Json eval(const std::string& script) {
        auto value = program.cdp->evaluate(program.session, script, 20s);
        return value ? *value : Json{{"failed", value.error()}};
    }

    // Waits until the page heard `count` messages; what it heard.
    Json heard(std::size_t count) {
        // Returns at the first poll that shows at least `count` entries, so surplus entries
        // present by then are returned too and break an equality check. The is_array test keeps a
        // failed evaluation, which is an object, from being counted as messages.
        auto all = wait_for<Json>([&]() -> std::optional<Json> {
            auto now = eval("window.heard");
            if (now.is_array() && now.size() >= count) return now;
            return std::nullopt;
        });
        // After a timeout the list is read once more and returned short, so the caller's
        // comparison fails showing what did arrive.
        return all ? *all : eval("window.heard");
    }

    // Declared before the program on purpose: members are destroyed in reverse order, so the
    // program goes first and the folder it was started in goes after it.
    TempFolder folder;
    DesktopProgram program;
};

TEST_F(Events, AnEmitReachesTheListenersOfItsNameUntilTheyStop) {
    // Each listen is awaited before the first emit, so all three listeners are in place by then.
    // What listen resolves to is the function that removes that listener, kept on window so that a
    // later script can call it.
    ASSERT_EQ(eval(R"js((async () => {
      window.stopA = await __SHELL__.event.listen('greeting', record('a'));
      await __SHELL__.event.listen('greeting', record('b'));
      await __SHELL__.event.listen('other', record('other'));
      await __SHELL__.event.emit('greeting', {n: 1});
      return true; })())js"), true);
    // Both 'greeting' listeners hear the message in the order they were registered; the 'other'
    // listener adds nothing because the name differs.
    EXPECT_EQ(heard(2), Json::parse(R"([["a","greeting",{"n":1}],["b","greeting",{"n":1}]])"));
    // The handler gets its listener's id.
    EXPECT_EQ(eval(R"js((async () => {
      const ids = [];
      const stop = await __SHELL__.event.listen('ids', (m) => ids.push(m.id));
      await __SHELL__.event.emit('ids');
      await new Promise((r) => { const t = setInterval(() => { if (ids.length) { clearInterval(t); r(); } }, 5); });
      await stop();
      return typeof ids[0] === 'number' && ids[0] > 0; })())js"), true);

    // Awaiting stopA before emitting is what makes the outcome certain: the removal is finished
    // when the second greeting goes out, so only b hears payload 2.
    ASSERT_EQ(eval("(async () => { await stopA(); await __SHELL__.event.emit('greeting', 2);"
                   " await __SHELL__.event.emit('other', 'last'); return true; })()"), true);
    // Four entries are two from the first greeting, one from the second and one from 'other'. The
    // 'ids' message in between is not among them, since its handler writes to a local array and
    // not to window.heard.
    EXPECT_EQ(heard(4), Json::parse(R"([["a","greeting",{"n":1}],["b","greeting",{"n":1}],["b","greeting",2],)"
                                    R"(["other","other","last"]])"));
}

TEST_F(Events, EmitToReachesTheTargetsListenersAndThoseOfAnyTarget) {
    // The payload numbers the emits, so the expected list can be read off. Emit 1 goes to a label
    // nobody listens on and reaches just the untargeted listener; 2, a plain string, reaches the
    // Window listener and not the Webview one; 3 is the reverse; 4 reaches all three. That makes 1
    // + 2 + 2 + 3 = 8 messages.
    ASSERT_EQ(eval(R"js((async () => {
      const e = __SHELL__.event;
      await e.listen('ping', record('main'), {target: {kind: 'Window', label: 'main'}});
      await e.listen('ping', record('webview'), {target: {kind: 'Webview', label: 'main'}});
      await e.listen('ping', record('any'));
      await e.emitTo({kind: 'Window', label: 'elsewhere'}, 'ping', 1);
      await e.emitTo('main', 'ping', 2);
      await e.emitTo({kind: 'Webview', label: 'main'}, 'ping', 3);
      await e.emit('ping', 4);
      return true; })())js"), true);
    EXPECT_EQ(heard(8), Json::parse(R"([["any","ping",1],["main","ping",2],["any","ping",2],["webview","ping",3],)"
                                    R"(["any","ping",3],["main","ping",4],["webview","ping",4],["any","ping",4]])"));
}

// Large payloads are fetched by the page and may come after later small ones;
// the page still hands them on in the order they were emitted.
TEST_F(Events, ABurstArrivesInOrderWithLargePayloadsAmongIt) {
    // Ten of the thousand messages are large: i = 50, 150, up to 950, each with 100,000
    // characters. The handler keeps just the number, so the order array stays small enough to poll
    // repeatedly.
    ASSERT_EQ(eval(R"js((async () => {
      window.order = [];
      await __SHELL__.event.listen('burst', (m) => window.order.push(typeof m.payload === 'number' ? m.payload : m.payload.n));
      // In this order on the native side: each emit is answered once it is sent on.
      for (let i = 0; i < 1000; i++)
        await __SHELL__.event.emit('burst', i % 100 === 50 ? {n: i, big: 'x'.repeat(100000)} : i);
      return true; })())js"), true);
    auto order = wait_for<Json>([&]() -> std::optional<Json> {
        auto now = eval("window.order");
        if (now.is_array() && now.size() >= 1000) return now;
        return std::nullopt;
    });
    // Has to be an assertion that stops the test, because the loop below dereferences the
    // optional.
    ASSERT_TRUE(order) << eval("window.order.length");
    // Entry i must be exactly i, which rules out a lost, doubled or overtaken message at once.
    // Stopping at the first mismatch avoids hundreds of follow-on failures after one shift.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ((*order)[i], i) << "at " << i;
    // Other calls went on meanwhile.
    EXPECT_EQ(eval("__SHELL__.core.callCommand('plugin:app|name')"), "quorvanta");
}

TEST_F(Events, ListenersGoWithTheirDocument) {
    // More listeners over the reloads than the program holds at once: only
    // the current document's stay.
    for (int round = 0; round < 12; ++round) {
        // 900 stays under the 1000 listeners a page may have, but two rounds together would be
        // 1800. If a reload left the old listeners counted, the second round would already be
        // refused.
        ASSERT_EQ(eval(R"js((async () => {
          for (let i = 0; i < 900; i++) await __SHELL__.event.listen('old', () => {});
          return true; })())js"), true) << "round " << round;
        ASSERT_TRUE(load()) << "round " << round;
    }
    // The old listeners used the same name but did nothing, so the one entry expected in
    // window.heard comes from the listener the current document added.
    ASSERT_EQ(eval("(async () => { await __SHELL__.event.listen('old', record('new'));"
                   " await __SHELL__.event.emit('old', 'x'); await __SHELL__.event.emit('done', 0); return true; })()"),
              true);
    EXPECT_EQ(heard(1), Json::parse(R"([["new","old","x"]])"));
}

TEST_F(Events, NamesAndBoundsAreChecked) {
    // Turns a promise into a plain string, 'resolved' or the error's text, so one equality check
    // covers both that the call was refused and how the refusal reads.
    const std::string refusal = R"js((p) => p.then(() => 'resolved', (e) => String(e)))js";
    EXPECT_EQ(eval("(" + refusal + ")(__SHELL__.event.emit('bad name!'))"), "invalid event name: bad name!");
    EXPECT_EQ(eval("(" + refusal + ")(__SHELL__.event.listen('', () => {}))"), "invalid event name: ");
    EXPECT_EQ(eval("(" + refusal + ")(__SHELL__.event.emitTo({kind: 'Nobody'}, 'x'))"),
              "invalid args `target` for command `emit_to`: unknown target kind: Nobody");
    // The page is new in this test and holds no listeners yet, so exactly 1000 registrations pass
    // and the one after them is refused. A rejection inside the loop would reject the whole script
    // and show up as a failed evaluation.
    EXPECT_EQ(eval(R"js((async () => {
      for (let i = 0; i < 1000; i++) await __SHELL__.event.listen('many', () => {});
      return __SHELL__.event.listen('many', () => {}).then(() => 'resolved', (e) => String(e)); })())js"),
              "this page already listens 1000 times: remove listeners before adding more");
}

TEST_F(Events, TheDesktopsChangesToTheWindowArriveOnceEach) {
    auto& display = *program.desktop.display;
    // The window must have the focus before the listeners exist. Otherwise gaining it would add a
    // focus entry that the count of four at the end does not allow for.
    ASSERT_TRUE(program.bring_to_front());
    ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (display.active_window() == program.window) return true;
        return std::nullopt;
    }));
    // The program's own fit of the window at its start is a change too: the
    // listeners come once the program has seen the window as the X server has it.
    ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        // Both views have to agree on 1280 x 800: the size the X server reports and the size the
        // program tells the page. Checking just the first could let a late resize event from the
        // start slip into the record.
        auto size = display.client_size(program.window);
        auto seen = eval("__SHELL__.window.getCurrentWindow().innerSize().then((s) => [s.width, s.height])");
        if (size && *size == std::pair(1280u, 800u) && seen == Json({size->first, size->second})) return true;
        return std::nullopt;
    }));
    ASSERT_EQ(eval(R"js((async () => {
      const w = __SHELL__.window.getCurrentWindow();
      await w.onResized((e) => heard.push(['resized', e.payload.width, e.payload.height]));
      await w.onMoved((e) => heard.push(['moved', e.payload.x, e.payload.y]));
      await w.onFocusChanged((e) => heard.push(['focus', e.payload]));
      return true; })())js"), true);

    display.move_resize(program.window, 150, 160, 900, 600);
    auto moved = heard(2);
    // The expected values are read back from the X server after the change instead of being copied
    // from the request, so the test does not depend on where the window manager puts the client
    // area for a requested 150, 160.
    auto origin = display.to_screen(program.window, 0, 0);
    auto size = display.client_size(program.window);
    ASSERT_TRUE(origin && size);
    EXPECT_EQ(moved, Json({{"resized", size->first, size->second}, {"moved", origin->first, origin->second}}));

    // Activating a second window is what takes the focus away; bringing the program's window back
    // then yields the opposite event.
    const auto other = display.make_window("another program");
    ASSERT_TRUE(program.bring_to_front(other));
    EXPECT_EQ(heard(3).back(), Json({"focus", false}));
    ASSERT_TRUE(program.bring_to_front());
    EXPECT_EQ(heard(4).back(), Json({"focus", true}));
    // The waits above are satisfied by "at least" a count. This exact count, one resize, one move
    // and two focus changes, is what shows that nothing was reported twice.
    EXPECT_EQ(eval("heard.length"), 4) << eval("heard");
}

TEST_F(Events, ASecondStartReachesTheAppListenersOnceTheWindowIsShown) {
    // document.hasFocus() is sampled inside the handler, so the true in the expected entry means
    // the window already had the focus when the event was delivered, not some time later.
    ASSERT_EQ(eval(R"js((async () => {
      await __SHELL__.app.onSecondStart((m) => heard.push(['app', m.event, m.payload, document.hasFocus()]));
      return true; })())js"), true);
    std::filesystem::create_directories(folder.path() / "second");
    // The second process runs with the first one's environment, and is expected to end by itself
    // with exit code 0 while the first program gets the event.
    quorvanta::testing::Spawned second({std::filesystem::canonical(QUORVANTA_PATH).string()}, program.environment,
                                       folder.path() / "second");
    EXPECT_EQ(second.wait_exit(), 0) << second.err();
    EXPECT_EQ(heard(1), Json::parse(R"([["app","app:second-start",null,true]])"));
}

TEST_F(Events, TheAppSectionAnswersAsTheAppService) {
    EXPECT_EQ(eval(R"js(Promise.all([__SHELL__.app.getName(), __SHELL__.app.getVersion(), __SHELL__.app.getIdentifier(),
      __SHELL__.app.getBundleType(), __SHELL__.app.supportsMultipleWindows()]))js"),
              Json({"quorvanta", "0.1.0", "com.kemra.quorvanta", nullptr, true}));
}

// A page tests its own code against answers of its own: nothing reaches the
// native side meanwhile, and the handler never sees the call's token.
TEST_F(Events, MocksAnswerThisDocumentsCallsUntilCleared) {
    // The handler stores its arguments as JSON text, so anything extra passed along, such as a
    // token, would show in `seen`. The list holds two calls, so the window label and getAllWindows
    // were answered without calling the handler. After clearMocks the same questions get the real
    // name and label again.
    EXPECT_EQ(eval(R"js((async () => {
      const seen = [];
      __SHELL__.mocks.mockCommands((cmd, args) => { seen.push([cmd, JSON.stringify(args)]); return 'mocked ' + cmd; });
      __SHELL__.mocks.mockWindows('one', 'two');
      const answers = [await __SHELL__.app.getName(), await __SHELL__.core.callCommand('greet', {name: 'x'}),
                       __SHELL__.window.getCurrentWindow().label,
                       (await __SHELL__.window.getAllWindows()).map((w) => w.label)];
      __SHELL__.mocks.clearMocks();
      answers.push(await __SHELL__.app.getName(), __SHELL__.window.getCurrentWindow().label);
      return {answers, seen}; })())js"),
              (Json{{"answers", {"mocked plugin:app|name", "mocked greet", "one", {"one", "two"}, "quorvanta", "main"}},
                    {"seen", Json::array({Json::array({"plugin:app|name", "{}"}), Json::array({"greet", R"({"name":"x"})"})})}}));
    EXPECT_EQ(eval("Object.isFrozen(__SHELL__.mocks) && Object.isFrozen(__SHELL__.app) && Object.isFrozen(__SHELL__.event)"),
              true);
}

// Files dragged from another program (a drag through the X server, as a file
// manager makes it) reach the local page's listener with their exact paths;
// the page itself never gets them, and a hosted page gets nothing.
TEST_F(Events, FilesDroppedOnTheWindowReachTheLocalPagesListenerWithTheirPaths) {
    const auto dir = folder.path() / "drag me";
    std::filesystem::create_directories(dir);
    std::vector<std::string> paths;
    // A space, a percent sign and a non-ASCII letter are characters that file URIs escape, so a
    // path decoded twice, or not at all, would differ from the one on disk.
    for (const char* name : {"report.txt", "with space.txt", "caf\u00e9 100%.txt"}) {
        std::ofstream(dir / name) << "x";
        paths.push_back((dir / name).string());
    }
    // Two records run side by side: `heard` takes what the program's own listener gets, and
    // pageSaw counts the DOM drag events, which must stay at zero.
    ASSERT_EQ(eval(R"js((async () => {
      window.pageSaw = 0;
      for (const type of ['dragenter', 'dragover', 'drop']) addEventListener(type, () => { pageSaw++; });
      await __SHELL__.window.getCurrentWindow().onDragDropEvent((e) =>
        heard.push([e.payload.type, e.payload.paths, e.payload.position.x, e.payload.position.y]));
      return true; })())js"), true);
    auto& display = *program.desktop.display;
    // The drag source works in screen coordinates while the page is told positions inside the
    // window, so (200, 150) is converted here and expected back unchanged in the drop.
    auto point = display.to_screen(program.window, 200, 150);
    ASSERT_TRUE(point);
    ASSERT_EQ(quorvanta::testing::drop_files(program.desktop.display_name, program.desktop.xauthority, paths,
                                             point->first, point->second),
              "") << eval("JSON.stringify([heard, pageSaw])");
    // Waits for the last entry to be the drop, not for a number of entries, because how many
    // entries come between entering and dropping is not fixed here.
    auto all = wait_for<Json>([&]() -> std::optional<Json> {
        auto now = eval("heard");
        if (now.is_array() && !now.empty() && now.back()[0] == "drop") return now;
        return std::nullopt;
    });
    ASSERT_TRUE(all) << eval("heard");
    EXPECT_EQ(all->front()[0], "enter");
    const auto& dropped = all->back();
    EXPECT_EQ(dropped[1], Json(paths));
    EXPECT_EQ(dropped[2], 200);
    EXPECT_EQ(dropped[3], 150);
    EXPECT_EQ(eval("pageSaw"), 0) << "the page saw the drag";

    // A drag across and away: entered and left, nothing dropped.
    ASSERT_EQ(eval("heard = [], true"), true);
    ASSERT_EQ(quorvanta::testing::drag_over_and_leave(program.desktop.display_name, program.desktop.xauthority,
                                                      paths, point->first, point->second),
              "");
    auto left = wait_for<Json>([&]() -> std::optional<Json> {
        auto now = eval("heard");
        if (now.is_array() && !now.empty() && now.back()[0] == "leave") return now;
        return std::nullopt;
    });
    ASSERT_TRUE(left) << eval("heard");
    for (const auto& event : *left) EXPECT_NE(event[0], "drop");

    // On the hosted application the drop is taken all the same: its page never sees it.
    casement::testing::HttpServer hosted;
    // The hosted page counts drag events in its own script, as it has no listener from the test
    // that could report them.
    hosted.serve_html("/", "<!doctype html><title>app</title><script>window.pageSaw = 0;"
                           "for (const t of ['dragenter', 'dragover', 'drop']) addEventListener(t, () => { pageSaw++; });"
                           "</script>");
    ASSERT_TRUE(program.cdp->call("Page.navigate", {{"url", hosted.url("/")}}, program.session));
    ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (eval("document.readyState === 'complete' && typeof pageSaw === 'number'") == true) return true;
        return std::nullopt;
    }));
    ASSERT_EQ(quorvanta::testing::drop_files(program.desktop.display_name, program.desktop.xauthority, paths,
                                             point->first, point->second),
              "");
    EXPECT_EQ(eval("pageSaw"), 0) << "the hosted page saw the drag";
}

}  // namespace

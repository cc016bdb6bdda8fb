// The page bridge end to end: the program's injected scripts in headless
// Chromium, on its local start page, talking to its native handlers.
#include "bridge/channel.hpp"
#include "bridge/page_texts.hpp"
#include "bridge_fixture.hpp"
#include "engine_harness.hpp"
#include "running_shell.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace quorvanta::bridge {
namespace {

using casement::testing::Engine;
using casement::testing::Window;
using nlohmann::json;

// Test commands of a service named "echo".
class TestService : public Service {
public:
    // Commands reach this service as `plugin:echo|<command>`; `handle` is given the part after the
    // bar.
    std::string_view name() const override { return "echo"; }
    // Returns true once the command is one of its own, even if the reply is an error or never
    // comes, and false for a name it does not know. Arguments are read with `at()`, which throws
    // when a key is missing, so the page script has to pass each one.
    bool handle(std::string_view command, CommandCall& call, const CallScopes&) override {
        if (command == "name") {
            // Echoes `call.command`, the full name with its `plugin:echo|` prefix, not the short
            // `command` compared above. That lets a test see the name after its trip through the
            // URL.
            call.respond.resolve(call.command);
        } else if (command == "forget") {
            // Taken, and let go of without a reply.
        } else if (command == "fail") {
            // An error made from a JSON object, so the page's promise rejects with an object whose
            // `code` can be read, not with a text.
            call.respond(ReplyError{json{{"code", 7}, {"why", "asked to fail"}}});
        } else if (command == "big") {
            const auto size = call.json()->at("size").get<std::size_t>();
            call.respond.resolve(json{{"text", std::string(size, 'x')}});
        } else if (command == "stream") {
            const json& args = *call.json();
            auto channel = Channel::from_argument(args.at("channel"), call);
            if (!channel) {
                // A bad channel argument is still a handled call: it is rejected here and true is
                // returned, so that it doesn't count as an unknown command.
                call.respond.reject(channel.error());
                return true;
            }
            for (std::size_t size : args.at("sizes").get<std::vector<std::size_t>>()) {
                // `size` is the length of the encoded message, quotes included: 8192 gives 8190
                // letters and two quotes, and the page receives a string of length 8190. It is
                // unsigned, so a json size has to be at least 2.
                if (args.at("kind") == "json") channel->send("\"" + std::string(size - 2, 'x') + "\"");
                else channel->send(Bytes(size, 7));
            }
            // Replies only after all messages are sent. A message the page has to fetch may still
            // be on its way when the command's promise resolves.
            call.respond.resolve(nullptr);
        } else {
            return false;
        }
        return true;
    }
};

// An owned copy of one request, since the hook only has the request by reference and tests read
// the record later.
struct SeenRequest {
    std::string method;
    std::string url;
    casement::Headers headers;
    std::string body;
};

// One run of the program, shared by the tests of a suite, and what its hooks record.
struct SuiteRun {
    // Guards `seen` and `error_lines`, which the hooks fill while the program runs. Every reader
    // here takes it as well; `ipc` is used without it.
    std::mutex mutex;
    std::vector<SeenRequest> seen;
    std::vector<std::string> error_lines;
    quorvanta::testing::IpcWatch ipc;
    // Declared after what its hooks reach, so the program goes first.
    std::unique_ptr<quorvanta::testing::RunningShell> shell;
};

// Tests share one program but not their state: each starts with `open_page()`, which empties the
// records, cancels any pending failure and loads a new document. The last part matters because a
// page that has fallen back to the message channel stays on it.
class BridgeEngineTest : public ::testing::Test {
protected:
    // The program on its local start page, with the echo commands admitted
    // there; every ipc request and wrong-token line is recorded.
    static void SetUpTestSuite() {
        // Made before the program starts, because the hooks below capture nothing and reach the
        // records through this static pointer.
        suite = new SuiteRun;
        quorvanta::testing::ShellSettings settings;
        settings.services.push_back(std::make_unique<TestService>());
        // Has to list each command of TestService that a test calls; a new one needs its entry
        // here too.
        settings.admitted = {"plugin:echo|name", "plugin:echo|fail", "plugin:echo|big", "plugin:echo|stream",
                             "plugin:echo|forget"};
        // Set before the program starts, so that requests are recorded from the first window on.
        // The body's bytes are copied into a string for easy comparison.
        suite->ipc.on_request = [](const casement::SchemeRequest& request) {
            std::lock_guard lock(suite->mutex);
            suite->seen.push_back({request.method, request.url, request.headers,
                                 std::string(request.body.begin(), request.body.end())});
        };
        settings.hooks.window_setup = [](casement::WebViewSetup& setup) { quorvanta::testing::watch_ipc(setup, suite->ipc); };
        // Receives the line reported for a call with a wrong token. The view is copied into a
        // string, as the record outlives the hook's call.
        settings.hooks.wrong_token_line = [](std::string_view line) {
            std::lock_guard lock(suite->mutex);
            suite->error_lines.emplace_back(line);
        };
        suite->shell = quorvanta::testing::RunningShell::start(std::move(settings));
    }
    // Runs once per suite, derived ones included, so ChannelThresholds and HostilePage each get a
    // program of their own through the same `suite` pointer. Resetting it to null leaves nothing
    // stale between them.
    static void TearDownTestSuite() {
        delete suite;
        suite = nullptr;
    }

    // A fresh start page, with nothing recorded yet.
    Window* open_page() {
        // Null when the program did not start; each test's ASSERT_TRUE(page) then reports it
        // instead of crashing.
        if (!suite->shell) return nullptr;
        {
            // The lock ends with this block, before the page is shown: the hooks take the same
            // mutex, and holding it during the load would block them.
            std::lock_guard lock(suite->mutex);
            suite->seen.clear();
            suite->error_lines.clear();
        }
        // A failure that an earlier test ordered but did not use up must not hit this test's first
        // call.
        suite->ipc.fail_posts = 0;
        if (!suite->shell->show("index.html")) return nullptr;
        return &suite->shell->window();
    }

    // Copies the POSTs out in the order they came, so callers can look at them without holding the
    // lock. Other methods, such as the OPTIONS of a CORS preflight, are left out and do not
    // disturb the counts.
    std::vector<SeenRequest> posts() {
        std::lock_guard lock(suite->mutex);
        std::vector<SeenRequest> out;
        for (const auto& r : suite->seen)
            if (r.method == "POST") out.push_back(r);
        return out;
    }
    // Counts the calls that collect a large channel message. Their command name sits in the URL,
    // and its underscores need no percent-encoding, so a plain search finds it. It locks through
    // `posts()`, so the caller must not hold `mutex`.
    std::size_t fetches_of_parked_data() {
        std::size_t n = 0;
        for (const auto& r : posts()) n += r.url.find("__BRIDGE_CHANNEL__") != std::string::npos;
        return n;
    }
    const std::string& token() const { return suite->shell->token(); }

    // Set by SetUpTestSuite before gtest constructs a fixture object. The reference members below
    // depend on that, as their initialisers dereference it for each test.
    static inline SuiteRun* suite = nullptr;
    // The suite's records, by the names the tests use.
    quorvanta::testing::IpcWatch& ipc = suite->ipc;
    std::mutex& mutex = suite->mutex;
    std::vector<std::string>& error_lines = suite->error_lines;
};

TEST_F(BridgeEngineTest, GreetResolvesAndItsPostCarriesPathTypeAndBody) {
    auto page = open_page();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->eval("__SHELL__.core.callCommand('greet', {name: 'abc'})").value(),
              "Hello, abc! You've been greeted from C++!");
    const auto requests = posts();
    // Exactly one POST: the answer came back in its response, without a second request or a retry.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, "http://ipc.localhost/greet");
    EXPECT_EQ(requests[0].headers.get("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, R"({"name":"abc"})");
    EXPECT_EQ(requests[0].headers.get("Origin"), "http://shell.localhost");

    // The last value shows that `schemeUrl` encodes its whole argument as one path segment: in `a
    // b/c` the space becomes %20 and the slash %2F.
    EXPECT_EQ(page->eval("[isShell, __SHELL_INTERNALS__.metadata.currentWindow.label, "
                         "__SHELL_INTERNALS__.metadata.currentWebview.label, __SHELL_PATTERN__.pattern, "
                         "Object.isFrozen(__SHELL__.core), __SHELL_INTERNALS__.schemeUrl('a b/c')]")
                  .value(),
              json::array({true, "main", "main", "brownfield", true, "http://asset.localhost/a%20b%2Fc"}));
}

TEST_F(BridgeEngineTest, CommandNamesWithBarAndColonRoundTrip) {
    auto page = open_page();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->eval("__SHELL__.core.callCommand('plugin:echo|name')").value(), "plugin:echo|name");
    // The bar and colon travel percent-encoded, as %7C and %3A, while the reply above shows that
    // the handler got them decoded.
    EXPECT_EQ(posts().back().url, "http://ipc.localhost/plugin%3Aecho%7Cname");
    // A space and a bare percent sign are the harder characters: the error has to quote the name
    // exactly as the page gave it.
    EXPECT_EQ(page->eval("__SHELL__.core.callCommand('a|b:c %').catch((e) => 'rejected: ' + e)").value(),
              "rejected: Command a|b:c % not found");
}

TEST_F(BridgeEngineTest, FailingCommandRejectsWithTheJsonValue) {
    auto page = open_page();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->eval("__SHELL__.core.callCommand('plugin:echo|fail').then(() => 'resolved', (e) => e)").value(),
              (json{{"code", 7}, {"why", "asked to fail"}}));
    // A wrongly typed argument is refused with a text that names the argument, the command and the
    // value found.
    EXPECT_EQ(page->eval("__SHELL__.core.callCommand('greet', {name: 42}).catch((e) => e)").value(),
              "invalid args `name` for command `greet`: invalid type: integer `42`, expected a borrowed string");
}

TEST_F(BridgeEngineTest, AfterOnePrimaryFailureEveryCallUsesTheMessageChannel) {
    auto page = open_page();
    ASSERT_TRUE(page);
    // Fails one POST only. The greet that meets it must still resolve, by being sent again over
    // the message channel, and the calls after it must not try the scheme again.
    ipc.fail_posts = 1;
    EXPECT_EQ(page->eval("__SHELL__.core.callCommand('greet', {name: 'x'})").value(),
              "Hello, x! You've been greeted from C++!");
    EXPECT_EQ(page->eval("__SHELL__.core.callCommand('plugin:echo|fail').catch((e) => e.code)").value(), 7);
    // An object above the channel limit comes back evaluated directly, not fetched.
    EXPECT_EQ(page->eval("__SHELL__.core.callCommand('plugin:echo|big', {size: 20000}).then((r) => r.text.length)")
                  .value(),
              20000);
    EXPECT_EQ(page->eval("__SHELL__.core.callCommand('greet', {name: 'y'})").value(),
              "Hello, y! You've been greeted from C++!");
    // The failed POST is recorded too, so one is the expected count, not zero.
    EXPECT_EQ(posts().size(), 1u) << "only the failed POST went over the scheme";

    const auto messages = page->messages();
    // Four calls, four messages: the first greet is among them because it was resent after its
    // POST failed.
    ASSERT_EQ(messages.size(), 4u);
    const std::vector<std::string> commands{"greet", "plugin:echo|fail", "plugin:echo|big", "greet"};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto message = json::parse(messages[i].body);
        EXPECT_EQ(message["cmd"], commands[i]);
        EXPECT_EQ(message["options"]["customProtocolIpcBlocked"], true);
    }
}

// A service that takes a call and never replies: the page's promise still
// settles, the same way on both transports.
TEST_F(BridgeEngineTest, ACallItsServiceNeverAnswersRejectsOnBothTransports) {
    auto page = open_page();
    ASSERT_TRUE(page);
    const std::string forgotten =
        "__SHELL__.core.callCommand('plugin:echo|forget').then(() => 'resolved', (e) => String(e))";
    EXPECT_EQ(page->eval(forgotten).value(), "the command ended without replying") << "ipc scheme";
    // The greet uses up the failure and moves the page to the message channel, so the second
    // `forgotten` call runs wholly on that transport.
    ipc.fail_posts = 1;
    EXPECT_EQ(page->eval("__SHELL__.core.callCommand('greet', {name: 'x'})").value(),
              "Hello, x! You've been greeted from C++!");
    EXPECT_EQ(page->eval(forgotten).value(), "the command ended without replying") << "message channel";
}

TEST_F(BridgeEngineTest, MessageChannelCarriesOnlyThePagesOwnHeaders) {
    auto page = open_page();
    ASSERT_TRUE(page);
    ipc.fail_posts = 1;
    // Header values become strings, so the number 2 arrives as "2". Content-Type and names
    // starting with Bridge- are dropped whatever their case, which leaves only X-Kept in the last
    // case.
    const struct {
        std::string options;  // the call's options, as page script
        json headers;         // what the message must carry
    } cases[] = {
        {"undefined", json::object()},
        {"{headers: {}}", json::object()},
        {"{headers: {'X-One': 'a', 'X-Two': 2}}", {{"X-One", "a"}, {"X-Two", "2"}}},
        {"{headers: {'content-type': 'x', 'Bridge-Call-Token': 't', 'BRIDGE-ERROR': '1', 'X-Kept': 'k'}}",
         {{"X-Kept", "k"}}},
    };
    // All cases share one page: the first call uses up the ordered failure, and the later ones
    // stay on the message channel.
    for (const auto& c : cases) {
        EXPECT_EQ(page->eval("__SHELL__.core.callCommand('greet', {name: 'h'}, " + c.options + ")").value(),
                  "Hello, h! You've been greeted from C++!")
            << c.options;
        const auto message = json::parse(page->messages().back().body);
        // Compares the whole options object, so a header that slipped through would fail the test,
        // not just a missing one.
        EXPECT_EQ(message["options"], (json{{"headers", c.headers}, {"customProtocolIpcBlocked", true}})) << c.options;
        EXPECT_EQ(message["callToken"], token());
    }
}

TEST_F(BridgeEngineTest, CallbackIdsStayDistinctAcrossManyRegistrations) {
    auto page = open_page();
    ASSERT_TRUE(page);
    // Far more ids than one batch of random values holds.
    auto r = page->eval(R"((() => {
        const I = __SHELL_INTERNALS__;
        const before = I.callbacks.size;
        const ids = Array.from({length: 1000}, () => I.registerCallback(() => {}, true));
        const distinct = new Set(ids).size;
        const valid = ids.every((id) => Number.isInteger(id) && id >= 0 && id <= 0xffffffff);
        ids.forEach((id) => I.unregisterCallback(id));
        return {distinct, valid, left: I.callbacks.size - before};
    })())");
    // `left` is measured against the count before the loop, since the page may hold callbacks of
    // its own. Duplicate ids would show as `distinct` below 1000.
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ((*r)["distinct"], 1000);
    EXPECT_EQ((*r)["valid"], true);
    EXPECT_EQ((*r)["left"], 0);
}

// The encoded sizes on either side of a limit: `below` is the largest still sent inline, `at` the
// smallest that is fetched.
struct ThresholdCase {
    std::string kind;
    std::size_t below, at;
};

class ChannelThresholds : public BridgeEngineTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ChannelThresholds, BelowIsInlineAndAtTheLimitIsFetched) {
    const auto& c = GetParam();
    auto page = open_page();
    ASSERT_TRUE(page);
    // Sends one message of the given size, checks that it arrived whole and returns how many
    // fetches it took. The difference from `before` is needed because the records keep growing
    // within a test.
    auto stream = [&](std::size_t size) {
        const auto before = fetches_of_parked_data();
        auto id = page->eval(fmt::format(R"((async () => {{
            window.got = [];
            const channel = new __SHELL__.core.Channel((m) => got.push(typeof m === 'string' ? m.length : m.byteLength));
            await __SHELL__.core.callCommand('plugin:echo|stream', {{channel, kind: '{}', sizes: [{}]}});
            return channel.id;
        }})())",
                                         c.kind, size));
        EXPECT_TRUE(id) << id.error().message;
        // The end marker may overtake a fetched message; the channel must wait for it.
        EXPECT_TRUE(page->wait_until(fmt::format("!__SHELL_INTERNALS__.callbacks.has({})", id->get<std::uint32_t>())));
        // The page counts characters without the quotes for json, so 8192 arrives as 8190, and
        // plain bytes for the other kind, so 1024 stays 1024.
        EXPECT_EQ(page->eval("got").value(), json::array({c.kind == "json" ? size - 2 : size}));
        return fetches_of_parked_data() - before;
    };
    EXPECT_EQ(stream(c.below), 0u);
    EXPECT_EQ(stream(c.at), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChannelThresholds,
                         ::testing::Values(ThresholdCase{"json", 8191, 8192}, ThresholdCase{"bytes", 1023, 1024}),
                         [](const auto& info) { return info.param.kind; });

TEST_F(BridgeEngineTest, ChannelDeliversInIndexOrderAndAnEarlyEndWaits) {
    auto page = open_page();
    ASSERT_TRUE(page);
    // Message 1 and the end marker at 3 are held back while 0 is missing. Message 0 then releases
    // 0 and 1, giving "ab", but the channel stays registered because 2 is still due. Message 2
    // completes "abc", the end's turn comes, and the callback is removed.
    EXPECT_EQ(page->eval(R"((() => {
        const got = [];
        const channel = new __SHELL__.core.Channel((m) => got.push(m));
        const run = (value) => __SHELL_INTERNALS__.runCallback(channel.id, value);
        const registered = () => __SHELL_INTERNALS__.callbacks.has(channel.id);
        const steps = [];
        run({message: 'b', index: 1}); steps.push(got.join(''));
        run({end: true, index: 3}); steps.push(registered());
        run({message: 'a', index: 0}); steps.push(got.join(''), registered());
        run({message: 'c', index: 2}); steps.push(got.join(''), registered());
        return steps;
    })())")
                  .value(),
              json::array({"", true, "ab", true, "abc", false}));
}

TEST_F(BridgeEngineTest, WrongTokenGetsNoReply) {
    auto page = open_page();
    // The request is well formed apart from its token, so the token alone decides the outcome.
    ASSERT_TRUE(page);
    // Over the scheme: the request fails without any response the page could read.
    EXPECT_EQ(page->eval(R"(fetch('http://ipc.localhost/greet', {method: 'POST', body: '{"name":"x"}', headers: {
            'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2',
            'Bridge-Call-Token': 'wrong-token-value'}}).then((r) => 'answered ' + r.status, () => 'failed'))")
                  .value(),
              "failed");
    // Over the message channel: the callbacks never run. A good call sent after
    // it is handled after it, so once that one is back the bad one had its turn.
    EXPECT_EQ(page->eval(R"((async () => {
        window.bad = 'pending';
        const ok = __SHELL_INTERNALS__.registerCallback(() => { bad = 'resolved'; }, true);
        const err = __SHELL_INTERNALS__.registerCallback(() => { bad = 'rejected'; }, true);
        __CASEMENT_HOST__.postMessage(JSON.stringify({cmd: 'greet', callback: ok, error: err,
            payload: {name: 'x'}, options: {}, callToken: 'wrong-token-value'}));
        await __SHELL__.core.callCommand('greet', {name: 'y'});
        return bad;
    })())")
                  .value(),
              "pending");
    // Taken only after both attempts are over, since the hook that adds the lines needs the same
    // mutex.
    std::lock_guard lock(mutex);
    // One line for each transport. Each quotes the token that was presented and must not give away
    // the program's own.
    ASSERT_EQ(error_lines.size(), 2u);
    for (const auto& line : error_lines) {
        EXPECT_NE(line.find("wrong-token-value"), std::string::npos);
        EXPECT_EQ(line.find(token()), std::string::npos);
    }
}

// Collects every string a page can reach from the bridge's globals: property
// values and the source text of every function.
constexpr std::string_view crawl_script = R"((() => {
    const seen = new Set(), texts = [];
    const visit = (value, depth) => {
        if (value === null || depth > 4) return;
        if (typeof value === 'string') { texts.push(value); return; }
        if (typeof value !== 'object' && typeof value !== 'function') return;
        if (seen.has(value)) return;
        seen.add(value);
        if (typeof value === 'function') {
            texts.push(Function.prototype.toString.call(value));
            if (value.prototype) visit(value.prototype, depth + 1);
        }
        for (const key of Reflect.ownKeys(value)) {
            texts.push(String(key));
            const d = Object.getOwnPropertyDescriptor(value, key);
            if (!d) continue;
            for (const v of [d.value, d.get, d.set]) { try { visit(v, depth + 1); } catch (e) {} }
        }
    };
    for (const name of ['__SHELL__', '__SHELL_INTERNALS__', '__SHELL_PATTERN__', '__CASEMENT_HOST__', 'isShell'])
        visit(window[name], 0);
    visit(new __SHELL__.core.Channel(), 0);
    texts.push(document.documentElement.outerHTML);
    return texts.join('\n');
})())";

TEST_F(BridgeEngineTest, TokenIsInNoPageVisiblePropertyOrFunctionSource) {
    auto page = open_page();
    ASSERT_TRUE(page);
    // A real call first, so that the bridge has already used the token and anything it left behind
    // would be there for the crawl.
    ASSERT_EQ(page->eval("__SHELL__.core.callCommand('greet', {name: 'z'})").value(),
              "Hello, z! You've been greeted from C++!");
    auto texts = page->eval(std::string(crawl_script));
    ASSERT_TRUE(texts) << texts.error().message;
    // Guards against an empty result: a crawl that found nothing would pass the search below
    // without proving anything.
    EXPECT_GT(texts->get<std::string>().size(), 1000u) << "the crawl reached the bridge's functions";
    EXPECT_EQ(texts->get<std::string>().find(token()), std::string::npos);
}

// A page that hooks everything it can before calling: prototype getters,
// toJSON, iterator and instanceof hooks, fetch and JSON.stringify.
constexpr std::string_view hostile_script = R"((async () => {
    const loot = [];
    const realStringify = JSON.stringify;
    let busy = false;
    const grab = (thing) => {
        if (busy) return;
        busy = true;
        try { loot.push(realStringify(thing) || String(thing)); } catch (e) { try { loot.push(String(thing)); } catch (e2) {} }
        busy = false;
    };
    for (const key of ['mode', 'signal', 'credentials', 'cache', 'redirect', 'referrer', 'priority', 'window',
                       'keepalive', 'integrity', 'duplex', 'callToken', 'headers', 'options'])
        Object.defineProperty(Object.prototype, key, {
            get() { grab(this); return undefined; },
            set(v) { Object.defineProperty(this, key, { value: v, writable: true, enumerable: true, configurable: true }); },
            configurable: true });
    Object.defineProperty(Object.prototype, Symbol.iterator, { get() { grab(this); return undefined; }, configurable: true });
    Object.prototype.toJSON = function () { grab(this); return this; };
    Object.defineProperty(Map, Symbol.hasInstance, { value: (v) => { grab(v); return false; } });
    JSON.stringify = (...args) => { grab(args[0]); return realStringify(...args); };
    window.fetch = (...args) => { grab(args); return Promise.reject(new TypeError('hooked')); };
    const first = await __SHELL__.core.callCommand('greet', {name: 'h'});
    const second = await __SHELL__.core.callCommand('greet', {name: new Map([['k', 1]])}).catch((e) => e);
    return {first, second, loot: loot.join('\n')};
})())";

// The parameter picks the transport: false starts on the scheme, true fails the first POST to
// force the message channel.
class HostilePage : public BridgeEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HostilePage, HooksNeverSeeTheToken) {
    auto page = open_page();
    ASSERT_TRUE(page);
    if (GetParam()) ipc.fail_posts = 1;  // the message channel builds its own JSON: hook that path too
    auto result = page->eval(std::string(hostile_script));
    ASSERT_TRUE(result) << result.error().message;
    // The greet must succeed although the page's replacement for `window.fetch` rejects every call
    // and its `JSON.stringify` is hooked.
    EXPECT_EQ((*result)["first"], "Hello, h! You've been greeted from C++!");
    // The page makes `instanceof Map` answer false, yet the Map argument must still reach the
    // handler as an object, which the error calls a map.
    EXPECT_EQ((*result)["second"],
              "invalid args `name` for command `greet`: invalid type: map, expected a borrowed string");
    // `loot` joins everything the hooks were handed, so one search covers them all.
    EXPECT_EQ((*result)["loot"].get<std::string>().find(token()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Transports, HostilePage, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "message_channel" : "scheme"; });

}  // namespace
}  // namespace quorvanta::bridge

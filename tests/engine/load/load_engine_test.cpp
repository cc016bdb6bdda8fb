// The program's page bridge under load in real headless Chromium: many calls
// on both transports, large channel messages, and pages that go away while
// calls are still running on the worker pool.
#include "bridge/channel.hpp"
#include "bridge_fixture.hpp"
#include "engine_harness.hpp"
#include "processes.hpp"
#include "running_shell.hpp"

#include <casement/chromium/devtools.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace quorvanta::bridge {
namespace {

using casement::testing::Window;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::size_t mebibyte = 1024 * 1024;

// FNV-1a over the message's bytes (or a text's char codes); the page computes the same.
std::uint32_t fnv1a(auto&& units) {
    std::uint32_t hash = 2166136261u;
    for (auto unit : units) hash = (hash ^ static_cast<std::uint8_t>(unit)) * 16777619u;
    return hash;
}
constexpr std::string_view fnv1a_js = R"(
    window.fnv1a = (units) => {
        let hash = 2166136261;
        for (let i = 0; i < units.length; i++) {
            const unit = typeof units === 'string' ? units.charCodeAt(i) : units[i];
            hash = Math.imul(hash ^ unit, 16777619) >>> 0;
        }
        return hash;
    };)";

// Message k of a stream: bytes, or a JSON string of the same total size, that
// differ from every other message so a swap or a stale copy shows.
std::string blast_text(std::size_t k, std::size_t size) {
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text(size - 2, ' ');
    for (std::size_t j = 0; j < text.size(); ++j) text[j] = alphabet[(j * 7 + k * 13) % alphabet.size()];
    return text;
}
Bytes blast_bytes(std::size_t k, std::size_t size) {
    Bytes bytes(size);
    for (std::size_t j = 0; j < size; ++j) bytes[j] = static_cast<std::uint8_t>(j * 7 + k * 13 + j / 251);
    return bytes;
}

// Memory at one point of a run: our resident set, the engine's renderers'
// and the page's script heap, the last two after a full collection.
struct MemorySample {
    std::size_t native = 0;
    std::size_t renderers = 0;
    std::size_t page_heap = 0;
};

// Collects the page's garbage first, so that only what the page still holds counts.
void sample_memory(casement::WebView& page, std::function<void(MemorySample)> done) {
    const auto key = casement::make_test_key();
    auto shared = page.shared();
    casement::chromium::devtools_call(
        key, page, "HeapProfiler.collectGarbage", json::object(), [key, shared, done](casement::Result<json>) {
            casement::chromium::devtools_call(
                key, *shared, "Runtime.getHeapUsage", json::object(), [done](casement::Result<json> usage) {
                    // The engine is this process's only child.
                    const auto children = casement::testing::children_of(::getpid());
                    const pid_t engine = children.empty() ? -1 : children.back();
                    done({casement::testing::resident_bytes(::getpid()),
                          casement::testing::renderer_resident_bytes(engine),
                          usage ? usage->value("usedSize", std::size_t{0}) : 0});
                });
        });
}

// Commands of a service named "load".
//   slow {ms, channel?, size?}: answers from the worker pool after ms; with a
//       channel it first sends one message of size bytes on it.
//   blast {channel, kind, count, size}: sends count messages from the worker
//       pool, at most a few parked at a time, as a command with flow control would.
//   mark {label}: records the memory now (see sample_memory).
class LoadService : public Service {
public:
    std::string_view name() const override { return "load"; }
    void setup(const ServiceHost& host) override { workers_ = &host.workers; }

    bool handle(std::string_view command, CommandCall& call, const CallScopes&) override {
        const json& args = *call.json();
        if (command == "mark") {
            sample_memory(*call.webview, [this, label = args.at("label").get<std::string>(),
                                          respond = call.respond](MemorySample sample) {
                std::lock_guard lock(mutex);
                marks[label] = sample;
                respond.resolve(nullptr);
            });
            return true;
        }
        std::shared_ptr<Channel> channel;
        if (args.contains("channel")) {
            auto made = Channel::from_argument(args.at("channel"), call);
            if (!made) {
                call.respond.reject(made.error());
                return true;
            }
            channel = std::make_shared<Channel>(std::move(*made));
        }
        if (command == "slow") {
            ++slow_started;
            workers_->spawn([this, respond = call.respond, channel, ms = args.at("ms").get<int>(),
                            size = args.value("size", std::size_t{0})] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                if (channel) channel->send(blast_bytes(0, size));
                respond.resolve(json{{"late", true}});
                ++slow_answered;
            });
            return true;
        }
        if (command == "blast") {
            workers_->spawn([respond = call.respond, channel, pending = call.pending_data,
                            json_kind = args.at("kind") == "json", count = args.at("count").get<std::size_t>(),
                            size = args.at("size").get<std::size_t>()] {
                for (std::size_t k = 0; k < count; ++k) {
                    while (pending->size() >= 4) std::this_thread::sleep_for(1ms);
                    if (json_kind) channel->send("\"" + blast_text(k, size) + "\"");
                    else channel->send(blast_bytes(k, size));
                }
                respond.resolve(nullptr);
            });
            return true;
        }
        return false;
    }

    std::mutex mutex;
    std::map<std::string, MemorySample> marks;
    std::atomic<int> slow_started{0}, slow_answered{0};

private:
    casement::WorkerPool* workers_ = nullptr;
};

enum class Transport { scheme, message_channel };
std::string transport_name(Transport t) { return t == Transport::scheme ? "scheme" : "message_channel"; }
void PrintTo(Transport t, std::ostream* out) { *out << transport_name(t); }

class LoadEngineTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Calls still running on the workers finish before the program and this service go.
        if (!service) return;
        EXPECT_TRUE(settles([&] { return service->slow_answered == service->slow_started; }, 30s));
    }

    // Starts the program on its local start page with the load commands
    // admitted there; on the message channel the page's first POST fails,
    // after which it sends everything that way.
    Window* open_page(Transport transport) {
        quorvanta::testing::ShellSettings settings;
        auto load = std::make_unique<LoadService>();
        service = load.get();
        settings.services.push_back(std::move(load));
        settings.admitted = {"plugin:load|slow", "plugin:load|blast", "plugin:load|mark"};
        ipc.on_request = [this](const casement::SchemeRequest& request) { posts += request.method == "POST"; };
        settings.hooks.window_setup = [this](casement::WebViewSetup& setup) { quorvanta::testing::watch_ipc(setup, ipc); };
        settings.hooks.call_routed = [this](const CommandCall& call) { greets += call.command == "greet"; };
        shell = quorvanta::testing::RunningShell::start(std::move(settings));
        if (!shell) return nullptr;
        Window* window = &shell->window();
        auto helpers = window->eval(std::string(fnv1a_js));
        EXPECT_TRUE(helpers) << helpers.error().message;
        if (!helpers) return nullptr;
        if (transport == Transport::message_channel) {
            ipc.fail_posts = 1;
            if (!window->eval("__SHELL__.core.callCommand('greet', {name: 'switch'})")) return nullptr;
        }
        return window;
    }

    const std::shared_ptr<PendingData>& pending_data() const { return shell->bridge().pending_data(); }

    static bool settles(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    MemorySample mark(const std::string& label) {
        std::lock_guard lock(service->mutex);
        return service->marks.at(label);
    }

    std::atomic<int> greets{0}, posts{0};
    quorvanta::testing::IpcWatch ipc;
    // Declared after what its hooks reach, so the program goes first.
    std::unique_ptr<quorvanta::testing::RunningShell> shell;
    LoadService* service = nullptr;  // owned by the program
};

void expect_flat(const MemorySample& early, const MemorySample& late, const std::string& what) {
    auto mib = [](std::size_t bytes) { return double(bytes) / mebibyte; };
    fmt::print("[ memory   ] {}: native {:.1f} -> {:.1f} MiB, page heap {:.1f} -> {:.1f} MiB, "
               "renderers {:.1f} -> {:.1f} MiB\n",
               what, mib(early.native), mib(late.native), mib(early.page_heap), mib(late.page_heap),
               mib(early.renderers), mib(late.renderers));
    auto growth = [](std::size_t from, std::size_t to) { return std::int64_t(to) - std::int64_t(from); };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Generous: allocators keep what they got. Under a sanitizer the native
    // resident set grows by its quarantine of freed memory; LeakSanitizer
    // checks the native side there instead.
    EXPECT_LT(growth(early.native, late.native), std::int64_t(20 * mebibyte)) << what;
#endif
    EXPECT_GT(late.page_heap, 0u) << what;
    EXPECT_LT(growth(early.page_heap, late.page_heap), std::int64_t(20 * mebibyte)) << what;
    // The renderers' resident set also holds the engine's caches and freed
    // heap it has not returned yet; only a gross leak shows there.
    EXPECT_LT(growth(early.renderers, late.renderers), std::int64_t(150 * mebibyte)) << what;
}

// The soak run (label "soak", QUORVANTA_SOAK=1) sends the full volume and
// checks that memory stays flat; the everyday run sends enough to prove each
// call is answered once, in a fraction of the time.
bool soak_run() {
    const char* soak = std::getenv("QUORVANTA_SOAK");
    return soak && std::string_view(soak) == "1";
}

class GreetLoad : public LoadEngineTest, public ::testing::WithParamInterface<Transport> {};

// 16 calls in flight (10,000 in all in the soak run): every one answered
// once, with its own greeting.
TEST_P(GreetLoad, EveryCallIsAnsweredOnceWithItsOwnGreeting) {
    auto page = open_page(GetParam());
    ASSERT_TRUE(page);
    const int greets_before = greets;
    const int total = soak_run() ? 10000 : 600;
    auto result = page->eval(R"((async (total) => {
        const inFlight = 16;
        const stray = [];
        console.warn = (...args) => stray.push(String(args[0]));
        const answers = new Uint8Array(total);
        const wrong = [];
        let next = 0, done = 0;
        const start = performance.now();
        await Promise.all(Array.from({length: inFlight}, async () => {
            while (next < total) {
                const i = next++;
                const reply = await __SHELL__.core.callCommand('greet', {name: 'n' + i});
                answers[i]++;
                if (reply !== `Hello, n${i}! You've been greeted from C++!` && wrong.length < 5) wrong.push([i, reply]);
                if (++done === total / 10 || done === total * 0.55)
                    await __SHELL__.core.callCommand('plugin:load|mark', {label: done === total / 10 ? 'first' : 'middle'});
            }
        }));
        const ms = performance.now() - start;
        await __SHELL__.core.callCommand('plugin:load|mark', {label: 'last'});
        // Give a duplicate reply time to show up as a stray callback.
        await new Promise((r) => setTimeout(r, 200));
        return {ms, wrong, stray, unanswered: answers.filter((n) => n === 0).length,
                twice: answers.filter((n) => n > 1).length, callbacks: __SHELL_INTERNALS__.callbacks.size};
    })()" + std::to_string(total) + ")",
                             180s);
    ASSERT_TRUE(result) << result.error().message;
    const auto& r = *result;
    EXPECT_EQ(r["wrong"], json::array());
    EXPECT_EQ(r["unanswered"], 0);
    EXPECT_EQ(r["twice"], 0);
    EXPECT_EQ(r["stray"], json::array());
    EXPECT_EQ(r["callbacks"], 0) << "every call's callbacks are released";
    EXPECT_EQ(greets - greets_before, total) << "each call reached the native side once";
    if (GetParam() == Transport::message_channel) {
        EXPECT_EQ(posts, 1) << "only the failed POST used the scheme";
    }
    EXPECT_EQ(pending_data()->size(), 0u);
    fmt::print("[ figures  ] {}: {} greet calls in {:.0f} ms, {:.0f} calls/s\n", transport_name(GetParam()), total,
               r["ms"].get<double>(), total / (r["ms"].get<double>() / 1000));
    if (!soak_run()) return;
    expect_flat(mark("first"), mark("middle"), transport_name(GetParam()) + ", after 1,000 and 5,500 calls");
    expect_flat(mark("first"), mark("last"), transport_name(GetParam()) + ", after 1,000 and 10,000 calls");
}

INSTANTIATE_TEST_SUITE_P(Transports, GreetLoad, ::testing::Values(Transport::scheme, Transport::message_channel),
                         [](const auto& info) { return transport_name(info.param); });

class ChannelLoad : public LoadEngineTest, public ::testing::WithParamInterface<std::string> {};

// Messages of 1 MiB on one channel (100 in the soak run): in order, intact,
// nothing left parked.
TEST_P(ChannelLoad, MebibyteMessagesArriveInOrderAndIntact) {
    const std::string kind = GetParam();
    const std::size_t count = soak_run() ? 100 : 12, size = mebibyte;
    auto page = open_page(Transport::scheme);
    ASSERT_TRUE(page);
    auto result = page->eval(fmt::format(R"((async () => {{
        const got = [];
        let finished;
        const ended = new Promise((r) => finished = r);
        const channel = new __SHELL__.core.Channel((m) => {{
            got.push([typeof m === 'string' ? m.length : m.byteLength,
                      fnv1a(typeof m === 'string' ? m : new Uint8Array(m))]);
            if (got.length === 10) __SHELL__.core.callCommand('plugin:load|mark', {{label: 'first'}});
        }});
        const start = performance.now();
        await __SHELL__.core.callCommand('plugin:load|blast', {{channel, kind: '{}', count: {}, size: {}}});
        while (__SHELL_INTERNALS__.callbacks.has(channel.id)) await new Promise((r) => setTimeout(r, 10));
        const ms = performance.now() - start;
        await __SHELL__.core.callCommand('plugin:load|mark', {{label: 'last'}});
        return {{got, ms}};
    }})())",
                                         kind, count, size),
                             180s);
    ASSERT_TRUE(result) << result.error().message;
    json expected = json::array();
    for (std::size_t k = 0; k < count; ++k) {
        if (kind == "json") expected.push_back({size - 2, fnv1a(blast_text(k, size))});
        else expected.push_back({size, fnv1a(blast_bytes(k, size))});
    }
    const auto& got = (*result)["got"];
    ASSERT_EQ(got.size(), count);
    for (std::size_t k = 0; k < count; ++k) {
        EXPECT_EQ(got[k], expected[k]) << "message " << k;
    }
    EXPECT_TRUE(settles([&] { return pending_data()->size() == 0; }))
        << pending_data()->size() << " entries still parked";
    fmt::print("[ figures  ] {}: {} messages of 1 MiB in {:.0f} ms, {:.1f} MiB/s\n", kind, count,
               (*result)["ms"].get<double>(), count / ((*result)["ms"].get<double>() / 1000));
    if (soak_run()) expect_flat(mark("first"), mark("last"), kind + ", after 10 and 100 messages");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChannelLoad, ::testing::Values("bytes", "json"),
                         [](const auto& info) { return info.param; });

// How the page goes away while its calls are still running on the worker pool.
enum class Departure { reload, close };
struct DepartureCase {
    Departure departure;
    Transport transport;
};

void PrintTo(const DepartureCase& c, std::ostream* out) {
    *out << (c.departure == Departure::reload ? "reload, " : "close, ") << transport_name(c.transport);
}

class PageGoesAway : public LoadEngineTest, public ::testing::WithParamInterface<DepartureCase> {};

// Late replies, direct and parked on a channel, must neither reach the next
// page's callbacks nor stay in the pending-data table.
TEST_P(PageGoesAway, LateRepliesAreDroppedAndNothingStaysParked) {
    const auto& c = GetParam();
    auto page = open_page(c.transport);
    ASSERT_TRUE(page);
    // Half of the calls also send a 1 MiB message (parked) on a channel before answering.
    ASSERT_TRUE(page->eval(R"((() => {
        window.old = {replies: 0, messages: 0};
        for (let i = 0; i < 16; i++) {
            const args = {ms: 200};
            if (i % 2) {
                args.channel = new __SHELL__.core.Channel(() => old.messages++);
                args.size = 1048576;
            }
            __SHELL__.core.callCommand('plugin:load|slow', args).then(() => old.replies++);
        }
        return true;
    })())"));
    ASSERT_TRUE(settles([&] { return service->slow_started == 16; }));
    if (c.departure == Departure::close) {
        ASSERT_TRUE(page->close());
    } else {
        ASSERT_TRUE(page->devtools("Page.reload"));
        ASSERT_TRUE(page->wait_until("!window.old && !!window.__SHELL__ && document.readyState === 'complete'"));
        ASSERT_TRUE(page->eval(std::string(fnv1a_js)));
        ASSERT_TRUE(page->eval("window.stray = []; console.warn = (...a) => stray.push(String(a[0])); true"));
    }
    ASSERT_TRUE(settles([&] { return service->slow_answered == 16; }));
    if (c.departure == Departure::close) {
        // Closing the only window ends the program, calls in flight or not.
        EXPECT_EQ(shell->wait_for_exit(), 0);
        // What the gone page had parked is let go with the program, not kept.
        const auto pending = pending_data();
        service = nullptr;
        shell.reset();
        EXPECT_EQ(pending->size(), 0u);
        return;
    }
    // The parked messages of the gone page must not stay in the table.
    EXPECT_TRUE(settles([&] { return pending_data()->size() == 0; }))
        << pending_data()->size() << " entries still parked";

    // The reloaded page saw no late value reach any of its own callbacks, and works as before.
    auto after = page->eval(R"((async () => {
        const greeting = await __SHELL__.core.callCommand('greet', {name: 'after'});
        const got = [];
        const channel = new __SHELL__.core.Channel((m) => got.push(fnv1a(new Uint8Array(m))));
        const slow = await __SHELL__.core.callCommand('plugin:load|slow', {ms: 10, channel, size: 4096});
        while (__SHELL_INTERNALS__.callbacks.has(channel.id)) await new Promise((r) => setTimeout(r, 10));
        return {greeting, slow, got, old: typeof window.old,
                strayValues: stray.filter((w) => !w.includes("Couldn't find callback id")).length};
    })())");
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ((*after)["greeting"], "Hello, after! You've been greeted from C++!");
    EXPECT_EQ((*after)["slow"], (json{{"late", true}}));
    EXPECT_EQ((*after)["got"], json::array({fnv1a(blast_bytes(0, 4096))}));
    EXPECT_EQ((*after)["old"], "undefined");
    EXPECT_EQ((*after)["strayValues"], 0);
    EXPECT_TRUE(settles([&] { return pending_data()->size() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageGoesAway,
    ::testing::Values(DepartureCase{Departure::reload, Transport::scheme},
                      DepartureCase{Departure::reload, Transport::message_channel},
                      DepartureCase{Departure::close, Transport::scheme},
                      DepartureCase{Departure::close, Transport::message_channel}),
    [](const auto& info) {
        return std::string(info.param.departure == Departure::reload ? "reload_" : "close_") +
               transport_name(info.param.transport);
    });

}  // namespace
}  // namespace quorvanta::bridge

// The layer every backend shares, driven through a stand-in backend that
// records what reaches its hooks: the checks of create_window, calls held
// until the web view is ready, uniform failure once it is gone, and the
// one outcome of a private-scheme request.
#include "loop_link.hpp"

#include <casement/app.hpp>

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace casement {
namespace {

using namespace std::chrono_literals;

class StandInWebView final : public WebView {
public:
    StandInWebView(const WindowOptions& window, WebViewSetup setup, std::shared_ptr<LoopLink> loop)
        : WebView(window, std::move(setup), std::move(loop)) {}

    // Main thread, as a backend reports them.
    void report_ready() { mark_ready(); }
    // The top frame now shows `document` (none: between documents).
    void report_top_document(std::optional<MessageSender> document) {
        top = std::move(document);
        top_document_may_have_changed();
    }
    void report_request(SchemeRequest request, std::function<void(SchemeOutcome)> deliver) {
        const auto route = route_request(request.url, false);
        serve_scheme_request(*route.handler, std::move(request), std::move(deliver));
    }

    // What reached the hooks, and on which thread. Main thread only.
    std::vector<std::string> calls;
    // Filled in step with calls by record(), so threads[i] is the thread on which calls[i]
    // arrived.
    std::vector<std::thread::id> threads;

protected:
    void evaluate_impl(std::string script, std::function<void(Result<std::string>)> done) override {
        record("evaluate " + script);
        if (done) done(std::string("1"));
    }
    bool holds_document_impl(const MessageSender&) const override { return true; }
    std::optional<MessageSender> top_document_impl() const override { return top; }
    void evaluate_in_impl(const MessageSender& sender, std::string script,
                           std::function<void(Result<std::string>)> done) override {
        record("evaluate_for " + sender.origin + " " + script);
        // As an engine reports a script that does not compile.
        if (done && script.find("(((") != std::string::npos) return done(fail("SyntaxError: Unexpected end of input", ErrorKind::script_failed));
        if (done) done(std::string("2"));
    }
    void navigate_impl(std::string url) override { record("navigate " + url); }

private:
    std::optional<MessageSender> top;
    void record(std::string call) {
        calls.push_back(std::move(call));
        threads.push_back(std::this_thread::get_id());
    }
};

// Ends only when a test quits its loop.
AppOptions stand_in_options() {
    AppOptions options;
    options.quit_when_last_window_closes = false;
    return options;
}

class StandInApp final : public App {
public:
    StandInApp() : App(stand_in_options()) {}
    std::vector<std::shared_ptr<StandInWebView>> views;
    void report_closed(StandInWebView& view) { window_closed(view); }
    void report_shutting_down() { refuse_new_windows(); }

protected:
    void show_windows_impl() override {}
    void quit_impl(int status) override { loop().quit(status); }
    Result<std::shared_ptr<WebView>> create_window_impl(const WindowOptions& window, WebViewSetup setup) override {
        auto view = std::make_shared<StandInWebView>(window, std::move(setup), loop_link());
        views.push_back(view);
        return std::shared_ptr<WebView>(view);
    }
};

WindowOptions window_labelled(std::string label) {
    WindowOptions window;
    window.label = std::move(label);
    return window;
}

WebViewSetup setup_labelled(std::string label) {
    WebViewSetup setup;
    setup.label = std::move(label);
    setup.start_url = "http://example.test/";
    return setup;
}

// Runs the application's loop on a thread of its own while the test body stays on another. Tests
// thus call the layer from a foreign thread by default and go through on_loop() for whatever
// belongs to the main thread.
class SharedLayer : public ::testing::Test {
protected:
    void SetUp() override {
        std::promise<void> started;
        thread_ = std::thread([&] {
            app.run([&](App&) -> Result<void> {
                // Written before the promise is set, and SetUp waits for that promise, so the test
                // thread can read loop_thread without a lock.
                loop_thread = std::this_thread::get_id();
                started.set_value();
                return {};
            });
        });
        started.get_future().wait();
    }
    void TearDown() override {
        // Quitting must come before the join: run() keeps the thread busy until the loop ends, so
        // joining first would wait forever.
        app.loop().quit();
        thread_.join();
    }

    // Runs fn on the loop thread after everything posted before it, and returns its result.
    template <class F>
    auto on_loop(F fn) {
        // The packaged task carries fn's result, or an exception it throws, back to the caller.
        // Call this from outside the loop thread: it blocks until the task has run, so a call from
        // the loop would wait for itself.
        std::packaged_task<decltype(fn())()> task(std::move(fn));
        auto result = task.get_future();
        app.loop().post([&task] { task(); });
        return result.get();
    }

    // Runs fn on the loop, then returns the view's calls as seen by a task
    // that the loop posts right after fn: behind every task fn posted, which
    // a task posted from this thread need not be.
    template <class F>
    std::vector<std::string> calls_after(StandInWebView& view, F fn) {
        // If fn posts tasks A and B, the queue becomes A, B, snapshot, and the copy shows what
        // both did. It is taken on the loop, where the hooks write, so the vector is not read
        // while it grows. Waiting on the future also keeps the captured locals alive until then.
        std::promise<std::vector<std::string>> seen;
        on_loop([&] {
            fn();
            app.loop().post([&] { seen.set_value(view.calls); });
            return 0;
        });
        return seen.get_future().get();
    }

    StandInWebView& open(const std::string& label = "main") {
        // Checked with EXPECT rather than ASSERT, since the ASSERT macros return without a value
        // and cannot be used in a function that returns a reference.
        auto created = on_loop([&] { return app.create_window(window_labelled(label), setup_labelled(label)); });
        EXPECT_TRUE(created) << created.error().message;
        return *on_loop([&] { return app.views.back(); });
    }

    StandInApp app;
    std::thread::id loop_thread;

private:
    std::thread thread_;
};

// The promise is shared because a std::function must be copyable and a promise is not. It takes
// one value, so a callback invoked twice would throw std::future_error instead of passing
// unnoticed.
std::function<void(Result<std::string>)> keep_in(std::shared_ptr<std::promise<Result<std::string>>> result) {
    return [result](Result<std::string> value) { result->set_value(std::move(value)); };
}

TEST_F(SharedLayer, CallsBeforeReadyAreHeldAndRunInOrderOnTheLoop) {
    auto& view = open();
    auto with_result = std::make_shared<std::promise<Result<std::string>>>();
    // The first two calls come from a thread that is neither the loop nor the test's. It is joined
    // before the next call, which fixes the order of all four.
    std::thread([&] {
        view.evaluate("a");
        view.navigate("http://example.test/next");
    }).join();
    view.evaluate_with_result("b", keep_in(with_result));
    view.evaluate_for({"http://example.test", "doc-1"}, "c");

    // The round trip queues behind anything the calls posted, so an empty list means they are held
    // and not merely still on their way.
    EXPECT_TRUE(on_loop([&] { return view.calls; }).empty()) << "nothing runs before the backend is ready";
    on_loop([&] {
        view.report_ready();
        return 0;
    });
    // The fire-and-forget one goes once the loop has seen what waits with it.
    auto calls = on_loop([&] { return view.calls; });
    // Plain evaluate passes its script on unchanged, while evaluate_for without a callback wraps
    // it in try and catch. The newline before the closing brace keeps a script that ends in a //
    // comment from swallowing that brace.
    EXPECT_EQ(calls, (std::vector<std::string>{"evaluate a", "navigate http://example.test/next", "evaluate b",
                                               "evaluate_for http://example.test try{c\n}catch{}"}));
    EXPECT_EQ(with_result->get_future().get(), "1");

    view.evaluate("d");
    calls = on_loop([&] { return view.calls; });
    EXPECT_EQ(calls.back(), "evaluate d") << "after ready, calls go straight through";
    // Covers the two calls made on the extra thread as well: wherever a call is made, its hook
    // must run on the loop.
    for (auto thread : on_loop([&] { return view.threads; })) EXPECT_EQ(thread, loop_thread);
}

// Made in one task of the loop, as a burst of replies is; each call here
// posts its own task, so they all wait in the loop together.
TEST_F(SharedLayer, FireAndForgetScriptsForOneDocumentGoAsOneEvaluationInOrder) {
    auto& view = open();
    on_loop([&] {
        view.report_ready();
        return 0;
    });
    const MessageSender first{"http://example.test", "doc-1"}, other{"http://other.test", "doc-2"};
    auto with_result = std::make_shared<std::promise<Result<std::string>>>();
    // Seven calls become five. a and b share a sender and are joined; c has another sender and
    // starts anew; d wants a result, so it goes alone and unwrapped; e and f are joined again; g
    // is a plain evaluate. No call overtakes an earlier one, even where joining d's neighbours
    // would save an evaluation. The closing void 0 makes a joined script evaluate to undefined.
    EXPECT_EQ(calls_after(view,
                          [&] {
                              view.evaluate_for(first, "a");
                              view.evaluate_for(first, "b");
                              view.evaluate_for(other, "c");
                              view.evaluate_for(first, "d", keep_in(with_result));
                              view.evaluate_for(first, "e");
                              view.evaluate_for(first, "f");
                              view.evaluate("g");
                          }),
              (std::vector<std::string>{"evaluate_for http://example.test try{a\n}catch{}try{b\n}catch{};void 0",
                                        "evaluate_for http://other.test try{c\n}catch{}", "evaluate_for http://example.test d",
                                        "evaluate_for http://example.test try{e\n}catch{}try{f\n}catch{};void 0",
                                        "evaluate g"}));
    EXPECT_EQ(with_result->get_future().get(), "2");
}

TEST_F(SharedLayer, ABatchThatDoesNotCompileIsSentAgainOneByOne) {
    auto& view = open();
    on_loop([&] {
        view.report_ready();
        return 0;
    });
    const MessageSender sender{"http://example.test", "doc-1"};
    // One syntax error keeps the whole joined script from running, so sending the parts again
    // cannot run a or b twice. That gives four calls: the joined one, then each script alone in
    // its first order, the broken one included.
    EXPECT_EQ(calls_after(view, [&] {
                  for (const char* script : {"a", "(((", "b"}) view.evaluate_for(sender, script);
              }),
              (std::vector<std::string>{
                  "evaluate_for http://example.test try{a\n}catch{}try{(((\n}catch{}try{b\n}catch{};void 0",
                  "evaluate_for http://example.test try{a\n}catch{}",
                  "evaluate_for http://example.test try{(((\n}catch{}", "evaluate_for http://example.test try{b\n}catch{}"}));

    // A batch for a view that closes before the loop sends it is dropped.
    EXPECT_EQ(calls_after(view,
                          [&] {
                              // Closing happens in the same task as the two calls, while they
                              // still wait to be sent. The expected size is the four calls from
                              // above, so neither of these reached the hook.
                              view.evaluate_for(sender, "late");
                              view.evaluate_for(sender, "later");
                              app.report_closed(view);
                          })
                  .size(),
              4u);
}

// A stream that always has another call waiting still goes out as it goes.
TEST_F(SharedLayer, ABatchIsSentOnceItHolds64Scripts) {
    auto& view = open();
    on_loop([&] {
        view.report_ready();
        return 0;
    });
    const MessageSender sender{"http://example.test", "doc-1"};
    auto calls = calls_after(view, [&] {
        // All 100 calls are made in one task, so without a limit they would go as one evaluation.
        // The limit splits them into 64 and the remaining 36.
        for (int i = 0; i < 100; ++i) view.evaluate_for(sender, "s");
    });
    // Must stop the test on failure, because the checks below index calls[0] and calls[1].
    ASSERT_EQ(calls.size(), 2u);
    auto blocks = [](const std::string& call) {
        std::size_t n = 0;
        // Counts the wrapped scripts by their opening text, resuming one character past each match
        // so that none is counted twice.
        for (auto at = call.find("try{s"); at != std::string::npos; at = call.find("try{s", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(blocks(calls[0]), 64u);
    EXPECT_EQ(blocks(calls[1]), 36u);
}

TEST_F(SharedLayer, CallsHeldOrMadeOnceGoneFailUniformly) {
    auto& view = open();
    auto held = std::make_shared<std::promise<Result<std::string>>>();
    // The view never reports ready in this test, so this call and the navigation after it are
    // still held when the window closes.
    view.evaluate_with_result("held", keep_in(held));
    view.navigate("http://example.test/held");
    on_loop([&] {
        app.report_closed(view);
        return 0;
    });
    EXPECT_FALSE(view.alive());

    auto after_result = std::make_shared<std::promise<Result<std::string>>>();
    auto after_for = std::make_shared<std::promise<Result<std::string>>>();
    view.evaluate_with_result("late", keep_in(after_result));
    view.evaluate_for({"http://example.test", "doc-1"}, "late", keep_in(after_for));
    view.evaluate("late");
    view.navigate("http://example.test/late");
    // One call held before the close and two made after it must all fail with the same message.
    // Each get() also waits, so a callback that was silently discarded would hang here instead of
    // passing.
    for (auto* result : {held.get(), after_result.get(), after_for.get()}) {
        auto value = result->get_future().get();
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().message, "the web view is gone");
    }
    EXPECT_TRUE(on_loop([&] { return view.calls; }).empty());
}

// The handler answers as the request's path says; `deliver` is the backend's side.
SchemeHandler answering_handler() {
    return [](WebView&, SchemeRequest request, SchemeResponder responder) {
        const auto path = request.url.substr(request.url.rfind('/'));
        if (path == "/ok") return responder.respond({201, {{"X-Seen", request.method}}, {'o', 'k'}});
        if (path == "/later") {
            std::thread([responder = std::move(responder)]() mutable {
                responder.respond({200, {}, {'l'}});
            }).detach();
            return;
        }
        if (path == "/drop") return responder.drop();
        if (path == "/twice") {
            responder.respond({200, {}, {}});
            return responder.respond({404, {}, {}});
        }
        if (path == "/no-http-status") return responder.respond({0, {}, {}});
        if (path == "/throws") throw std::runtime_error("handler failed");
        // "/silent": the responder goes out of scope unanswered.
    };
}

struct SchemeCase {
    // Also becomes the last part of the test's name, so it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    const char* path;
    // Size of the request's body, whereas status and content_type describe the outcome. An empty
    // content_type means that the response carries no such header.
    std::size_t body_size;
    std::optional<int> status;  // absent: dropped
    std::string content_type;
};

class SchemeOutcomes : public SharedLayer, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(SchemeOutcomes, ReachTheBackendOnceOnTheLoop) {
    const auto& c = GetParam();
    // The explicit reference return type matters: without it the lambda would try to return the
    // view by value.
    auto& view = [&]() -> StandInWebView& {
        auto setup = setup_labelled("main");
        setup.schemes["app"] = answering_handler();
        auto created = on_loop([&] { return app.create_window(window_labelled("main"), std::move(setup)); });
        EXPECT_TRUE(created);
        return *on_loop([&] { return app.views.back(); });
    }();
    struct Delivery {
        SchemeOutcome outcome;
        std::thread::id thread;
    };
    // Shared with the callback, because a delivery may come after the task that made the request
    // has ended, as it does for /later.
    auto deliveries = std::make_shared<std::vector<Delivery>>();
    auto first = std::make_shared<std::promise<void>>();
    on_loop([&] {
        SchemeRequest request{"POST", std::string("http://app.localhost") + c.path, {}, Bytes(c.body_size, 'x')};
        view.report_request(std::move(request), [deliveries, first](SchemeOutcome outcome) {
            deliveries->push_back({std::move(outcome), std::this_thread::get_id()});
            // Signals on the first delivery alone. A second one is then counted in the vector and
            // fails the size check below, instead of throwing from an already satisfied promise.
            if (deliveries->size() == 1) first->set_value();
        });
        return 0;
    });
    // Waits for a delivery before looking, since the answer to /later starts on another thread and
    // a round trip through the loop alone could come too early.
    first->get_future().get();
    auto seen = on_loop([&] { return *deliveries; });  // after anything else already posted
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].thread, loop_thread);
    const auto* response = std::get_if<SchemeResponse>(&seen[0].outcome);
    ASSERT_EQ(response != nullptr, c.status.has_value()) << "dropped or answered";
    if (!response) return;
    EXPECT_EQ(response->status, *c.status);
    EXPECT_EQ(response->headers.get("Content-Type").value_or(""), c.content_type);
}

// The oversized case uses /ok, which would answer 201, so its 413 has to come from the size check
// and not from the handler. Its body is one byte over max_page_payload_bytes, the smallest size
// that must be refused.
INSTANTIATE_TEST_SUITE_P(
    Table, SchemeOutcomes,
    ::testing::Values(SchemeCase{"Answered", "/ok", 3, 201, ""},
                      SchemeCase{"AnsweredLaterFromAnotherThread", "/later", 0, 200, ""},
                      SchemeCase{"DroppedOnPurpose", "/drop", 0, std::nullopt, ""},
                      SchemeCase{"FirstAnswerWins", "/twice", 0, 200, ""},
                      SchemeCase{"StatusHttpCannotCarryIs500", "/no-http-status", 0, 500, "text/plain"},
                      SchemeCase{"ThrowingHandlerIs500", "/throws", 0, 500, "text/plain"},
                      SchemeCase{"UnansweredIs500", "/silent", 0, 500, "text/plain"},
                      SchemeCase{"BodyLargerThanAPageMaySendIs413", "/ok", max_page_payload_bytes + 1, 413,
                                 "text/plain"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SharedLayer, AnswerForAWebViewThatIsGoneIsNotDelivered) {
    auto responder = std::make_shared<SchemeResponder>();
    auto setup = setup_labelled("main");
    setup.schemes["app"] = [responder](WebView&, SchemeRequest, SchemeResponder r) { *responder = std::move(r); };
    ASSERT_TRUE(on_loop([&] { return app.create_window(window_labelled("main"), std::move(setup)); }));
    auto& view = *on_loop([&] { return app.views.back(); });
    auto delivered = std::make_shared<int>(0);
    on_loop([&] {
        view.report_request({"GET", "http://app.localhost/", {}, {}}, [delivered](SchemeOutcome) { ++*delivered; });
        app.report_closed(view);
        return 0;
    });
    std::thread([responder] { responder->respond({200, {}, {}}); }).join();
    EXPECT_EQ(on_loop([&] { return *delivered; }), 0);
}

TEST_F(SharedLayer, CreateWindowChecksLabelsAndState) {
    auto create = [&](std::string window_label, std::string view_label) -> std::string {
        auto created = on_loop([&] {
            return app.create_window(window_labelled(window_label), setup_labelled(view_label));
        });
        return created ? "ok" : created.error().message;
    };
    EXPECT_EQ(create("main", "main"), "ok");
    EXPECT_EQ(create("a-b/c:d_1", "a-b/c:d_1"), "ok");
    // The last two cases depend on the main window created above and still open. Each row has one
    // bad label beside an acceptable one, so the message shows which of the two was refused.
    const struct {
        std::string window, view, result;
    } cases[] = {
        {"", "x", "a window needs a label"},
        {"x", "", "a web view needs a label"},
        {"two words", "x", "the label `two words` of a window may only hold letters, digits and - / : _"},
        {"x", "caf\xc3\xa9", "the label `caf\xc3\xa9` of a web view may only hold letters, digits and - / : _"},
        {"main", "other", "a window labelled `main` already exists"},
        {"other", "main", "a web view labelled `main` already exists"},
    };
    for (const auto& c : cases) EXPECT_EQ(create(c.window, c.view), c.result) << c.window << " / " << c.view;

    // The first view created, which is the one labelled main; the refused cases added none to the
    // list.
    auto& main_view = *on_loop([&] { return app.views.front(); });
    on_loop([&] {
        app.report_closed(main_view);
        return 0;
    });
    EXPECT_EQ(create("main", "main"), "ok") << "a closed window's labels are free again";

    // Called directly from the test thread with labels that are valid and unused, leaving the
    // thread as the one thing to object to.
    auto elsewhere = app.create_window(window_labelled("other"), setup_labelled("other"));
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().message, "windows are created on the main thread");

    // Kept for the end, because creating a window is expected to fail from here on.
    on_loop([&] {
        app.report_shutting_down();
        return 0;
    });
    EXPECT_EQ(create("late", "late"), "the application is shutting down");
}

// Does without the fixture, whose SetUp waits until the application is running; here the task must
// already be queued when run() starts.
TEST(SharedLayerBeforeRun, CreateWindowWaitsForTheApplicationToRun) {
    StandInApp app;
    std::string result;
    // Posted before run(), so it runs on the loop ahead of the start-up.
    app.loop().post([&] {
        auto created = app.create_window(window_labelled("main"), setup_labelled("main"));
        result = created ? "ok" : created.error().message;
        app.loop().quit();
    });
    // Runs the loop on this thread and returns after the posted task quits it, so result can be
    // read afterwards without a lock.
    app.run([](App&) -> Result<void> { return {}; });
    EXPECT_EQ(result, "windows are created once the application is running");
}

// The first document of a view may be made before the backend reports the
// view ready; its end is heard all the same, once and with its own id.
TEST_F(SharedLayer, TheEndOfEachTopDocumentIsHeardTheFirstMadeBeforeReadyIncluded) {
    // The app outlives the test's body and reports its views' documents gone at its end too.
    auto gone = std::make_shared<std::vector<std::string>>();
    on_loop([&] {
        app.on_document_gone([gone](WebView&, const MessageSender& document) { gone->push_back(document.document); });
        return 0;
    });
    auto& view = open();
    const MessageSender first{"http://example.test", "doc-1"}, second{"http://example.test", "doc-2"},
        third{"http://example.test", "doc-3"};
    on_loop([&] {
        view.report_top_document(first);
        view.report_ready();
        view.report_top_document(std::nullopt);
        view.report_top_document(second);
        view.report_top_document(second);
        view.report_top_document(third);
        return 0;
    });
    EXPECT_EQ(on_loop([&] { return *gone; }), (std::vector<std::string>{"doc-1", "doc-2"}));
}

}  // namespace
}  // namespace casement

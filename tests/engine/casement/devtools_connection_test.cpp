// The DevTools pipe framing and the call/reply bookkeeping, without an engine.
#include "chromium/cdp/events.hpp"
#include "chromium/devtools_connection.hpp"
#include "chromium/pipe_framing.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace casement::chromium {
namespace {

// Each case feeds its reads in order to one framer. In JoinedAndSplit the first read completes {}
// and leaves the four bytes {"c" waiting; the second completes {"c":3} and leaves a single {, so
// left_over is 1.
struct FramingCase {
    std::string name;
    std::vector<std::string> reads;
    std::vector<std::string> messages;
    std::size_t left_over;
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, ReassemblesMessages) {
    // The same framer must see all the reads, because the unfinished part of a message is kept in
    // it between calls to feed.
    MessageFramer framer;
    std::vector<std::string> got;
    for (const auto& read : GetParam().reads)
        for (auto& message : framer.feed(read)) got.push_back(std::move(message));
    EXPECT_EQ(got, GetParam().messages);
    EXPECT_EQ(framer.pending_size(), GetParam().left_over);
}

using namespace std::string_literals;
// The s suffix matters wherever a read contains a NUL: a plain literal turned into a std::string
// would stop at the first one and lose the separator. SeparatorAlone shows that a separator with
// nothing before it still yields a message, an empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    ::testing::Values(FramingCase{"One", {"{\"a\":1}\0"s}, {"{\"a\":1}"}, 0},
                      FramingCase{"SplitAcrossReads", {"{\"a\"", ":1", "}\0"s}, {"{\"a\":1}"}, 0},
                      FramingCase{"JoinedInOneRead", {"{}\0[]\0{\"b\":2}\0"s}, {"{}", "[]", "{\"b\":2}"}, 0},
                      FramingCase{"JoinedAndSplit", {"{}\0{\"c\""s, ":3}\0{"s}, {"{}", "{\"c\":3}"}, 1},
                      FramingCase{"SeparatorAlone", {"{}", "\0"s, "\0"s}, {"{}", ""}, 0},
                      FramingCase{"NothingComplete", {"abc", "def"}, {}, 6}),
    [](const auto& info) { return info.param.name; });

// Without the s suffix the expected text would end before the NUL, and a frame lacking its
// separator would pass.
TEST(Framing, FrameEndsWithOneNul) { EXPECT_EQ(MessageFramer::frame("{}"), "{}\0"s); }

// A message over the limit is never held whole, however it is split; only its
// ends are kept, and the messages around it come through untouched.
TEST(Framing, OversizedMessagesKeepOnlyTheirEnds) {
    // 14 bytes before the filler, 204800 of filler and 6 after it make 204820, far over the limit
    // of 1024 set below.
    const std::string big = "{\"method\":\"X\"," + std::string(200 * 1024, 'a') + "\"end\"}";
    // With 1000 no single read exceeds the limit, so it has to apply to what has accumulated. With
    // 65536 one message spans several reads that are each over the limit. The last size exceeds
    // the 204827 bytes of the stream, so everything arrives in one read.
    for (std::size_t chunk : {std::size_t{1000}, std::size_t{65536}, big.size() + 10}) {
        MessageFramer framer(1024);
        const std::string stream = "{}\0"s + big + "\0[]\0"s;
        std::vector<std::string> got;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            for (auto& m : framer.feed(std::string_view(stream).substr(at, chunk))) got.push_back(std::move(m));
        }
        EXPECT_EQ(got, (std::vector<std::string>{"{}", "[]"})) << chunk;
        // Oversized messages are left out of what feed returns and are collected separately.
        // Taking them empties the list, which the last check in the loop confirms.
        auto oversized = framer.take_oversized();
        ASSERT_EQ(oversized.size(), 1u) << chunk;
        // The recorded size is that of the whole message, not of the parts kept. Head and tail
        // must come out the same for every chunk size, so the tail has to be followed across
        // reads.
        EXPECT_EQ(oversized[0].size, big.size());
        EXPECT_EQ(oversized[0].head, big.substr(0, MessageFramer::head_kept));
        EXPECT_EQ(oversized[0].tail, big.substr(big.size() - MessageFramer::tail_kept));
        EXPECT_TRUE(framer.take_oversized().empty());
    }
}

class Connection : public ::testing::Test {
protected:
    // Declared before the connection, so that it outlives it: the sender lambda writes here
    // through this.
    std::vector<Json> sent;
    DevToolsConnection cdp{[this](std::string message) { sent.push_back(Json::parse(message)); }};
};

TEST_F(Connection, NumbersCallsAndRoutesRepliesByIdAndSession) {
    std::vector<std::string> log;
    cdp.call("A.first", {{"x", 1}}, {}, [&](Result<Json> r) { log.push_back("first " + r->dump()); });
    cdp.call("B.second", Json::object(), "S1", [&](Result<Json> r) { log.push_back("second " + r.error().message); });
    ASSERT_EQ(sent.size(), 2u);
    // Comparing the whole object also proves that a call with an empty session carries no
    // sessionId key at all.
    EXPECT_EQ(sent[0], (Json{{"id", 1}, {"method", "A.first"}, {"params", {{"x", 1}}}}));
    EXPECT_EQ(sent[1]["sessionId"], "S1");
    EXPECT_EQ(sent[1]["id"], 2);

    // Replies in any order; each handler once.
    cdp.receive(R"({"id":2,"error":{"code":-32000,"message":"no such thing"},"sessionId":"S1"})");
    cdp.receive(R"({"id":1,"result":{"ok":true}})");
    // The first reply with id 1 used up the pending entry, so this one finds no handler and the
    // log stays at two lines.
    cdp.receive(R"({"id":1,"result":{"ok":"again"}})");
    EXPECT_EQ(log, (std::vector<std::string>{"second no such thing", "first {\"ok\":true}"}));
    EXPECT_EQ(cdp.pending_calls(), 0u);
}

TEST_F(Connection, IgnoresUnknownIdsAndGarbage) {
    int replies = 0;
    cdp.call("A.a", Json::object(), {}, [&](Result<Json>) { ++replies; });
    // The string "1" is the subtle one: call number 1 is pending, but an id of the wrong JSON type
    // must not be matched to it.
    for (const char* text : {R"({"id":99,"result":{}})", "not json", "[1,2]", R"({"id":"1","result":{}})", ""})
        cdp.receive(text);
    EXPECT_EQ(replies, 0);
    EXPECT_EQ(cdp.pending_calls(), 1u);
}

TEST_F(Connection, DeliversEventsWithTheirSession) {
    std::vector<DevToolsEvent> events;
    cdp.set_event_handler([&](const DevToolsEvent& e) { events.push_back(e); });
    cdp.receive(R"({"method":"Target.targetDestroyed","params":{"targetId":"T"}})");
    cdp.receive(R"({"method":"Runtime.bindingCalled","params":{"payload":"p"},"sessionId":"S"})");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].method, "Target.targetDestroyed");
    // A message without a sessionId is still delivered, with an empty session.
    EXPECT_EQ(events[0].session_id, "");
    EXPECT_EQ(events[1].params["payload"], "p");
    EXPECT_EQ(events[1].session_id, "S");
}

// Pages can make the engine send lone surrogates (ED A0 80) and other bytes
// that are not UTF-8; such a message must still reach its handler.
TEST_F(Connection, MessagesWithInvalidUtf8AreReadRepaired) {
    std::vector<DevToolsEvent> events;
    std::vector<Json> replies;
    cdp.set_event_handler([&](const DevToolsEvent& e) { events.push_back(e); });
    // A failed reply is stored as null, so the check on its value below would fail instead of
    // dereferencing an error.
    cdp.call("A.a", Json::object(), {}, [&](Result<Json> r) { replies.push_back(r ? *r : Json()); });
    cdp.receive("{\"method\":\"Fetch.requestPaused\",\"params\":{\"requestId\":\"r1\",\"request\":"
                "{\"postData\":\"a\xED\xA0\x80z\"}},\"sessionId\":\"S\"}");
    cdp.receive("{\"id\":1,\"result\":{\"value\":\"\xFF\xC0ok\"}}");
    // As the engine writes text with lone surrogates; pairs and escaped backslashes stay.
    cdp.receive(R"({"method":"Runtime.bindingCalled","params":{"payload":"\ud800-\udc00-\ud83d\ude00-\\ud800"}})");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].params["requestId"], "r1");
    EXPECT_EQ(events[1].params["payload"], "\xEF\xBF\xBD-\xEF\xBF\xBD-\xF0\x9F\x98\x80-\\ud800");
    // Raw bytes are replaced one at a time: ED A0 80 gives three U+FFFD, not one.
    EXPECT_EQ(events[0].params["/request/postData"_json_pointer], "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["value"], "\xEF\xBF\xBD\xEF\xBF\xBDok");
}

TEST_F(Connection, OversizedMessagesStillEndWhatTheyBelongTo) {
    std::vector<std::string> replies;
    std::vector<cdp::SessionEvent> events;
    cdp::deliver_events(cdp, [&](const cdp::SessionEvent& e) { events.push_back(e); });
    cdp.call("A.a", Json::object(), {}, [&](Result<Json> r) { replies.push_back(r ? "ok" : r.error().message); });
    // The three values are the kept head, the kept tail and the full size. Neither end is valid
    // JSON by itself, and the size is merely claimed, so no gigabyte is built.
    cdp.receive_oversized({R"({"id":1,"result":{"value":"aaaa)", "aaaa\"}}", 1u << 30});
    // The request id is found in the head and the session in the tail, so both ends are needed to
    // name the paused request.
    cdp.receive_oversized({R"({"method":"Fetch.requestPaused","params":{"requestId":"interception-7","request":{"url":"http://ipc.localhost/x","postDataEntries":[{"bytes":"QUFB)",
                           R"(QUFB"}]}},"sessionId":"S9"})", 1u << 30});
    // Neither a reply nor a paused request: dropped.
    cdp.receive_oversized({R"({"method":"Runtime.bindingCalled","params":{"payload":"xx)", R"(xx"},"sessionId":"S9"})", 1u << 30});
    // The handler is called with an error, so the caller does not wait for a reply that cannot be
    // read.
    EXPECT_EQ(replies, std::vector<std::string>{"the engine's reply was too large to read"});
    ASSERT_EQ(events.size(), 1u);
    // Its own kind of event, not a paused request with fields made up.
    const auto* oversized = std::get_if<cdp::fetch::OversizedRequestPaused>(&events[0].event);
    ASSERT_NE(oversized, nullptr);
    EXPECT_EQ(oversized->request_id, "interception-7");
    EXPECT_EQ(events[0].session, "S9");
}

// The four failures are A.a and A.b, pending at the close, A.c, made from inside a failing
// handler, and A.d, made afterwards.
TEST_F(Connection, ClosingFailsEveryPendingCallAndLaterOnes) {
    std::vector<std::string> failures;
    auto record = [&](Result<Json> r) { failures.push_back(r ? "ok" : r.error().message); };
    cdp.call("A.a", Json::object(), {}, record);
    // A handler that calls again while the connection closes must not hang or recurse forever.
    cdp.call("A.b", Json::object(), {}, [&](Result<Json> r) {
        record(std::move(r));
        cdp.call("A.c", Json::object(), {}, record);
    });
    cdp.close("engine gone");
    cdp.call("A.d", Json::object(), {}, record);
    EXPECT_EQ(failures, (std::vector<std::string>(4, "engine gone")));
    EXPECT_EQ(cdp.pending_calls(), 0u);
    EXPECT_EQ(sent.size(), 2u);  // nothing is written after the close
    // A late reply to a call already failed by the close must not run its handler a second time.
    cdp.receive(R"({"id":1,"result":{}})");
    EXPECT_EQ(failures.size(), 4u);
}

}  // namespace
}  // namespace casement::chromium

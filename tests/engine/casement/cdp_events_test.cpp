// The DevTools events the backend listens to, read from their JSON into
// their types: what a well-formed event gives, what a missing or ill-typed
// field does to it, and the oversized paused request.
#include "chromium/cdp/events.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace casement::chromium::cdp {
namespace {

using namespace std::string_literals;

// One row of the table below. The method and params go to parse_event, and the result is compared
// whole with expected. The name becomes part of the gtest name through the lambda that closes the
// suite, so it has to be unique within the suite and made of letters, digits and underscores.
struct EventCase {
    std::string name;
    std::string method;
    // Has to be well-formed JSON even in the rows about bad input: the test body parses it before
    // parse_event is called, so a row can show a missing or ill-typed field but not broken syntax.
    std::string params;  // JSON
    // std::nullopt means that the parser must give no event at all, which is different from an
    // event with empty fields.
    std::optional<Event> expected;
};

class EventParsing : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventParsing, GivesItsTypeOrNothing) {
    const auto& c = GetParam();
    // Comparing the two optionals checks presence and content at once: a row that expects nothing
    // fails if any event comes back, and a row that expects an event fails on nothing or on a
    // single differing field.
    EXPECT_EQ(parse_event(c.method, Json::parse(c.params)), c.expected);
}

// Shared by the TargetCreated and TargetInfoChanged rows, so that only the type of the event tells
// their expected values apart. The last field is the opener, empty because neither row's JSON has
// an openerId.
const target::TargetInfo page_info{"T1", "page", "https://a.example/", ""};

// Names the event type once, so that a row can write its request as a plain braced list, which
// converts because the parameter's type is fixed here.
fetch::RequestPaused paused(std::string id, std::string frame, std::string type, fetch::Request request) {
    return {std::move(id), std::move(frame), std::move(type), std::move(request)};
}

// Most events come first in good form, then with one field missing or ill-typed. A missing
// openerId, auxData, urlFragment or executionContextUniqueId leaves its default and the event
// survives; a missing targetId, url or sessionId drops it. Paused requests are more lenient: for
// "r3" every field but the id is ill-typed, and the result still has the id, with method "GET", no
// headers and no body. In "r1" the numeric header 3 becomes the text "3", and of the three
// postDataEntries only "aGk=" stays, still in base64, since the others hold no text.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventParsing,
    ::testing::Values(
        // Target
        EventCase{"TargetCreated", "Target.targetCreated",
                  R"({"targetInfo":{"targetId":"T1","type":"page","url":"https://a.example/","attached":false}})",
                  target::TargetCreated{page_info}},
        EventCase{"TargetCreatedWithOpener", "Target.targetCreated",
                  R"({"targetInfo":{"targetId":"T2","type":"page","url":"","openerId":"T1"}})",
                  target::TargetCreated{{"T2", "page", "", "T1"}}},
        EventCase{"TargetCreatedWithoutInfo", "Target.targetCreated", R"({})", std::nullopt},
        EventCase{"TargetCreatedWithNumericId", "Target.targetCreated",
                  R"({"targetInfo":{"targetId":7,"type":"page","url":""}})", std::nullopt},
        EventCase{"TargetCreatedWithoutUrl", "Target.targetCreated",
                  R"({"targetInfo":{"targetId":"T1","type":"page"}})", std::nullopt},
        EventCase{"TargetInfoChanged", "Target.targetInfoChanged",
                  R"({"targetInfo":{"targetId":"T1","type":"page","url":"https://a.example/"}})",
                  target::TargetInfoChanged{page_info}},
        EventCase{"TargetDestroyed", "Target.targetDestroyed", R"({"targetId":"T1"})", target::TargetDestroyed{"T1"}},
        EventCase{"TargetDestroyedWithoutId", "Target.targetDestroyed", R"({})", std::nullopt},
        EventCase{"AttachedToTarget", "Target.attachedToTarget",
                  R"({"sessionId":"S2","waitingForDebugger":true,
                      "targetInfo":{"targetId":"F1","type":"iframe","url":"https://b.example/"}})",
                  target::AttachedToTarget{"S2", {"F1", "iframe", "https://b.example/", ""}}},
        EventCase{"AttachedToTargetWithoutSession", "Target.attachedToTarget",
                  R"({"targetInfo":{"targetId":"F1","type":"iframe","url":""}})", std::nullopt},
        EventCase{"AttachedToTargetWithInfoAsText", "Target.attachedToTarget",
                  R"({"sessionId":"S2","targetInfo":"iframe"})", std::nullopt},
        EventCase{"DetachedFromTarget", "Target.detachedFromTarget", R"({"sessionId":"S2","targetId":"F1"})",
                  target::DetachedFromTarget{"S2"}},
        EventCase{"DetachedFromTargetWithNumericSession", "Target.detachedFromTarget", R"({"sessionId":2})",
                  std::nullopt},
        // Runtime
        EventCase{"ContextCreated", "Runtime.executionContextCreated",
                  R"({"context":{"id":3,"origin":"https://a.example","name":"","uniqueId":"-1.-2",
                      "auxData":{"isDefault":true,"type":"default","frameId":"T1"}}})",
                  runtime::ExecutionContextCreated{3, "-1.-2", "https://a.example", "T1", true}},
        EventCase{"ContextCreatedWithoutAuxData", "Runtime.executionContextCreated",
                  R"({"context":{"id":4,"origin":"","name":"","uniqueId":"u4"}})",
                  runtime::ExecutionContextCreated{4, "u4", "", "", false}},
        EventCase{"ContextCreatedWithTextualId", "Runtime.executionContextCreated",
                  R"({"context":{"id":"3","origin":"","uniqueId":"u3"}})", std::nullopt},
        EventCase{"ContextCreatedWithoutUniqueId", "Runtime.executionContextCreated",
                  R"({"context":{"id":3,"origin":""}})", std::nullopt},
        EventCase{"ContextCreatedWithoutContext", "Runtime.executionContextCreated", R"({})", std::nullopt},
        EventCase{"ContextDestroyed", "Runtime.executionContextDestroyed",
                  R"({"executionContextId":3,"executionContextUniqueId":"-1.-2"})",
                  runtime::ExecutionContextDestroyed{3, "-1.-2"}},
        EventCase{"ContextDestroyedWithoutUniqueId", "Runtime.executionContextDestroyed",
                  R"({"executionContextId":3})", runtime::ExecutionContextDestroyed{3, ""}},
        EventCase{"ContextDestroyedWithoutId", "Runtime.executionContextDestroyed", R"({})", std::nullopt},
        EventCase{"ContextsCleared", "Runtime.executionContextsCleared", R"({})", runtime::ExecutionContextsCleared{}},
        EventCase{"BindingCalled", "Runtime.bindingCalled",
                  R"({"name":"b","payload":"{\"x\":1}","executionContextId":3})",
                  runtime::BindingCalled{"b", R"({"x":1})", 3}},
        EventCase{"BindingCalledWithNumericPayload", "Runtime.bindingCalled",
                  R"({"name":"b","payload":5,"executionContextId":3})", std::nullopt},
        EventCase{"BindingCalledWithoutName", "Runtime.bindingCalled", R"({"payload":"p","executionContextId":3})",
                  std::nullopt},
        EventCase{"BindingCalledWithoutContext", "Runtime.bindingCalled", R"({"name":"b","payload":"p"})",
                  std::nullopt},
        // Page
        EventCase{"FrameNavigated", "Page.frameNavigated",
                  R"({"frame":{"id":"T1","loaderId":"L","url":"https://a.example/p","urlFragment":"#top"},
                      "type":"Navigation"})",
                  page::FrameNavigated{"T1", "https://a.example/p", "#top"}},
        EventCase{"FrameNavigatedWithoutFragment", "Page.frameNavigated",
                  R"({"frame":{"id":"T1","url":"https://a.example/p"}})",
                  page::FrameNavigated{"T1", "https://a.example/p", ""}},
        EventCase{"FrameNavigatedWithFrameAsText", "Page.frameNavigated", R"({"frame":"T1"})", std::nullopt},
        EventCase{"FrameNavigatedWithoutUrl", "Page.frameNavigated", R"({"frame":{"id":"T1"}})", std::nullopt},
        EventCase{"NavigatedWithinDocument", "Page.navigatedWithinDocument",
                  R"({"frameId":"T1","url":"https://a.example/p#b","navigationType":"fragment"})",
                  page::NavigatedWithinDocument{"T1", "https://a.example/p#b"}},
        EventCase{"NavigatedWithinDocumentWithoutUrl", "Page.navigatedWithinDocument", R"({"frameId":"T1"})",
                  std::nullopt},
        // Fetch: a paused request needs only its id, so that it can always be answered.
        EventCase{"RequestPaused", "Fetch.requestPaused",
                  R"({"requestId":"r1","frameId":"T1","resourceType":"Fetch",
                      "request":{"url":"http://ipc.localhost/c","method":"POST",
                                 "headers":{"Content-Type":"text/plain","X-Count":3},
                                 "postData":"hi","postDataEntries":[{"bytes":"aGk="},{"bytes":7},{}]}})",
                  paused("r1", "T1", "Fetch",
                         {"http://ipc.localhost/c", "POST", {{"Content-Type", "text/plain"}, {"X-Count", "3"}}, "hi",
                          std::vector<std::string>{"aGk="}})},
        EventCase{"RequestPausedWithOnlyItsId", "Fetch.requestPaused", R"({"requestId":"r2"})",
                  paused("r2", "", "", {"", "GET", {}, std::nullopt, std::nullopt})},
        EventCase{"RequestPausedWithIllTypedFields", "Fetch.requestPaused",
                  R"({"requestId":"r3","frameId":1,"request":{"url":2,"method":null,"headers":[],
                      "postData":{},"postDataEntries":"aGk="}})",
                  paused("r3", "", "", {"", "GET", {}, std::nullopt, std::nullopt})},
        EventCase{"RequestPausedWithoutId", "Fetch.requestPaused", R"({"request":{"url":"http://ipc.localhost/"}})",
                  std::nullopt},
        EventCase{"RequestPausedWithNumericId", "Fetch.requestPaused", R"({"requestId":1})", std::nullopt},
        // Neither listened to nor known.
        EventCase{"EventNotListenedTo", "Page.loadEventFired", R"({"timestamp":1})", std::nullopt},
        EventCase{"UnknownEvent", "Nothing.happened", R"({})", std::nullopt},
        EventCase{"ParamsThatAreNoObject", "Target.targetDestroyed", R"(["T1"])", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// One row for an event too large to be kept whole. The parser gets only two pieces of its text, so
// it has to find the request id and the session without a complete JSON document to parse.
struct OversizedCase {
    std::string name;
    // Made of the text's beginning, its end and a number. In the paused requests the cut falls
    // inside the postData string, so the first piece ends in an open string and the second starts
    // in the middle of it.
    OversizedMessage message;
    std::optional<std::string> request_id;  // absent: no event
    // Compared only when an event is expected. The row "OtherEvent" therefore leaves it empty
    // although its text ends with session "S9".
    std::string session;
};

class OversizedParsing : public ::testing::TestWithParam<OversizedCase> {};

TEST_P(OversizedParsing, GivesAPausedRequestToRefuseOrNothing) {
    const auto& c = GetParam();
    auto parsed = parse_oversized_event(c.message);
    // Has to be an ASSERT: once it passes, parsed and request_id are either both present or both
    // absent, and the dereferences below rely on that.
    ASSERT_EQ(parsed.has_value(), c.request_id.has_value());
    if (!parsed) return;
    // The expected value is wrapped in Event so that both sides have the same type, and the kind
    // of event is checked along with the id.
    EXPECT_EQ(parsed->event, Event(fetch::OversizedRequestPaused{*c.request_id}));
    EXPECT_EQ(parsed->session, c.session);
}

// The id is read from the first piece and the session from the end of the second. In
// "SessionNamedInTheBodyDoesNotCount" the second piece holds S0 with escaped quotes, still inside
// postData, and then S1 as a member of the message itself; S1 is the answer. Without a sessionId
// at the end the session is empty, as for the browser's own request. A paused request without an
// id gives nothing, and so do another method and a reply, which has no method at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, OversizedParsing,
    ::testing::Values(
        OversizedCase{"PausedRequest",
                      {R"({"method":"Fetch.requestPaused","params":{"requestId":"interception-7",)"
                       R"("request":{"postData":"aa)",
                       R"(aa"}},"sessionId":"S9"})", 1u << 30},
                      "interception-7", "S9"},
        // The session comes last; what a body says of one does not count.
        OversizedCase{"SessionNamedInTheBodyDoesNotCount",
                      {R"({"method":"Fetch.requestPaused","params":{"requestId":"r1","request":{"postData":")",
                       R"(\"sessionId\":\"S0\""}},"sessionId":"S1"})", 1u << 30},
                      "r1", "S1"},
        OversizedCase{"PausedRequestOfTheBrowser",
                      {R"({"method":"Fetch.requestPaused","params":{"requestId":"r1","request":{"postData":"aa)",
                       R"(aa"}}})", 1u << 30},
                      "r1", ""},
        OversizedCase{"PausedRequestWithoutId",
                      {R"({"method":"Fetch.requestPaused","params":{"request":{"postData":"aa)", R"(aa"}}})",
                       1u << 30},
                      std::nullopt, ""},
        OversizedCase{"OtherEvent",
                      {R"({"method":"Runtime.bindingCalled","params":{"payload":"xx)",
                       R"(xx"},"sessionId":"S9"})", 1u << 30},
                      std::nullopt, ""},
        OversizedCase{"Reply", {R"({"id":1,"result":{"value":"aaaa)", "aaaa\"}}", 1u << 30}, std::nullopt, ""}),
    [](const auto& info) { return info.param.name; });

// Through the connection: known events arrive typed with their session,
// everything else is dropped.
TEST(EventDelivery, KnownEventsArriveTypedWithTheirSession) {
    // The callback takes a string and drops it: this test only feeds messages in and needs nothing
    // that the connection hands out.
    DevToolsConnection connection([](std::string) {});
    std::vector<SessionEvent> events;
    // Registered before the first message, so that each one passes through the handler. The
    // assertions follow straight after the last message, so the test also relies on the handler
    // having run by the time receive returns.
    deliver_events(connection, [&](const SessionEvent& e) { events.push_back(e); });
    connection.receive(R"({"method":"Target.targetDestroyed","params":{"targetId":"T"}})");
    connection.receive(R"({"method":"Page.loadEventFired","params":{"timestamp":1},"sessionId":"S"})");
    // A known method, but payload and executionContextId are missing, so it is dropped for its
    // content; the message before it is dropped for its method.
    connection.receive(R"({"method":"Runtime.bindingCalled","params":{"name":"b"},"sessionId":"S"})");
    // Has no params member at all, unlike the table's row for this event, which passes an empty
    // object. It must arrive all the same.
    connection.receive(R"({"method":"Runtime.executionContextsCleared","sessionId":"S"})");
    // Oversized messages enter by a separate call but must reach the same handler, in order with
    // the others. The id r9 stands in the first piece, the session S in the second.
    connection.receive_oversized({R"({"method":"Fetch.requestPaused","params":{"requestId":"r9","x":")",
                                  R"("},"sessionId":"S"})", 1u << 30});
    // Five messages went in and two were dropped. ASSERT, because the lines below index up to
    // events[2].
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].event, Event(target::TargetDestroyed{"T"}));
    // A message without a sessionId arrives with an empty session rather than being dropped.
    EXPECT_EQ(events[0].session, "");
    EXPECT_EQ(events[1].event, Event(runtime::ExecutionContextsCleared{}));
    EXPECT_EQ(events[1].session, "S");
    EXPECT_EQ(events[2].event, Event(fetch::OversizedRequestPaused{"r9"}));
    EXPECT_EQ(events[2].session, "S");
}

}  // namespace
}  // namespace casement::chromium::cdp

// A web view's page as its events leave it: which document is the top
// document, who may send, and the URL a message is said to come from.
#include "chromium/page_model.hpp"
#include "chromium/cdp/events.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace casement::chromium {
namespace {

const std::string page_session = "P";
const std::string frame_session = "F";
const std::string top_frame = "T";

struct Step {
    std::string session;
    cdp::Event event;
};

PageModel model_after(const std::vector<Step>& steps) {
    PageModel page;
    page.set_target(top_frame);
    page.set_page_session(page_session);
    page.add_frame_session(frame_session);
    for (const auto& step : steps)
        std::visit(cdp::Overloaded{
                       [&](const cdp::runtime::ExecutionContextCreated& e) { page.context_created(step.session, e); },
                       [&](const cdp::runtime::ExecutionContextDestroyed& e) {
                           page.context_destroyed(step.session, e);
                       },
                       [&](const cdp::runtime::ExecutionContextsCleared&) { page.contexts_cleared(step.session); },
                       [&](const cdp::page::FrameNavigated& e) { page.frame_navigated(step.session, e); },
                       [&](const cdp::page::NavigatedWithinDocument& e) {
                           page.navigated_within_document(step.session, e);
                       },
                       [&](const cdp::target::DetachedFromTarget& e) { page.detached(e); },
                       [](const auto&) { FAIL() << "not an event of the page model"; },
                   },
                   step.event);
    return page;
}

cdp::runtime::ExecutionContextCreated page_world(long id, std::string unique_id, std::string frame = top_frame,
                                                 std::string origin = "https://a.example") {
    return {id, std::move(unique_id), std::move(origin), std::move(frame), true};
}
cdp::runtime::ExecutionContextCreated isolated_world(long id, std::string unique_id) {
    return {id, std::move(unique_id), "https://a.example", top_frame, false};
}
cdp::runtime::ExecutionContextDestroyed destroyed(long id, std::string unique_id = "") { return {id, std::move(unique_id)}; }

struct TopDocumentCase {
    std::string name;
    std::vector<Step> steps;
    std::string top_document;  // empty: none
};

class TopDocument : public ::testing::TestWithParam<TopDocumentCase> {};

TEST_P(TopDocument, FollowsTheTopFramesPageWorld) {
    const auto page = model_after(GetParam().steps);
    EXPECT_EQ(page.top_document(), GetParam().top_document);
    // Whatever is the top document is also live and addressable.
    if (!GetParam().top_document.empty()) {
        EXPECT_NE(page.context_by_unique_id(GetParam().top_document), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TopDocument,
    ::testing::Values(
        TopDocumentCase{"PageWorldOfTheTopFrame", {{page_session, page_world(1, "u1")}}, "u1"},
        TopDocumentCase{"IsolatedWorldDoesNotCount", {{page_session, isolated_world(2, "u2")}}, ""},
        TopDocumentCase{"PageWorldOfASubframeDoesNotCount", {{page_session, page_world(3, "u3", "F1")}}, ""},
        TopDocumentCase{"TopFramesIdOnAFrameSessionDoesNotCount", {{frame_session, page_world(4, "u4")}}, ""},
        TopDocumentCase{"ContextWithoutFrameDoesNotCount", {{page_session, page_world(5, "u5", "")}}, ""},
        TopDocumentCase{"DestroyedTopDocumentIsNoLonger",
                        {{page_session, page_world(1, "u1")}, {page_session, destroyed(1)}}, ""},
        TopDocumentCase{"DestroyedIsolatedWorldLeavesIt",
                        {{page_session, page_world(1, "u1")},
                         {page_session, isolated_world(2, "u2")},
                         {page_session, destroyed(2)}},
                        "u1"},
        // Context ids repeat across renderer processes.
        TopDocumentCase{"SameIdDestroyedOnAnotherSessionLeavesIt",
                        {{page_session, page_world(1, "u1")}, {frame_session, destroyed(1)}}, "u1"},
        TopDocumentCase{"ClearedOnThePageSessionIsNoLonger",
                        {{page_session, page_world(1, "u1")},
                         {page_session, cdp::runtime::ExecutionContextsCleared{}}},
                        ""},
        TopDocumentCase{"ClearedOnAFrameSessionLeavesIt",
                        {{page_session, page_world(1, "u1")},
                         {frame_session, cdp::runtime::ExecutionContextsCleared{}}},
                        "u1"},
        // A new document in another renderer process may get the id of the one it replaces.
        TopDocumentCase{"ReplacedDocumentsEndLeavesTheNextOneOfTheSameId",
                        {{page_session, page_world(1, "u1")},
                         {page_session, page_world(1, "u9")},
                         {page_session, destroyed(1, "u1")}},
                        "u9"},
        TopDocumentCase{"NextDocumentTakesOver",
                        {{page_session, page_world(1, "u1")}, {page_session, page_world(5, "u5")}}, "u5"},
        // A back/forward-cache return reports the document's context again.
        TopDocumentCase{"DocumentReturningFromTheCacheTakesOver",
                        {{page_session, page_world(1, "u1")},
                         {page_session, page_world(5, "u5")},
                         {page_session, page_world(1, "u1")}},
                        "u1"},
        // The document that took over has gone, and the one before is still live but was replaced.
        TopDocumentCase{"ReplacedDocumentDoesNotComeBackWhenItsSuccessorGoes",
                        {{page_session, page_world(1, "u1")},
                         {page_session, page_world(5, "u5")},
                         {page_session, destroyed(5)}},
                        ""}),
    [](const auto& info) { return info.param.name; });

TEST(PageModelContexts, DestroyedAndClearedContextsCannotBeAddressed) {
    auto page = model_after({{page_session, page_world(1, "u1")},
                             {page_session, isolated_world(2, "u2")},
                             {page_session, destroyed(1)}});
    EXPECT_EQ(page.context_by_unique_id("u1"), nullptr);
    ASSERT_NE(page.context(page_session, 2), nullptr);
    EXPECT_EQ(page.context(page_session, 2)->unique_id, "u2");
    page.contexts_cleared(page_session);
    EXPECT_EQ(page.context(page_session, 2), nullptr);
    EXPECT_EQ(page.context_by_unique_id("u2"), nullptr);
    EXPECT_EQ(page.context_by_unique_id(""), nullptr);
}

struct SenderCase {
    std::string name;
    std::string session;
    long context_id;
    std::optional<std::string> document;  // absent: the call is dropped
};

class Sender : public ::testing::TestWithParam<SenderCase> {};

// The top frame showed u1, then u4; u1's context is still reported live.
TEST_P(Sender, OnlyTheTopDocumentsPageWorldMaySend) {
    const auto page = model_after({{page_session, page_world(1, "u1")},
                                   {page_session, isolated_world(2, "u2")},
                                   {page_session, page_world(3, "u3", "F1", "https://b.example")},
                                   {page_session, page_world(4, "u4")}});
    const auto& c = GetParam();
    const auto sender = page.sender(c.session, c.context_id);
    ASSERT_EQ(sender.has_value(), c.document.has_value());
    if (!sender) return;
    EXPECT_EQ(sender->document, *c.document);
    EXPECT_EQ(sender->origin, "https://a.example");
}

INSTANTIATE_TEST_SUITE_P(Cases, Sender,
                         ::testing::Values(SenderCase{"TopDocumentsPageWorld", page_session, 4, "u4"},
                                           SenderCase{"ReplacedDocument", page_session, 1, std::nullopt},
                                           SenderCase{"IsolatedWorld", page_session, 2, std::nullopt},
                                           SenderCase{"Subframe", page_session, 3, std::nullopt},
                                           SenderCase{"SameIdOnAFrameSession", frame_session, 4, std::nullopt},
                                           SenderCase{"UnknownContext", page_session, 9, std::nullopt}),
                         [](const auto& info) { return info.param.name; });

struct PageUrlCase {
    std::string name;
    std::vector<Step> steps;
    std::string origin;
    std::string page_url;
};

class PageUrl : public ::testing::TestWithParam<PageUrlCase> {};

TEST_P(PageUrl, IsTheTopFramesWhileOfTheSendersOrigin) {
    EXPECT_EQ(model_after(GetParam().steps).page_url_for(GetParam().origin), GetParam().page_url);
}

const Step top_navigated{page_session, cdp::page::FrameNavigated{top_frame, "https://a.example/p?q", "#f"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, PageUrl,
    ::testing::Values(
        PageUrlCase{"SameOriginKeepsItsFragment", {top_navigated}, "https://a.example", "https://a.example/p?q#f"},
        PageUrlCase{"OtherOrigin", {top_navigated}, "https://b.example", "https://b.example/"},
        PageUrlCase{"OriginThatIsOnlyAPrefix",
                    {{page_session, cdp::page::FrameNavigated{top_frame, "https://a.example.evil/", ""}}},
                    "https://a.example", "https://a.example/"},
        PageUrlCase{"UserInfoAside",
                    {{page_session, cdp::page::FrameNavigated{top_frame, "https://u:p@a.example/p", ""}}},
                    "https://a.example", "https://u:p@a.example/p"},
        PageUrlCase{"OpaqueOrigin", {top_navigated}, "null", "null/"},
        PageUrlCase{"NothingNavigatedYet", {}, "https://a.example", "https://a.example/"},
        PageUrlCase{"WithinTheDocument",
                    {top_navigated,
                     {page_session, cdp::page::NavigatedWithinDocument{top_frame, "https://a.example/p?q#two"}}},
                    "https://a.example", "https://a.example/p?q#two"},
        PageUrlCase{"SubframeNavigationsAreIgnored",
                    {top_navigated,
                     {page_session, cdp::page::FrameNavigated{"F1", "https://a.example/frame", ""}},
                     {page_session, cdp::page::NavigatedWithinDocument{"F1", "https://a.example/frame#x"}}},
                    "https://a.example", "https://a.example/p?q#f"},
        PageUrlCase{"FrameSessionNavigationsAreIgnored",
                    {top_navigated, {frame_session, cdp::page::FrameNavigated{top_frame, "https://a.example/x", ""}}},
                    "https://a.example", "https://a.example/p?q#f"}),
    [](const auto& info) { return info.param.name; });

TEST(PageModelSessions, ThePagesAndItsFramesUntilDetached) {
    auto page = model_after({});
    EXPECT_TRUE(page.owns_session(page_session));
    EXPECT_TRUE(page.owns_session(frame_session));
    EXPECT_FALSE(page.owns_session("other"));
    page.detached({frame_session});
    EXPECT_FALSE(page.owns_session(frame_session));
    EXPECT_TRUE(page.owns_session(page_session));
    // Before the page is attached its session is empty, which is the browser's.
    EXPECT_FALSE(PageModel().owns_session(""));
    EXPECT_TRUE(page.is_top_frame(page_session, top_frame));
    EXPECT_FALSE(page.is_top_frame(frame_session, top_frame));
    EXPECT_FALSE(page.is_top_frame(page_session, "F1"));
}

}  // namespace
}  // namespace casement::chromium

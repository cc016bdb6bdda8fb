// The image service's decode queue on a page of its own: two decodes at once
// and 64 waiting, refusals beyond; a document that goes meanwhile gets nothing.
// Every call is made in one task of the loop, so no decode can finish before
// the last call is in: the counts are exact.
#include "image_writers.hpp"

#include "services/image_service.hpp"
#include "services/page_resources.hpp"

#include "context/shell_context.hpp"

#include <casement/event_loop.hpp>
#include <casement/webview.hpp>

#include <gtest/gtest.h>
#include <png.h>

#include <map>

namespace {

using namespace quorvanta;

// A top frame whose document the test replaces.
class Page final : public casement::WebView {
public:
    Page() : casement::WebView(NoLoop{}, "main", "main") { mark_ready(); }
    casement::MessageSender document{"http://shell.localhost", "doc-1"};

protected:
    void evaluate_impl(std::string, std::function<void(casement::Result<std::string>)>) override {}
    bool holds_document_impl(const casement::MessageSender& d) const override { return d.document == document.document; }
    std::optional<casement::MessageSender> top_document_impl() const override { return document; }
    void evaluate_in_impl(const casement::MessageSender&, std::string, std::function<void(casement::Result<std::string>)>) override {}
    void navigate_impl(std::string) override {}
};

struct QueueRun {
    casement::EventLoop loop;
    casement::WorkerPool workers{2};
    std::shared_ptr<services::PageResources> resources = std::make_shared<services::PageResources>();
    services::ImageService service{resources};
    std::shared_ptr<Page> page = std::make_shared<Page>();
    std::map<std::string, int> answers;  // "ok" for an id, else the error text
    int expected = 0;

    QueueRun() { service.setup(bridge::ServiceHost{std::make_shared<context::ShellContext>(), loop, workers}); }

    void from_bytes(const bridge::Bytes& bytes) {
        ++expected;
        bridge::CommandCall call;
        call.webview = page;
        call.caller = page->document;
        call.body = bytes;
        call.respond = bridge::Responder([this](bridge::CommandReply reply) {
            if (auto* error = std::get_if<bridge::ReplyError>(&reply)) ++answers[error->value.get<std::string>()];
            else ++answers["ok"];
            if (--expected == 0) loop.quit();
        });
        service.handle("from_bytes", call, {});
    }
};

const bridge::Bytes png = quorvanta::testing::make_png({PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 64, 64}).file;

TEST(ImageQueue, DecodesTwoAtOnceWithSixtyFourWaitingAndRefusesTheRest) {
    QueueRun run;
    run.loop.post([&] {
        for (int i = 0; i < 80; ++i) run.from_bytes(png);
    });
    run.loop.run();
    EXPECT_EQ(run.answers, (std::map<std::string, int>{
                               {"ok", 66}, {"64 images are already waiting to be decoded: wait for them first", 14}}));
    EXPECT_EQ(run.resources->size(), 66u);
}

TEST(ImageQueue, ADocumentThatWentMeanwhileGetsNothing) {
    QueueRun run;
    run.loop.post([&] {
        for (int i = 0; i < 10; ++i) run.from_bytes(png);
        // A reload while two are decoded and eight wait.
        run.page->document.document = "doc-2";
    });
    run.loop.run();
    EXPECT_EQ(run.answers, (std::map<std::string, int>{{"the page that asked is gone", 2},
                                                       {"the command ended without replying", 8}}));
    EXPECT_EQ(run.resources->size(), 0u);
}

}  // namespace

// Paths that cross threads, meant to run under ThreadSanitizer too (the tsan
// preset): the pending-data table shared by all windows, and replies from
// worker threads racing with their page going away.
#include "bridge/channel.hpp"
#include "bridge/message_handler.hpp"

#include <casement/webview.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace quorvanta::bridge {
namespace {

// Producers park 4 x 2000 = 8000 entries and pass the ids through a queue to the consumers. Each
// entry holds a tag such as "3:1999" that no other entry has, so a lost, swapped or repeated entry
// shows up in the set of taken tags.
TEST(PendingDataThreads, ConcurrentParkAndTakeHandEveryEntryOutOnce) {
    constexpr int producers = 4, consumers = 4, per_producer = 2000;
    PendingData pending;
    std::mutex mutex;
    std::condition_variable parked;
    std::deque<std::uint32_t> ids;
    // Guarded by mutex, and set to its full count before any thread starts. A consumer therefore
    // can't mistake a queue that is still empty for the end of the work.
    int producers_left = producers;
    std::set<std::string> taken;
    std::atomic<int> duplicates{0}, mismatches{0};

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < per_producer; ++i) {
                const std::string tag = std::to_string(p) + ":" + std::to_string(i);
                // Half as JSON text, half as bytes of the same tag.
                ChannelData data = i % 2 ? ChannelData(tag) : ChannelData(Bytes(tag.begin(), tag.end()));
                // Parks outside the lock on purpose: mutex guards only the test's own queue, so
                // calls into the table from several threads can really overlap. Holding it here
                // would serialise them and leave ThreadSanitizer little to observe.
                const auto id = pending.park(std::move(data));
                std::lock_guard lock(mutex);
                ids.push_back(id);
                parked.notify_one();
            }
            // The count drops only after this producer's last id is queued. All consumers are
            // woken, because each one that is waiting has to notice the end.
            std::lock_guard lock(mutex);
            --producers_left;
            parked.notify_all();
        });
    for (int c = 0; c < consumers; ++c)
        threads.emplace_back([&] {
            for (;;) {
                std::uint32_t id;
                {
                    std::unique_lock lock(mutex);
                    parked.wait(lock, [&] { return !ids.empty() || producers_left == 0; });
                    // After the wait, an empty queue means that producers_left is zero, so no more
                    // ids can arrive. Ids still queued are handed out first, even when all
                    // producers have finished.
                    if (ids.empty()) return;
                    id = ids.front();
                    ids.pop_front();
                }
                (void)pending.size();
                auto data = pending.take(id);
                if (!data) {
                    ++mismatches;
                    continue;
                }
                std::string tag = std::visit(
                    [](const auto& d) { return std::string(d.begin(), d.end()); }, *data);
                // A second take of the same id must come back empty.
                if (pending.take(id)) ++duplicates;
                std::lock_guard lock(mutex);
                // insert reports false for a tag seen before, which catches two different ids that
                // yield the same entry.
                if (!taken.insert(std::move(tag)).second) ++duplicates;
            }
        });
    for (auto& t : threads) t.join();

    EXPECT_EQ(taken.size(), std::size_t(producers * per_producer));
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(pending.size(), 0u);
}

// A page on its own thread: it runs the scripts it is handed, fetching parked
// data as the real page would, until it is closed; then scripts are discarded
// unrun, as the engine does for a web view that is gone.
class ThreadedPage : public casement::WebView {
public:
    explicit ThreadedPage(std::shared_ptr<PendingData> pending)
        : casement::WebView(NoLoop{}, "main", "main"), pending_(std::move(pending)), thread_([this] { run(); }) {}
    ~ThreadedPage() override {
        // Closing has to come before joining, because run returns only once closed_ is set. A
        // second close after an earlier one finds an empty queue and does no harm.
        close();
        thread_.join();
    }
    void close() {
        // Declared outside the locked block, so the dropped scripts and their callbacks are
        // destroyed when the function ends, after mutex_ is released. Destroying a callback may
        // run code of whatever it captured, and that code could need the page again.
        std::deque<Entry> discarded;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            discarded.swap(queue_);
            changed_.notify_all();
        }
        mark_closed();
    }
    // Counts the parked entries this page really received. It is atomic because the test polls it
    // while the page thread adds to it.
    std::atomic<int> fetched{0};

protected:
    void evaluate_impl(std::string script, std::function<void(casement::Result<std::string>)> done) override {
        std::lock_guard lock(mutex_);
        // The callback is destroyed without being called, the same fate as that of entries still
        // queued at closing.
        if (closed_) return;
        queue_.push_back({std::move(script), std::move(done)});
        changed_.notify_all();
    }
    bool holds_document_impl(const casement::MessageSender&) const override { return true; }
    std::optional<casement::MessageSender> top_document_impl() const override { return std::nullopt; }
    void evaluate_in_impl(const casement::MessageSender&, std::string script,
                           std::function<void(casement::Result<std::string>)> done) override {
        evaluate_impl(std::move(script), std::move(done));
    }
    void navigate_impl(std::string) override {}

private:
    struct Entry {
        std::string script;
        std::function<void(casement::Result<std::string>)> done;
    };
    void run() {
        for (;;) {
            Entry entry;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
                // Tested before the queue is touched, so scripts waiting at the moment of closing
                // are never run.
                if (closed_) return;
                entry = std::move(queue_.front());
                queue_.pop_front();
            }
            // Marks a script that fetches parked data; the id follows directly. For
            // "Bridge-Channel-Id": "17" std::stoul reads 17 and stops at the closing quote. A
            // script without this text only has its callback run.
            static constexpr std::string_view header = "\"Bridge-Channel-Id\": \"";
            if (auto at = entry.script.find(header); at != std::string::npos) {
                const auto id = static_cast<std::uint32_t>(std::stoul(entry.script.substr(at + header.size())));
                if (pending_->take(id)) ++fetched;
            }
            // Runs without mutex_ held, so a callback may queue another script through
            // evaluate_impl without deadlock.
            if (entry.done) entry.done(std::string("null"));
        }
    }

    std::shared_ptr<PendingData> pending_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> queue_;
    bool closed_ = false;
    // Declared last because members are initialised in order: run starts at once and uses the
    // mutex, the condition variable, the queue and closed_.
    std::thread thread_;
};

// Workers keep sending channel messages and fallback replies, large and small,
// while the page closes halfway: nothing may stay parked afterwards.
TEST(PageGoesAwayThreads, ParkedDataOfAClosedPageIsDropped) {
    auto pending = std::make_shared<PendingData>();
    auto page = std::make_shared<ThreadedPage>(pending);
    std::atomic<int> sent{0};
    const casement::MessageSender caller{"http://shell.localhost", "document-1"};
    std::vector<std::thread> workers;
    for (std::uint32_t w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            auto channel = Channel::to_page(w + 1, page, caller, pending);
            for (int i = 0; i < 300; ++i) {
                // Three kinds of traffic alternate with i. Among the multiples of three an even i
                // sends 10 bytes and an odd one 2000, so i = 0 is small and i = 3 is large.
                if (i % 3 == 0) channel.send(Bytes(i % 2 ? 2000 : 10, 7));
                else if (i % 3 == 1) channel.send(std::string(9000, ' '));
                else
                    evaluate_in_page(page, caller,
                                     fallback_reply(100 + w, 200 + w, ReplyBytes{Bytes(4096, 1)}, true, *pending),
                                     pending);
                ++sent;
            }
        });
    // Bounds the wait below, which ends when half of the 4 x 300 = 1200 sends are done and the
    // page has fetched something. If that never happens, the test fails on its expectations and
    // does not hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((sent < 600 || page->fetched == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    page->close();
    // The workers go on sending to the closed page until their loops end. The table is checked
    // only after that, so data parked after closing is covered as well.
    for (auto& t : workers) t.join();
    EXPECT_GT(page->fetched.load(), 0) << "the page fetched some before it went";
    EXPECT_EQ(pending->size(), 0u);
}

}  // namespace
}  // namespace quorvanta::bridge

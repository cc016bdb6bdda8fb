// The one mechanism that ends every call: the first answer wins from any
// thread, and a call let go of unanswered gets its default.
#include <casement/answer_once.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace casement {
namespace {

struct Heard {
    std::atomic<int> count{0};
    std::string last;
};

AnswerOnce<std::string> answering_into(Heard& heard) {
    return AnswerOnce<std::string>(
        [&heard](std::string answer) {
            heard.last = std::move(answer);
            ++heard.count;
        },
        [] { return std::string("default"); });
}

TEST(AnswerOnce, OfAnswersRacingFromManyThreadsExactlyOneIsHeard) {
    for (int round = 0; round < 50; ++round) {
        Heard heard;
        auto once = answering_into(heard);
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([once, &winners, t] { winners += once("from " + std::to_string(t)) ? 1 : 0; });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(winners.load(), 1);
        EXPECT_EQ(heard.count.load(), 1);
        EXPECT_TRUE(once.answered());
        once = {};
        EXPECT_EQ(heard.count.load(), 1) << "no default after an answer";
        EXPECT_NE(heard.last, "default");
    }
}

TEST(AnswerOnce, TheDefaultComesOnlyWhenTheLastCopyGoesUnanswered) {
    Heard heard;
    auto once = answering_into(heard);
    {
        auto copy = once;
        EXPECT_FALSE(copy.answered());
    }
    EXPECT_EQ(heard.count.load(), 0) << "a copy remains";
    std::thread([moved = std::move(once)] {}).join();
    EXPECT_EQ(heard.count.load(), 1);
    EXPECT_EQ(heard.last, "default");
}

TEST(AnswerOnce, AnEmptyOneHasNothingToAnswer) {
    AnswerOnce<int> empty;
    EXPECT_TRUE(empty.answered());
    EXPECT_FALSE(empty(1));
}

TEST(AnswerOnce, ASinkThatThrowsOnTheDefaultDoesNotEscapeTheLastCopy) {
    int calls = 0;
    {
        AnswerOnce<int> once(
            [&calls](int) {
                ++calls;
                throw std::runtime_error("sink failed");
            },
            [] { return 0; });
    }
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace casement

// The wrong-token line: a hostile page chooses the value and the rate, so the
// line stays short, on one line, and bursts are thinned out.
#include "bridge/wrong_token_report.hpp"

#include <gtest/gtest.h>

namespace quorvanta::bridge {
namespace {

using namespace std::chrono_literals;

struct LineCase {
    std::string name;
    std::string received;
    std::string expected;
};

class WrongTokenLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(WrongTokenLine, NamesAShortEscapedPrefixAndTheLength) {
    WrongTokenReport report;
    EXPECT_EQ(report.line_for(GetParam().received), GetParam().expected);
}

// The length counts characters as received, before escaping: the two line breaks in the second
// value count once each, giving 20. The cut keeps 64 characters and puts the dots outside the
// closing quote.
INSTANTIATE_TEST_SUITE_P(
    Values, WrongTokenLine,
    ::testing::Values(
        LineCase{"Short", "guess", "quorvanta: dropped a page call with a wrong call token: \"guess\" (5 characters)\n"},
        LineCase{"LineBreaksStayEscaped", "a\nquorvanta: forged\r",
                 "quorvanta: dropped a page call with a wrong call token: \"a\\nquorvanta: forged\\r\" (20 characters)\n"},
        LineCase{"LongValuesAreCut", std::string(200000, 'x'),
                 "quorvanta: dropped a page call with a wrong call token: \"" + std::string(64, 'x') +
                     "\"... (200000 characters)\n"}),
    [](const auto& info) { return info.param.name; });

TEST(WrongTokenReport, BurstsAreThinnedOutAndTheSuppressedOnesCounted) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    // The report reads its time through this lambda, which captures now by reference, so the test
    // moves the clock by assigning to it, without sleeping.
    WrongTokenReport report([&] { return now; });
    int written = 0;
    for (int i = 0; i < 1000; ++i)
        if (report.line_for("t")) ++written;
    EXPECT_EQ(written, static_cast<int>(WrongTokenReport::lines_per_window));

    now += WrongTokenReport::window;
    auto line = report.line_for("t");
    ASSERT_TRUE(line);
    // Of the 1000 calls, 5 got a line, which leaves 995. The call that opens the new window is
    // written itself and is not in the count.
    EXPECT_NE(line->find("; 995 more such calls were dropped without a line"), std::string::npos) << *line;
    // The first line break is also the last character, so the text is exactly one line.
    EXPECT_EQ(line->find('\n'), line->size() - 1);
}

}  // namespace
}  // namespace quorvanta::bridge

#pragma once
// Names for the cases of a parameterised test. gtest takes only ASCII letters,
// digits and '_' in a name and refuses a repeated one within a suite, and the
// name is what a failure is rerun by, so it must say what the case is.
#include <string>
#include <string_view>

namespace quorvanta::testing {

// A case's text as a test name: letters and digits are kept and every run of
// anything else becomes one '_' ("https://a.example/x" -> "https_a_example_x").
// A text with no letter or digit gives "", which gtest refuses when the suite
// starts: such a case needs a name of its own.
std::string test_name(std::string_view text);

}  // namespace quorvanta::testing

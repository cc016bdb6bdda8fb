#pragma once
// The key to the entry points that exist only for tests: a known call token, an
// engine without a window or from another place, hooks into the page bridge,
// calls into the Chromium backend. Each takes a TestKey as its first argument,
// and the one factory that makes a key is defined only in the tests' support
// library (tests/support/test_key.cpp, target test_key), which every test
// program links and so do the benchmarks and fuzzers that need such an entry
// point. Anything else that asks for a key does not link; the program itself
// never needs one.
#include <utility>

namespace casement {

class TestKey;

// Defined only in tests/support/test_key.cpp.
TestKey make_test_key();

class TestKey {
    TestKey() = default;
    friend TestKey make_test_key();
};

// A setting only a test may change: the program reads it as a plain value.
template <class T>
class TestSetting {
public:
    TestSetting() = default;
    void set(TestKey, T value) { value_ = std::move(value); }
    operator const T&() const { return value_; }

private:
    T value_{};
};

}  // namespace casement

// The process environment through casement's OS interface, in UTF-8 on every OS.
#include <casement/os.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Environment, WhatIsSetIsReadBackExactly) {
    const std::string name = "CASEMENT_OS_TEST_VALUE";
    // The empty value must read back as set but empty, unlike a name never set, which gives
    // nullopt. The others cover UTF-8 sequences of two, three and four bytes and a long value of
    // 1002 bytes.
    const std::string values[] = {"plain", "", "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
                                  std::string(1000, 'x') + "\xC3\xBC"};
    for (const auto& value : values) {
        ASSERT_TRUE(casement::os::set_environment_variable(name, value)) << value;
        EXPECT_EQ(casement::os::environment_variable(name), value);
    }
    EXPECT_EQ(casement::os::environment_variable("CASEMENT_OS_TEST_NEVER_SET"), std::nullopt);
}

TEST(Environment, NamesWithEqualsSignsAreRefused) {
    // "=" separates name and value in the environment, so a name containing it could not be read
    // back.
    EXPECT_FALSE(casement::os::set_environment_variable("A=B", "c"));
    EXPECT_FALSE(casement::os::set_environment_variable("", "c"));
}

}  // namespace

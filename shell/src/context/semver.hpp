#pragma once
// Semantic versions (semver.org 2.0.0): MAJOR.MINOR.PATCH[-pre][+build].
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvanta::context {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // pre-release label, empty when none
    std::string build;  // build metadata, empty when none

    static std::expected<SemVer, std::string> parse(std::string_view text);
    std::string to_string() const;
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

}  // namespace quorvanta::context

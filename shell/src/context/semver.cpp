#include "context/semver.hpp"

// Placeholder until the configuration work lands.
namespace quorvanta::context {

std::expected<SemVer, std::string> SemVer::parse(std::string_view) { return std::unexpected("not implemented"); }
std::string SemVer::to_string() const { return {}; }

}  // namespace quorvanta::context

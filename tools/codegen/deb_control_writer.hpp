#pragma once
// The product's part of a Debian package's control file: name, version,
// maintainer and description. The packaging step adds what only the built
// program tells: architecture, installed size and shared-library dependencies.
#include "config_reader.hpp"

#include "context/semver.hpp"

#include <string>
#include <string_view>

namespace quorvanta::codegen {

// Package names are lower-case letters, digits and "+-."; anything else
// becomes "-" ("My App" -> "my-app").
std::string debian_package_name(std::string_view product_name);

// A native Debian version that sorts as the semantic version does: a
// pre-release comes before its release ("1.0.0-rc.1" -> "1.0.0~rc.1"), and
// hyphens, which would start a Debian revision, become dots.
std::string debian_version(const context::SemVer& version);

// Control fields, Description last; paragraphs of the long description are
// wrapped to the control file's line width.
GenResult<std::string> emit_deb_control(const ConfigModel& model);

}  // namespace quorvanta::codegen

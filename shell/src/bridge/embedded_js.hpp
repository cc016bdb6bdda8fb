#pragma once
// The bridge's page scripts from js/, embedded at build time.
#include <string_view>

namespace quorvanta::bridge::js {
extern const std::string_view bootstrap;
extern const std::string_view invoke;
extern const std::string_view metadata;
extern const std::string_view pattern;
extern const std::string_view core;
extern const std::string_view event;
}  // namespace quorvanta::bridge::js

#pragma once
// Writes context_factory.cpp: quorvanta::context::make_shell_context() built
// from constants only. Start addresses and the version are stored as their
// texts and parsed by the factory itself.
#include "config_reader.hpp"
#include "icon_decoder.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quorvanta::codegen {

struct ContextSources {
    const ConfigModel& model;
    const IconSet& icons;
    // Script texts in order; absent when the global page API switch is off.
    std::optional<std::vector<std::string>> global_api_scripts;
};

std::string emit_context_cpp(const ContextSources& in);

}  // namespace quorvanta::codegen

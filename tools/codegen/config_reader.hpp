#pragma once
// Reads the configuration file into a validated model. Every key is checked
// for its type and every unknown key is refused, so a typo fails the build
// instead of quietly falling back to a default.
#include "codegen_common.hpp"

#include "context/shell_context.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::codegen {

// Texts the context factory parses again at run time, kept as written.
struct WindowTexts {
    std::string url;                       // as configured, or the default local path
    std::optional<std::string> proxy_url;  // as configured
};

struct ConfigModel {
    std::filesystem::path file;  // the configuration file, as given
    context::ShellConfig config;
    std::vector<WindowTexts> window_texts;  // one per entry of config.windows
    std::string publisher;                  // company name of the version resource, package maintainer's name
    std::optional<std::string> publisher_email;    // the package maintainer's address
    std::optional<std::string> short_description;  // one line, for package managers
    std::optional<std::string> long_description;   // paragraphs separated by blank lines
    std::filesystem::path frontend_dir;     // build.frontendDist resolved against the file's folder
    std::vector<std::filesystem::path> icon_files;  // bundle.icon resolved, same order
};

// Parses and validates configuration text; `file` and `base_dir` name where it
// came from and what relative paths are resolved against.
GenResult<ConfigModel> parse_config(std::string_view text, const std::filesystem::path& file,
                                    const std::filesystem::path& base_dir);

// Reads the file, then parse_config. Adds the file to inputs.
GenResult<ConfigModel> read_config(const std::filesystem::path& file, Inputs& inputs);

}  // namespace quorvanta::codegen

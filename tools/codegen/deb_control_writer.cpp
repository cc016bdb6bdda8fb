#include "deb_control_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

namespace quorvanta::codegen {
namespace {

std::string without_hyphens(std::string text) {
    std::replace(text.begin(), text.end(), '-', '.');
    return text;
}

// Extended description: one leading space per line, " ." for a blank line.
std::string description_body(std::string_view text) {
    constexpr std::size_t width = 79;
    std::string out;
    std::size_t start = 0;
    // When no blank line is left, end becomes text.size(), so start moves past the end and the
    // loop stops after the last paragraph.
    while (start <= text.size()) {
        auto end = text.find("\n\n", start);
        if (end == text.npos) end = text.size();
        std::istringstream words{std::string(text.substr(start, end - start))};
        if (!out.empty()) out += " .\n";
        std::string line;
        for (std::string word; words >> word;) {
            // The line already carries its leading space: with 70 characters in it, an 8-letter
            // word still fits (70 + 1 + 8 = 79) and a 9-letter one wraps. A word longer than the
            // width is kept whole on its own line.
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                out += line + "\n";
                line.clear();
            }
            line += " " + word;
        }
        if (!line.empty()) out += line + "\n";
        start = end + 2;
    }
    return out;
}

}  // namespace

std::string debian_package_name(std::string_view product_name) {
    std::string name;
    for (char c : product_name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!allowed) c = '-';
        // Runs of replaced characters collapse into one hyphen, so "My & App" gives "my-app".
        if (c == '-' && !name.empty() && name.back() == '-') continue;
        name += c;
    }
    return name;
}

std::string debian_version(const context::SemVer& version) {
    std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "~" + text.
    if (!version.pre.empty()) text.append("~").append(without_hyphens(version.pre));
    if (!version.build.empty()) text.append("+").append(without_hyphens(version.build));
    return text;
}

GenResult<std::string> emit_deb_control(const ConfigModel& model) {
    const auto& cfg = model.config;
    const auto version = context::SemVer::parse(cfg.version);
    if (!version) return std::unexpected(GenError{model.file.string(), "version", version.error()});
    // dpkg-deb itself refuses a name that is still not valid (too short, or
    // not starting with a letter or digit) when a package is built.
    const std::string package = debian_package_name(cfg.product_name);
    std::string maintainer = model.publisher;
    if (model.publisher_email) maintainer += fmt::format(" <{}>", *model.publisher_email);
    std::string control = fmt::format(
        "Package: {}\n"
        "Version: {}\n"
        "Maintainer: {}\n"
        "Section: web\n"
        "Priority: optional\n"
        "Description: {}\n",
        package, debian_version(*version), maintainer, model.short_description.value_or(cfg.product_name));
    if (model.long_description) control += description_body(*model.long_description);
    return control;
}

}  // namespace quorvanta::codegen

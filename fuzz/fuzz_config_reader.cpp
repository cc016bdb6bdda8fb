// The generator's configuration reader on the input as the text of a
// configuration file in shell/, so relative paths reach the repository's
// src/ and shell/icons/. A configuration that reads passes on to the icon
// loader (only for icons inside shell/icons) and the context writer.
#include "codegen_common.hpp"
#include "config_reader.hpp"
#include "context_emitter.hpp"
#include "icon_decoder.hpp"
#include "harness/fuzz_support.hpp"

#include <algorithm>

using namespace quorvanta;

namespace {

const std::filesystem::path shell_dir = std::filesystem::path(QUORVANTA_SOURCE_DIR) / "shell";
const std::filesystem::path icons_dir = shell_dir / "icons";

// Reads a literal written by cpp_string_literal back into its bytes.
std::string unescape(std::string_view literal) {
    std::string out;
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        if (literal[i] != '\\') {
            out += literal[i];
        } else if (literal[i + 1] >= '0' && literal[i + 1] <= '7') {
            out += static_cast<char>(std::stoi(std::string(literal.substr(i + 1, 3)), nullptr, 8));
            i += 3;
        } else {
            out += literal[++i];
        }
    }
    return out;
}

bool inside_icons(const std::filesystem::path& p) {
    auto rel = p.lexically_relative(icons_dir);
    std::error_code ec;  // a name too long for the file system is just not an icon
    return !rel.empty() && *rel.begin() != ".." && std::filesystem::is_regular_file(p, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = shell_dir / "fuzz.conf.json";
    auto model = codegen::parse_config(fuzz::as_text(data, size), file, shell_dir);
    if (!model) {
        fuzz::check(model.error().file == file.string(), "a failure names the file");
        fuzz::check(!model.error().problem.empty(), "a failure says what is wrong");
        return 0;
    }
    fuzz::check(model->window_texts.size() == model->config.windows.size(), "one text record per window");
    fuzz::check(model->icon_files.size() == model->config.bundle_icons.size(), "one file per icon");

    for (const std::string* text : {&model->config.product_name, &model->config.identifier, &model->publisher})
        fuzz::check(unescape(codegen::cpp_string_literal(*text)) == *text, "literals keep their text");

    codegen::IconSet icons;
    if (!model->icon_files.empty() && std::ranges::all_of(model->icon_files, inside_icons)) {
        codegen::Inputs inputs;
        if (auto loaded = codegen::load_icons(*model, inputs)) icons = std::move(*loaded);
    }
    const std::string cpp = codegen::emit_context_cpp({*model, icons, std::nullopt});
    fuzz::check(!cpp.empty(), "the context is written");
    return 0;
}

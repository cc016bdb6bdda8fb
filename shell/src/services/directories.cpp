/*
 * Turns a directory name given by a page into an absolute folder path. The name is looked up in a
 * fixed table, the operating system supplies the base folder, and program_folder adds the
 * program's own part where the table asks for one. The result must be valid UTF-8 to be returned.
 * A failure at any of these steps ends the lookup with a readable text.
 */
#include "services/directories.hpp"

#include <casement/lexical_path.hpp>
#include <casement/os.hpp>
#include <casement/utf8.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <optional>

namespace quorvanta::services {
namespace {

using casement::os::UserFolder;

// What a program folder adds to its base folder.
enum class Within { nothing, identifier, identifier_logs, engine_data };

struct Directory {
    std::string_view name;
    UserFolder base;
    Within within;
};

// The one list of names: directory_names and the unknown-name error both follow it, in this order,
// so a new row shows up in each. Names must stay unique, since the lookup would take the last
// match.
constexpr std::array directories{
    Directory{"home", UserFolder::home, Within::nothing},
    Directory{"desktop", UserFolder::desktop, Within::nothing},
    Directory{"document", UserFolder::document, Within::nothing},
    Directory{"download", UserFolder::download, Within::nothing},
    Directory{"picture", UserFolder::picture, Within::nothing},
    Directory{"audio", UserFolder::audio, Within::nothing},
    Directory{"video", UserFolder::video, Within::nothing},
    Directory{"public", UserFolder::public_share, Within::nothing},
    Directory{"template", UserFolder::templates, Within::nothing},
    Directory{"config", UserFolder::config, Within::nothing},
    Directory{"data", UserFolder::data, Within::nothing},
    Directory{"localData", UserFolder::local_data, Within::nothing},
    Directory{"cache", UserFolder::cache, Within::nothing},
    Directory{"runtime", UserFolder::runtime, Within::nothing},
    Directory{"font", UserFolder::font, Within::nothing},
    Directory{"executable", UserFolder::executable, Within::nothing},
    Directory{"temp", UserFolder::temp, Within::nothing},
    Directory{"appConfig", UserFolder::config, Within::identifier},
    Directory{"appData", UserFolder::data, Within::identifier},
    Directory{"appLocalData", UserFolder::local_data, Within::engine_data},
    Directory{"appCache", UserFolder::cache, Within::identifier},
    // Logs stay on this machine: on Windows the local folder, not the roaming one.
    Directory{"appLog", UserFolder::local_data, Within::identifier_logs},
};

// Computed at compile time into static storage, so the span that directory_names returns stays
// valid for the program's life.
constexpr auto names = [] {
    std::array<std::string_view, directories.size()> out{};
    for (std::size_t i = 0; i < directories.size(); ++i) out[i] = directories[i].name;
    return out;
}();

// With the base "/home/u/.local/share" and the identifier "org.example.app", identifier gives
// "/home/u/.local/share/org.example.app", and identifier_logs adds "/logs" to that.
std::expected<std::string, std::string> program_folder(const std::string& base, Within within,
                                                       const ProgramFolders& program) {
    if (within == Within::nothing) return base;
    // A configured engine folder replaces the base entirely. When it is empty, engine_data goes on
    // to the identifier join below.
    if (within == Within::engine_data && !program.engine_data.empty())
        return casement::lexical::normalize(program.engine_data);
    // An identifier that join_inside refuses is reported as an error instead of yielding some
    // other folder.
    auto folder = casement::lexical::join_inside(base, program.identifier);
    if (!folder) return std::unexpected("the program's identifier is not a folder name: " + folder.error().message);
    // If "logs" cannot be joined, the program's own folder is returned instead of an error.
    if (within == Within::identifier_logs) return casement::lexical::join_inside(*folder, "logs").value_or(*folder);
    return *folder;
}

}  // namespace

std::span<const std::string_view> directory_names() { return names; }

std::expected<std::string, std::string> resolve_directory(std::string_view name, const ProgramFolders& program) {
    const Directory* found = nullptr;
    for (const auto& each : directories)
        if (each.name == name) found = &each;
    if (!found)
        return std::unexpected(fmt::format("unknown directory: {} (the directories are {})", casement::utf8_lossy(name),
                                           fmt::join(names, ", ")));
    auto base = casement::os::user_folder(found->base);
    if (!base) return std::unexpected(base.error().message);
    auto folder = program_folder(*base, found->within, program);
    // Page texts are UTF-8; a folder named otherwise cannot be handed on unchanged.
    if (folder && casement::utf8_lossy(*folder) != *folder)
        return std::unexpected(
            fmt::format("the {} folder's path is not valid UTF-8: {}", name, casement::utf8_lossy(*folder)));
    // Either a folder that lossy conversion left unchanged, as it does valid UTF-8, or
    // program_folder's own error, which skipped that check.
    return folder;
}

}  // namespace quorvanta::services

/*
 * Picks the profile folder, with a configured directory taking precedence over the identifier.
 */
#include "window/data_folder.hpp"

#include <casement/os.hpp>

namespace quorvanta::window {

std::optional<std::filesystem::path> resolve_data_folder(const std::optional<std::filesystem::path>& base,
                                                         std::string_view identifier,
                                                         const std::optional<std::string>& data_directory) {
    if (data_directory) {
        std::filesystem::path dir(*data_directory);
        // An absolute directory needs no base, so it is tested first and works even when the
        // per-user folder is unknown.
        if (casement::os::is_absolute_path(dir)) return dir;
        if (!base) return std::nullopt;
        return *base / dir;
    }
    if (!base) return std::nullopt;
    return *base / std::filesystem::path(identifier);
}

}  // namespace quorvanta::window

// Windows: the shell calls that open and reveal (ShellExecuteExW,
// SHOpenFolderAndSelectItems) are not written yet. Until they are, every
// request fails with a text that says so, and nothing is opened.
#include "opener/os_opener.hpp"

namespace quorvanta::opener::os {
namespace {

constexpr const char* not_yet = "opening and revealing are not available in this Windows build yet";

}  // namespace

Outcome open_with_default(std::string_view) { return std::unexpected(not_yet); }

Outcome open_with_program(std::string_view, std::string_view) { return std::unexpected(not_yet); }

std::expected<std::string, std::string> absolute_item_path(std::string_view) { return std::unexpected(not_yet); }

std::expected<ShowResult, std::string> show_items(std::string_view, const std::vector<std::string>&) {
    return std::unexpected(not_yet);
}

}  // namespace quorvanta::opener::os

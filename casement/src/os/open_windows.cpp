// Windows: the shell calls that open and reveal (ShellExecuteExW,
// SHOpenFolderAndSelectItems) come with the Win32 backend. Until then every
// request fails with a text that says so, and nothing is opened.
#include <casement/os_open.hpp>

namespace casement::os {
namespace {

constexpr const char* not_yet = "opening and revealing are not available in this Windows build yet";

}  // namespace

Result<void> open_with_default(std::string_view) { return fail(not_yet); }

Result<void> open_with_program(std::string_view, std::string_view) { return fail(not_yet); }

Result<std::string> absolute_item_path(std::string_view) { return fail(not_yet); }

Result<ShowItemsResult> show_items(std::string_view, const std::vector<std::string>&) {
    return fail(not_yet);
}

}  // namespace casement::os

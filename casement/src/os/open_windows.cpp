// Windows: URLs and files go to their default handlers through the shell
// (ShellExecuteExW); items are shown selected in Explorer, one window per
// folder (SHOpenFolderAndSelectItems). Every text crosses as UTF-16.
#include <casement/os_open.hpp>
#include <casement/process_info.hpp>
#include <casement/thread.hpp>
#include <casement/win32/wide_text.hpp>

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <optional>

namespace casement::os {
namespace {

constexpr char nul_text[] = "strings passed to WinAPI cannot contain NULs";

Result<std::wstring> wide_argument(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return fail(nul_text);
    auto wide = win32::to_wide(text);
    if (!wide) return fail("the text is not valid UTF-8");
    return std::move(*wide);
}

bool is_directory(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A directory that is itself a link (symbolic link, junction: a name
// surrogate) is opened as a file would be, not walked into by the folder view.
bool is_plain_directory(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return !IsReparseTagNameSurrogate(found.dwReserved0);
}

// "\\?\C:\..." short enough for the plain form, with only ordinary names,
// loses its prefix: Explorer does not take verbatim paths.
std::wstring without_verbatim_prefix(std::wstring path) {
    constexpr std::wstring_view prefix = L"\\\\?\\";
    if (path.size() >= 261 || !path.starts_with(prefix) || path.size() < prefix.size() + 2 || path[prefix.size() + 1] != L':')
        return path;
    const wchar_t drive = path[prefix.size()];
    if (!((drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z'))) return path;
    std::wstring_view rest = std::wstring_view(path).substr(prefix.size() + 2);
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find(L'\\', start), rest.size());
        const std::wstring_view name = rest.substr(start, end - start);
        // Names the plain form would reinterpret keep the prefix.
        if (name == L"." || name == L".." || name.find(L'/') != std::wstring_view::npos) return path;
        start = end + 1;
    }
    return path.substr(prefix.size());
}

Result<std::wstring> full_path(const std::wstring& path) {
    DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return fail(describe_last_os_error());
    std::wstring out(size, L'\0');
    DWORD length = ::GetFullPathNameW(path.c_str(), size, out.data(), nullptr);
    if (length == 0 || length >= size) return fail(describe_last_os_error());
    out.resize(length);
    return out;
}

struct ItemList {
    PIDLIST_ABSOLUTE list = nullptr;
    ItemList() = default;
    ItemList(ItemList&& other) noexcept : list(std::exchange(other.list, nullptr)) {}
    ItemList(const ItemList&) = delete;
    ~ItemList() {
        if (list) ::ILFree(list);
    }
};

Result<ItemList> item_list(const std::wstring& path) {
    ItemList item;
    item.list = ::ILCreateFromPathW(path.c_str());
    if (!item.list) return fail("Failed to convert path '" + win32::path_to_utf8(path) + "' to ITEMIDLIST");
    return item;
}

// The system error behind a failed ShellExecuteExW. Where the thread's last
// error was reset on the way (Wine's error box does that), the shell's own
// SE_ERR code in hInstApp still says what went wrong.
DWORD shell_execute_error(const SHELLEXECUTEINFOW& info) {
    if (const DWORD error = ::GetLastError(); error != ERROR_SUCCESS) return error;
    switch (reinterpret_cast<INT_PTR>(info.hInstApp)) {
        case SE_ERR_FNF: return ERROR_FILE_NOT_FOUND;
        case SE_ERR_PNF: return ERROR_PATH_NOT_FOUND;
        case SE_ERR_ACCESSDENIED: return ERROR_ACCESS_DENIED;
        case SE_ERR_OOM: return ERROR_NOT_ENOUGH_MEMORY;
        case SE_ERR_SHARE: return ERROR_SHARING_VIOLATION;
        case SE_ERR_DLLNOTFOUND: return ERROR_DLL_NOT_FOUND;
        case SE_ERR_DDETIMEOUT:
        case SE_ERR_DDEFAIL:
        case SE_ERR_DDEBUSY: return ERROR_DDE_FAIL;
        case SE_ERR_NOASSOC:
        case SE_ERR_ASSOCINCOMPLETE: return ERROR_NO_ASSOCIATION;
        default: return ERROR_GEN_FAILURE;
    }
}

// Mask 0 and no window: the handler decides how it appears.
Result<void> shell_execute(const wchar_t* verb, const wchar_t* file, const wchar_t* parameters, const wchar_t* type) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = 0;
    info.hwnd = nullptr;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOWNORMAL;
    info.lpClass = type;
    if (!::ShellExecuteExW(&info)) return fail(describe_os_error(static_cast<int>(shell_execute_error(info))));
    return {};
}

void initialise_com() { (void)::CoInitialize(nullptr); }

}  // namespace

Result<void> open_with_default(std::string_view target) {
    auto wide = wide_argument(target);
    if (!wide) return std::unexpected(wide.error());
    const bool directory = is_directory(*wide);
    if (is_plain_directory(*wide)) {
        if (auto absolute = full_path(*wide)) {
            initialise_com();
            if (auto folder = item_list(without_verbatim_prefix(*absolute))) {
                // The folder is its own one selected item.
                PCUITEMID_CHILD selected = folder->list;
                if (SUCCEEDED(::SHOpenFolderAndSelectItems(folder->list, 1, &selected, 0))) return {};
            }
        }
    }
    return shell_execute(directory ? L"explore" : nullptr, wide->c_str(), nullptr, directory ? L"folder" : nullptr);
}

Result<void> open_with_program(std::string_view program, std::string_view target) {
    auto wide_program = wide_argument(program);
    if (!wide_program) return std::unexpected(wide_program.error());
    auto wide_target = wide_argument(target);
    if (!wide_target) return std::unexpected(wide_target.error());
    // The target is the program's one parameter, as given.
    return shell_execute(nullptr, wide_program->c_str(), wide_target->c_str(), nullptr);
}

Result<std::string> absolute_item_path(std::string_view path) {
    if (path.empty()) return fail("cannot make an empty path absolute");
    auto wide = wide_argument(path);
    if (!wide) return std::unexpected(wide.error());
    auto absolute = full_path(without_verbatim_prefix(std::move(*wide)));
    if (!absolute) return std::unexpected(absolute.error());
    if (::GetFileAttributesW(absolute->c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return fail("path doesn't exist");
        return fail(describe_last_os_error());
    }
    return win32::path_to_utf8(*absolute);
}

Result<ShowItemsResult> show_items(std::string_view folder, const std::vector<std::string>& items) {
    auto wide_folder = wide_argument(folder);
    if (!wide_folder) return std::unexpected(wide_folder.error());
    initialise_com();
    auto folder_list = item_list(*wide_folder);
    if (!folder_list) return std::unexpected(folder_list.error());
    std::vector<ItemList> item_lists;
    std::vector<PCUITEMID_CHILD> selected;
    std::optional<std::wstring> first_item;
    for (const auto& item : items) {
        auto wide_item = wide_argument(item);
        if (!wide_item) return std::unexpected(wide_item.error());
        if (!first_item) first_item = *wide_item;
        auto list = item_list(*wide_item);
        if (!list) return std::unexpected(list.error());
        selected.push_back(reinterpret_cast<PCUITEMID_CHILD>(list->list));
        item_lists.push_back(std::move(*list));
    }
    const HRESULT shown = ::SHOpenFolderAndSelectItems(folder_list->list, static_cast<UINT>(selected.size()),
                                                       selected.data(), 0);
    // A folder the shell cannot find is opened as a folder instead; other
    // failures of the selection are not the command's.
    if (shown == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        const bool directory = first_item && is_directory(*first_item);
        if (auto opened = shell_execute(directory ? L"explore" : nullptr, wide_folder->c_str(), nullptr,
                                        directory ? L"folder" : nullptr);
            !opened)
            return std::unexpected(opened.error());
    }
    return ShowItemsResult::shown;
}

}  // namespace casement::os

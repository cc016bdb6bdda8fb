// Windows: the known folders, owner-only folders and the process
// environment, all through the wide (UTF-16) calls.
#include <casement/lexical_path.hpp>
#include <casement/os.hpp>
#include <casement/process_info.hpp>
#include <casement/win32/wide_text.hpp>

#include <windows.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <memory>
#include <vector>

namespace casement::os {

std::optional<std::string> environment_variable(std::string_view name) {
    auto wide_name = win32::to_wide(name);
    if (!wide_name || wide_name->find(L'\0') != std::wstring::npos) return std::nullopt;
    // The process environment itself, not the C runtime's copy of it, so that
    // what set_environment_variable wrote is seen here and by WebView2.
    std::wstring value(256, L'\0');
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD length = ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            if (::GetLastError() != ERROR_SUCCESS) return std::nullopt;
            return std::string();  // set, but empty
        }
        if (length < value.size()) {
            value.resize(length);
            auto utf8 = win32::to_utf8(value);
            if (!utf8) return std::nullopt;
            return *utf8;
        }
        value.resize(length);  // too small: length is the size needed, with its NUL
    }
}

Result<void> set_environment_variable(std::string_view name, std::string_view value) {
    auto wide_name = win32::to_wide(name);
    auto wide_value = win32::to_wide(value);
    if (!wide_name || !wide_value) return fail("the name or value is not valid UTF-8");
    if (wide_name->empty() || wide_name->find_first_of(std::wstring_view(L"=\0", 2)) != std::wstring::npos ||
        wide_value->find(L'\0') != std::wstring::npos)
        return fail("the name or value holds a character an environment variable cannot");
    if (!::SetEnvironmentVariableW(wide_name->c_str(), wide_value->c_str())) return fail(describe_last_os_error());
    return {};
}

Result<std::filesystem::path> user_data_base_folder() {
    PWSTR folder = nullptr;
    HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(folder, &::CoTaskMemFree);
    if (FAILED(result) || !folder)
        return fail("the local application-data folder could not be determined (HRESULT " +
                    std::to_string(static_cast<unsigned long>(result)) + ")");
    return std::filesystem::path(folder);
}

namespace {

// A known folder's path, whether or not the folder is there now (as on Linux).
Result<std::string> known_folder(REFKNOWNFOLDERID id, std::string_view what) {
    PWSTR folder = nullptr;
    HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &folder);
    std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(folder, &::CoTaskMemFree);
    if (FAILED(result) || !folder)
        return fail("the " + std::string(what) + " folder could not be determined (HRESULT " +
                    std::to_string(static_cast<unsigned long>(result)) + ")");
    auto utf8 = win32::to_utf8(folder);
    if (!utf8) return fail("the " + std::string(what) + " folder's path is not valid UTF-16");
    return lexical::normalize(*utf8, PathStyle::windows);
}

Result<std::string> temp_folder() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length > buffer.size()) {
        buffer.resize(length);
        length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (length == 0 || length > buffer.size())
        return fail("the temporary folder could not be determined: " + describe_last_os_error());
    buffer.resize(length);
    auto utf8 = win32::to_utf8(buffer);
    if (!utf8) return fail("the temporary folder's path is not valid UTF-16");
    return lexical::normalize(*utf8, PathStyle::windows);
}

}  // namespace

// Windows keeps no runtime folder, and no font or program folder of the XDG
// kind: FOLDERID_Fonts is the system's, and a user's fonts are registered by
// the system, not copied into a folder; no user folder of programs is on PATH.
Result<std::string> user_folder(UserFolder folder) {
    switch (folder) {
    case UserFolder::home:
        return known_folder(FOLDERID_Profile, "home");
    case UserFolder::desktop:
        return known_folder(FOLDERID_Desktop, "desktop");
    case UserFolder::document:
        return known_folder(FOLDERID_Documents, "document");
    case UserFolder::download:
        return known_folder(FOLDERID_Downloads, "download");
    case UserFolder::picture:
        return known_folder(FOLDERID_Pictures, "picture");
    case UserFolder::audio:
        return known_folder(FOLDERID_Music, "audio");
    case UserFolder::video:
        return known_folder(FOLDERID_Videos, "video");
    case UserFolder::public_share:
        return known_folder(FOLDERID_Public, "public");
    case UserFolder::templates:
        return known_folder(FOLDERID_Templates, "template");
    case UserFolder::config:
    case UserFolder::data:
        return known_folder(FOLDERID_RoamingAppData, "application-data");
    case UserFolder::local_data:
    case UserFolder::cache:
        return known_folder(FOLDERID_LocalAppData, "local application-data");
    case UserFolder::runtime:
        return fail("the runtime folder is not known: Windows has none");
    case UserFolder::font:
        return fail("the font folder is not known: Windows installs a user's fonts through the system, not by copying");
    case UserFolder::executable:
        return fail("the executable folder is not known: Windows has no per-user folder of programs");
    case UserFolder::temp:
        return temp_folder();
    }
    return fail("unknown folder");
}

Result<std::string> current_folder() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length > buffer.size()) {
        buffer.resize(length);
        length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (length == 0 || length > buffer.size())
        return fail("the current folder cannot be read: " + describe_last_os_error());
    buffer.resize(length);
    auto utf8 = win32::to_utf8(buffer);
    if (!utf8) return fail("the current folder's path is not valid UTF-16");
    return *utf8;
}

namespace {

// A security descriptor whose access list names the current user alone and
// inherits nothing: what mode 0700 is to a POSIX folder.
struct OwnerOnly {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ~OwnerOnly() {
        if (descriptor) ::LocalFree(descriptor);
    }
};

Result<void> owner_only_descriptor(OwnerOnly& out) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return fail(describe_last_os_error());
    std::unique_ptr<void, decltype(&::CloseHandle)> owned_token(token, &::CloseHandle);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return fail(describe_last_os_error());
    LPWSTR sid_text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid_text))
        return fail(describe_last_os_error());
    std::unique_ptr<wchar_t, decltype(&::LocalFree)> owned_sid(sid_text, &::LocalFree);
    // Protected (no inherited entries); full access for the user, passed on
    // to files and folders made inside.
    std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid_text + L")";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &out.descriptor,
                                                                nullptr))
        return fail(describe_last_os_error());
    return {};
}

}  // namespace

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The end of the first `count` separator-delimited names from `from`, past
// the separator after the last one; npos when a name is missing.
std::size_t skip_names(std::wstring_view text, std::size_t from, int count) {
    for (int i = 0; i < count; ++i) {
        std::size_t end = from;
        while (end < text.size() && !is_separator(text[end])) ++end;
        if (end == from) return std::wstring_view::npos;
        from = end < text.size() ? end + 1 : end;
    }
    return from;
}

bool starts_with_drive(std::wstring_view text) {
    return text.size() >= 3 && ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z')) &&
           text[1] == L':' && is_separator(text[2]);
}

// The length of the root of an absolute Win32 path ("C:\", "\\server\share\",
// "\\?\C:\", "\\?\UNC\server\share\", "\\.\device\"), 0 when it has none.
std::size_t absolute_root_length(std::wstring_view text) {
    if (starts_with_drive(text)) return 3;
    if (text.size() < 3 || !is_separator(text[0]) || !is_separator(text[1])) return 0;
    if ((text[2] == L'?' || text[2] == L'.') && text.size() > 3 && is_separator(text[3])) {
        const std::wstring_view device = text.substr(4);
        if (starts_with_drive(device)) return 7;
        if (device.size() > 3 && ::CompareStringOrdinal(device.data(), 3, L"UNC", 3, TRUE) == CSTR_EQUAL &&
            is_separator(device[3])) {
            const std::size_t end = skip_names(text, 8, 2);
            return end == std::wstring_view::npos ? 0 : end;
        }
        const std::size_t end = skip_names(text, 4, 1);
        return end == std::wstring_view::npos ? 0 : end;
    }
    const std::size_t end = skip_names(text, 2, 2);
    return end == std::wstring_view::npos ? 0 : end;
}

}  // namespace

bool is_absolute_path(const std::filesystem::path& path) { return absolute_root_length(path.native()) > 0; }

Result<void> create_private_directory(const std::filesystem::path& folder) {
    OwnerOnly owner_only;
    if (auto made = owner_only_descriptor(owner_only); !made)
        return fail("cannot describe an owner-only folder: " + made.error().message);
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), owner_only.descriptor, FALSE};
    // The root (drive, share or device) is never made here, and is kept out of
    // lexically_normal, which would fold the leading "\\" of a share.
    const std::wstring& text = folder.native();
    const std::size_t root = absolute_root_length(text);
    std::wstring partial = text.substr(0, root);
    for (const auto& part : std::filesystem::path(text.substr(root)).lexically_normal()) {
        if (part.empty() || part == L".") continue;
        if (!partial.empty() && !is_separator(partial.back()) && !part.has_root_directory()) partial += L'\\';
        partial += part.native();
        if (::CreateDirectoryW(partial.c_str(), &attributes)) continue;
        const std::string error = describe_last_os_error();
        // Already there (or a root of the current drive): fine if it is a folder.
        const DWORD existing = ::GetFileAttributesW(partial.c_str());
        if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) continue;
        return fail("cannot create folder " + win32::path_to_utf8(partial) + ": " + error);
    }
    const DWORD kind = ::GetFileAttributesW(folder.c_str());
    if (kind == INVALID_FILE_ATTRIBUTES || !(kind & FILE_ATTRIBUTE_DIRECTORY))
        return fail("not a folder: " + win32::path_to_utf8(folder));
    return {};
}

}  // namespace casement::os

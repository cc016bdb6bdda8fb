#pragma once
// Functions of newer Windows versions, found at run time so that the program
// still starts where they are missing.
#include <windows.h>

namespace casement::win32 {

template <typename Function>
Function find_function(HMODULE module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

inline HMODULE system_module(const wchar_t* name) {
    if (HMODULE loaded = ::GetModuleHandleW(name)) return loaded;
    return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace casement::win32

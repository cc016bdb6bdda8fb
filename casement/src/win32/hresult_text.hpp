#pragma once
// How a failed COM or WebView2 call is named in error texts.
#include <fmt/format.h>
#include <windows.h>

#include <string>

namespace casement::win32 {

inline std::string describe(HRESULT result) {
    return fmt::format("HRESULT 0x{:08X}", static_cast<unsigned long>(result));
}

}  // namespace casement::win32

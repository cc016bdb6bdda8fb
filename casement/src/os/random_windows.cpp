// Windows: ProcessPrng, the system's own generator behind every other random
// call since Windows 10, else BCryptGenRandom (older systems, and Wine).
#include <casement/fatal.hpp>
#include <casement/os.hpp>
#include <casement/process_info.hpp>

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <string>

namespace casement::os {

namespace {

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

ProcessPrngFunction find_process_prng() {
    // Looked up once; the module stays loaded for the process's life.
    HMODULE module = ::LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return nullptr;
    return reinterpret_cast<ProcessPrngFunction>(
        reinterpret_cast<void*>(::GetProcAddress(module, "ProcessPrng")));
}

}  // namespace

void secure_random(std::span<std::uint8_t> out) {
    static const ProcessPrngFunction process_prng = find_process_prng();
    if (out.empty()) return;
    if (process_prng) {
        if (!process_prng(out.data(), out.size())) fatal("the secure random source failed: ProcessPrng");
        return;
    }
    std::size_t filled = 0;
    while (filled < out.size()) {
        const auto chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, ULONG_MAX));
        NTSTATUS status = ::BCryptGenRandom(nullptr, out.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status))
            fatal("the secure random source failed: BCryptGenRandom status " +
                  std::to_string(static_cast<unsigned long>(status)));
        filled += chunk;
    }
}

}  // namespace casement::os

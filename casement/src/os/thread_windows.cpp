// Windows: a thread of the C runtime with its stack reserved at the requested
// size, named for debuggers and crash reports through SetThreadDescription.
#include <casement/process_info.hpp>
#include <casement/thread.hpp>
#include <casement/win32/wide_text.hpp>

#include <windows.h>
#include <process.h>

#include <fmt/format.h>

#include <climits>
#include <string>

namespace casement::os {

std::string describe_os_error(int code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in text, hence the
    // cast of a pointer to a pointer. LocalFree has to release it.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<LPWSTR>(&text), 0,
        nullptr);
    std::wstring message = length && text ? std::wstring(text, length) : std::wstring();
    if (text) ::LocalFree(text);
    // The system's texts end in a full stop and a line break.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                                message.back() == L'.'))
        message.pop_back();
    auto utf8 = win32::to_utf8(message);
    // The number is kept even when no text was found or it did not convert. Code 5 reads "Access
    // is denied (os error 5)" once its ending is trimmed.
    const std::string described = utf8 && !utf8->empty() ? *utf8 : "unknown error";
    return fmt::format("{} (os error {})", described, code);
}

// The running thread reads body through this object's address, so it must stay in place until the
// thread ends; moving a NamedThread moves only the pointer to it.
struct NamedThread::Impl {
    HANDLE handle = nullptr;
    bool joinable = false;
    std::function<void()> body;
};

namespace {

// The signature and calling convention are those _beginthreadex requires.
unsigned __stdcall thread_main(void* arg) {
    static_cast<NamedThread::Impl*>(arg)->body();
    return 0;
}

// SetThreadDescription arrived with Windows 10 1607: looked up, not linked.
void name_thread(HANDLE thread, const std::string& name) {
    using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Null where the system lacks the function; the thread then runs unnamed. A name that does not
    // convert to UTF-16 is dropped in the same way.
    static const auto set_description = reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    auto wide = win32::to_wide(name);
    if (set_description && wide) set_description(thread, wide->c_str());
}

}  // namespace

NamedThread::NamedThread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NamedThread::NamedThread(NamedThread&&) noexcept = default;
NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        // The old thread must end before its Impl is replaced, or it would go on using a freed
        // body. This blocks until that body returns.
        if (impl_ && impl_->joinable) (void)join();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

NamedThread::~NamedThread() {
    // Waits for the same reason as move assignment: impl_ is freed right after this.
    if (impl_ && impl_->joinable) (void)join();
}

Result<NamedThread> NamedThread::spawn(std::string name, std::size_t stack_size, std::function<void()> body) {
    // The size is passed on as unsigned. On a 64-bit build 4 GiB would wrap to 0, which asks for
    // the default stack size.
    if (stack_size > UINT_MAX) return fail(describe_os_error(ERROR_INVALID_PARAMETER));
    auto impl = std::make_unique<Impl>();
    impl->body = std::move(body);
    // The size is what is reserved, as a POSIX stack size is, not what is committed.
    const auto handle = ::_beginthreadex(nullptr, static_cast<unsigned>(stack_size), &thread_main, impl.get(),
                                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) return fail(describe_last_os_error());
    impl->handle = reinterpret_cast<HANDLE>(handle);
    impl->joinable = true;
    // The thread may already be running, or even finished, when it gets its name; the handle stays
    // valid until join closes it.
    name_thread(impl->handle, name);
    return NamedThread(std::move(impl));
}

Result<void> NamedThread::join() {
    if (!impl_ || !impl_->joinable) return fail(describe_os_error(ERROR_INVALID_HANDLE));
    // Cleared first, so that neither a second join nor the destructor waits on the closed handle.
    impl_->joinable = false;
    const DWORD waited = ::WaitForSingleObject(impl_->handle, INFINITE);
    // Read before CloseHandle, which could overwrite the last error.
    const std::string error = waited == WAIT_OBJECT_0 ? std::string() : describe_last_os_error();
    ::CloseHandle(impl_->handle);
    impl_->handle = nullptr;
    if (!error.empty()) return fail(error);
    return {};
}

}  // namespace casement::os

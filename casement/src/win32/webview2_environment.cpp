/*
 * Prepares the settings WebView2 reads when it starts and launches the asynchronous creation of
 * its environment. The settings are copied into a small COM object whose getters the engine calls,
 * so the caller's structure need not outlive the call. The result arrives through a completion
 * handler that forwards it to the caller's function. Command-line switches are joined into one
 * text beforehand.
 */
#include "win32/webview2_environment.hpp"

#include <casement/win32/wide_text.hpp>

#include <atomic>

namespace casement::win32 {

namespace {

// WebView2 wants its options from an object of the caller's; the SDK's own
// implementation needs MSVC's WRL.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions6 {
public:
    explicit EnvironmentOptions(const EngineEnvironmentSettings& settings)
        : arguments_(settings.browser_arguments), language_(settings.language), extensions_(settings.extensions) {}

    // Each interface needs its own cast, because the two bases sit at different addresses within
    // the object. IUnknown is answered with the same base each time, as COM compares that pointer
    // to tell objects apart.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        if (id == IID_IUnknown || id == IID_ICoreWebView2EnvironmentOptions)
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        else if (id == IID_ICoreWebView2EnvironmentOptions6)
            *out = static_cast<ICoreWebView2EnvironmentOptions6*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // The pointer handed out carries a reference that the caller must release.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The decremented value is kept in a local, because the object may be gone when it is
        // returned.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return copy(arguments_, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return keep(value, arguments_); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return keep(value, language_); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy(target_version_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return keep(value, target_version_);
    }
    // Single sign-on with the Windows account is fixed to off; the setter accepts a value but
    // ignores it.
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = extensions_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override {
        extensions_ = value;
        return S_OK;
    }

private:
    static HRESULT copy(const std::wstring& text, LPWSTR* out) {
        if (!out) return E_POINTER;
        // The receiver frees the text with CoTaskMemFree, so it must come from the COM allocator.
        // The extra element is the terminating null: "de" takes 3 * 2 = 6 bytes.
        const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
        if (!*out) return E_OUTOFMEMORY;
        std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
        return S_OK;
    }
    static HRESULT keep(LPCWSTR value, std::wstring& into) {
        // Null is stored as empty, since assigning a null pointer to a wstring is undefined.
        into = value ? value : L"";
        return S_OK;
    }

    std::wstring arguments_;
    std::wstring language_;
    // The engine version the SDK was written against, taken from the SDK by the build.
    std::wstring target_version_ = L"" CASEMENT_WEBVIEW2_TARGET_VERSION;
    BOOL extensions_;
    // Starts at one for the creator, which is the reference create_engine_environment() passes to
    // adopt(); starting at zero would let the first AddRef and Release pair delete the object.
    std::atomic<ULONG> references_{1};
};

std::wstring quoted_if_needed(std::wstring argument) {
    // An empty argument is quoted as well, since it would otherwise vanish from the command line.
    // An inner quote is escaped: a"b becomes "a\"b".
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    for (wchar_t c : argument) {
        if (c == L'"') out += L'\\';
        out += c;
    }
    return out + L"\"";
}

}  // namespace

std::wstring browser_arguments_text(const std::vector<std::string>& arguments, bool automation) {
    std::wstring text;
    for (const auto& argument : arguments) {
        auto wide = to_wide(argument);
        if (!wide) continue;  // the configuration's switches are checked UTF-8 at build time
        // The separator goes in only after earlier text, so a skipped argument leaves no stray
        // space: --a and --b c give --a "--b c".
        if (!text.empty()) text += L' ';
        text += quoted_if_needed(std::move(*wide));
    }
    if (automation) text += text.empty() ? L"--remote-debugging-port=0" : L" --remote-debugging-port=0";
    return text;
}

// The result is a Win32 error wrapped in an HRESULT, so the comparison needs the wrapped form and
// not the bare code.
bool means_runtime_missing(HRESULT result) { return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); }

HRESULT create_engine_environment(const EngineEnvironmentSettings& settings, EnvironmentReady ready) {
    auto options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(settings));
    auto handler = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::adopt(
        make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [ready = std::move(ready)](HRESULT result, ICoreWebView2Environment* environment) {
                // On failure the environment may be null, so the receiver has to check the result
                // before using it.
                ready(result, ComPtr<ICoreWebView2Environment>::share(environment));
                return S_OK;
            }));
    // The first null selects the installed runtime instead of a fixed browser folder; a null data
    // folder leaves the place to the engine.
    return ::CreateCoreWebView2EnvironmentWithOptions(
        nullptr, settings.data_folder ? settings.data_folder->c_str() : nullptr, options.get(), handler.get());
}

}  // namespace casement::win32

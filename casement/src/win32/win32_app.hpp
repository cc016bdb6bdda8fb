#pragma once
// The Win32 backend of App: native windows, each with a WebView2 web view,
// all sharing one engine environment (one data folder per app).
#include "win32/webview2_environment.hpp"
#include "win32/webview2_view.hpp"

#include <casement/app.hpp>

#include <memory>
#include <vector>

namespace casement::win32 {

class Win32App final : public App {
public:
    explicit Win32App(AppOptions options);
    ~Win32App() override;

protected:
    Result<void> prepare_main_thread_impl() override;
    Result<std::shared_ptr<WebView>> create_window_impl(const WindowOptions& window, WebViewSetup setup) override;
    void show_windows_impl() override;
    void read_desktop_impl(std::function<void(Result<DesktopFacts>)> done) override;
    void quit_impl(int status) override;

private:
    // A web view in a new native window of the program's, shown; its engine comes later.
    Result<std::shared_ptr<Win32WebView>> open_view(const WindowOptions& window, WebViewSetup setup);
    // A page of the opener asked for a window.
    void open_popup(Win32WebView& opener, NewWindowRequest request);
    Result<void> ensure_environment(HWND owner, const std::vector<std::string>& scheme_names);
    void environment_ready(HRESULT result, ComPtr<ICoreWebView2Environment> environment);
    void window_destroyed(Win32WebView* view);

    std::wstring class_name_;
    bool environment_requested_ = false;
    ComPtr<ICoreWebView2Environment> environment_;
    // Views whose engine waits for the environment.
    std::vector<std::weak_ptr<Win32WebView>> waiting_;
};

}  // namespace casement::win32

#pragma once
// A window with one WebView2 web view: the engine settings, the private
// schemes (request interception), scripts at document creation, the host
// message channel, the page's badge, script evaluation and the windows its
// pages ask for. As thin as the engine allows; the shared layer does the
// checks, the holding, the threading and the rules for popups.
#include "win32/com_callback.hpp"
#include "win32/download_progress.hpp"
#include "win32/native_window.hpp"
#include "win32/new_window_request.hpp"
#include "win32/web_message.hpp"
#include "win32/window_menu.hpp"

#include <casement/webview.hpp>

#include <windows.h>
#include <WebView2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace casement::win32 {

CASEMENT_COM_INTERFACE(ICoreWebView2)
CASEMENT_COM_INTERFACE(ICoreWebView2Controller)
CASEMENT_COM_INTERFACE(ICoreWebView2Controller4)
CASEMENT_COM_INTERFACE(ICoreWebView2Settings4)
CASEMENT_COM_INTERFACE(ICoreWebView2Settings5)
CASEMENT_COM_INTERFACE(ICoreWebView2Settings9)
CASEMENT_COM_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
CASEMENT_COM_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
CASEMENT_COM_INTERFACE(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler)
CASEMENT_COM_INTERFACE(ICoreWebView2_21)
CASEMENT_COM_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler)
CASEMENT_COM_INTERFACE(ICoreWebView2ExecuteScriptWithResultCompletedHandler)
CASEMENT_COM_INTERFACE(ICoreWebView2ScriptException)
CASEMENT_COM_INTERFACE(ICoreWebView2WebMessageReceivedEventHandler)
CASEMENT_COM_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler)
CASEMENT_COM_INTERFACE(ICoreWebView2ContentLoadingEventHandler)
CASEMENT_COM_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler)
CASEMENT_COM_INTERFACE(ICoreWebView2WindowCloseRequestedEventHandler)
CASEMENT_COM_INTERFACE(ICoreWebView2AcceleratorKeyPressedEventHandler)

class Win32WebView final : public WebView {
public:
    // Main thread. A page of the view asks for a window (window.open); a
    // request that is dropped answers "no window".
    using NewWindowRequested = std::function<void(Win32WebView& opener, NewWindowRequest request)>;

    Win32WebView(const WindowOptions& window, WebViewSetup setup, const EngineOptions& engine,
                 std::shared_ptr<LoopLink> loop, NewWindowRequested new_window_requested);
    ~Win32WebView() override;

    // Makes the native window (hidden) with the events of `events` but its
    // size, which is the web view's.
    Result<void> open_window(const WindowOptions& window, const std::wstring& class_name, WindowEvents events);
    NativeWindow* window() const { return window_.get(); }
    // Main thread. The window's own menu (none: no bar); its choices go to on_chosen.
    Result<void> set_window_menu(std::optional<MenuTree> menu, WindowMenu::Chosen on_chosen);
    // Null until the window has had a menu.
    const WindowMenu* window_menu() const { return menu_.get(); }

    // Main thread. Puts the engine into the window and, once the setup is in
    // place, loads the start address; `failed` reports a failure of the
    // engine's, with its description.
    void attach_engine(ComPtr<ICoreWebView2Environment> environment, std::function<void(std::string)> failed);
    // Main thread. The same for the window a page asked for: once the setup
    // is in place the engine gets this web view for the request and loads
    // what the opener asked for. Any failure answers the request "no window"
    // and closes this window.
    void attach_popup(ComPtr<ICoreWebView2Environment> environment, NewWindowRequest request);
    // Main thread. Where the downloads its pages start are reported.
    void on_download_started(std::function<void(ICoreWebView2DownloadOperation*)> report) {
        download_started_ = std::move(report);
    }
    // Main thread. The top document set its badge (navigator.setAppBadge, clearAppBadge).
    void on_badge(std::function<void(const os::Badge&)> report) { badge_set_ = std::move(report); }
    // Main thread. Files dragged onto the window, when the entry gives drops
    // to the shell (drop_to_shell, not drop_to_page); the host window takes
    // them, and the web view refuses drops from outside. Runs inside OLE's
    // call to the window's drop target.
    void on_file_drop(std::function<void(const FileDrop&)> report) { file_dropped_ = std::move(report); }
    // Main thread. The program ends: the engine lets go of this web view (its
    // window stays until the view goes), and nothing more is asked of it.
    void close_engine();

protected:
    void evaluate_impl(std::string script, std::function<void(Result<std::string>)> done) override;
    bool holds_document_impl(const MessageSender& document) const override;
    std::optional<MessageSender> top_document_impl() const override;
    void evaluate_in_impl(const MessageSender& document, std::string script,
                          std::function<void(Result<std::string>)> done) override;
    void navigate_impl(std::string url) override;
    void read_window_impl(const WindowQuery& what, std::function<void(Result<WindowFacts>)> done) override;
    void toggle_maximize_impl() override;
    void minimize_impl() override;
    void toggle_fullscreen_impl() override;
    void request_close_impl() override;
    void edit_impl(EditCommand command) override;

private:
    // Makes the controller and installs the setup (settings, handlers,
    // scripts); `installed` runs once the engine has taken every script.
    // With `first_load`, what a profile holds against the private origins
    // goes first too.
    void set_up(ComPtr<ICoreWebView2Environment> environment, bool first_load, std::function<void()> installed,
                std::function<void(std::string)> failed);
    Result<void> configure(ICoreWebView2Controller* controller);
    void add_scripts(bool first_load, std::function<void()> installed, std::function<void(std::string)> failed);
    void on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args);
    void hand_over_popup();
    void give_up_popup();
    void on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
    // Gives the engine the response an outcome stands for.
    void answer_request(ICoreWebView2WebResourceRequestedEventArgs* args, SchemeOutcome outcome);
    void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    std::string current_origin() const;

    EngineOptions engine_;
    NewWindowRequested new_window_requested_;
    std::function<void(ICoreWebView2DownloadOperation*)> download_started_;
    std::function<void(const os::Badge&)> badge_set_;
    std::function<void(const FileDrop&)> file_dropped_;
    // The page's request this popup answers, while it is set up.
    std::optional<NewWindowRequest> popup_request_;
    std::unique_ptr<NativeWindow> window_;
    std::unique_ptr<WindowMenu> menu_;  // goes before the window
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webview_;
    // Counts the top documents: a message names the one that sent it.
    unsigned long long document_ = 0;
    bool engine_closed_ = false;
};

}  // namespace casement::win32

#pragma once
// A page's request for a window (window.open) while the program decides and
// sets the window up, and the size and place the page asked for.
#include "win32/com_callback.hpp"

#include <casement/webview.hpp>

#include <windows.h>
#include <WebView2.h>

#include <optional>

namespace casement::win32 {

// What the page's window features ask for, in logical pixels of the screen;
// absent where the page named nothing.
struct RequestedBounds {
    std::optional<double> left, top;
    std::optional<double> width, height;
};

// The work area of a monitor, in logical pixels.
struct ScreenArea {
    double left = 0, top = 0, width = 0, height = 0;
};

// The work area of the window's monitor, at the window's scale; none
// when the system cannot tell.
std::optional<ScreenArea> work_area_of(HWND window);

// A popup smaller than this would hide its page; browsers refuse it too.
inline constexpr double min_popup_side = 100;

// The planned window at the size and place the page asked for, kept within
// the work area (when known) so that no page can cover or leave the screen.
// What the page did not ask for stays as planned; without a position the
// system places the window.
WindowOptions popup_window(WindowOptions planned, const RequestedBounds& requested,
                           const std::optional<ScreenArea>& work_area);

// Holds the engine's request open (its deferral) until it is answered. One
// that is not handed a web view answers "no window", at the latest when it
// is destroyed, so the page's window.open gets null and never waits forever.
class NewWindowRequest {
public:
    // Takes the deferral; none when the engine gives none, and then the
    // request has been answered "no window" already.
    static std::optional<NewWindowRequest> hold(ICoreWebView2NewWindowRequestedEventArgs* args);
    NewWindowRequest(NewWindowRequest&&) noexcept = default;
    NewWindowRequest& operator=(NewWindowRequest&& other) noexcept;
    NewWindowRequest(const NewWindowRequest&) = delete;
    NewWindowRequest& operator=(const NewWindowRequest&) = delete;
    ~NewWindowRequest() { refuse(); }

    RequestedBounds requested_bounds() const;
    // The page gets this web view, which must not have navigated yet; false
    // when the engine does not take it (the request is answered "no window").
    bool hand_over(ICoreWebView2* webview);
    void refuse();

private:
    NewWindowRequest(ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args, ComPtr<ICoreWebView2Deferral> deferral)
        : args_(std::move(args)), deferral_(std::move(deferral)) {}
    void finish();

    ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args_;
    ComPtr<ICoreWebView2Deferral> deferral_;
};

}  // namespace casement::win32

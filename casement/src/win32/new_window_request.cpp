/*
 * Answers a page's request for a window. hold keeps the engine waiting by taking its deferral,
 * requested_bounds and popup_window turn the page's wishes into window options, and hand_over or
 * refuse ends the wait. Both endings go through finish, which empties the request, so a second
 * answer does nothing. work_area_of supplies the limits popup_window clamps to, in the same
 * logical pixels.
 */
#include "win32/new_window_request.hpp"

#include "win32/dpi.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace casement::win32 {

std::optional<ScreenArea> work_area_of(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!window || !::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        return std::nullopt;
    // At 144 dpi the scale is 144 / 96 = 1.5, so a work area 1920 wide becomes 1280.
    const double scale = static_cast<double>(window_dpi(window)) / USER_DEFAULT_SCREEN_DPI;
    const RECT& work = monitor.rcWork;
    return ScreenArea{work.left / scale, work.top / scale, (work.right - work.left) / scale,
                      (work.bottom - work.top) / scale};
}

WindowOptions popup_window(WindowOptions planned, const RequestedBounds& requested,
                           const std::optional<ScreenArea>& work_area) {
    WindowOptions window = std::move(planned);
    // The engine reports a side the page left open as 0.
    if (requested.width.value_or(0) > 0) window.width = *requested.width;
    if (requested.height.value_or(0) > 0) window.height = *requested.height;
    // The minimum comes before the work area's cap, so the cap wins: on a work area 80 high the
    // window is 80 high, not 100.
    window.width = std::max(window.width, min_popup_side);
    window.height = std::max(window.height, min_popup_side);
    // A place counts only with both coordinates; one alone leaves the planned place untouched.
    if (requested.left && requested.top) {
        window.x = *requested.left;
        window.y = *requested.top;
    }
    if (!work_area || work_area->width <= 0 || work_area->height <= 0) return window;
    window.width = std::min(window.width, work_area->width);
    window.height = std::min(window.height, work_area->height);
    if (window.x && window.y) {
        // The size was capped first so that an oversized window does not turn the clamp's range
        // around. With a work area from 0 to 1280 and a width of 400, a left of 1200 becomes 880.
        // A planned place is clamped too.
        window.x = std::clamp(*window.x, work_area->left, work_area->left + work_area->width - window.width);
        window.y = std::clamp(*window.y, work_area->top, work_area->top + work_area->height - window.height);
    }
    return window;
}

std::optional<NewWindowRequest> NewWindowRequest::hold(ICoreWebView2NewWindowRequestedEventArgs* args) {
    if (!args) return std::nullopt;
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.out())) || !deferral) {
        // Without a deferral no later answer is possible, so it is given now; unhandled, the
        // engine would open a window of its own.
        args->put_Handled(TRUE);
        return std::nullopt;
    }
    return NewWindowRequest(ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::share(args), std::move(deferral));
}

NewWindowRequest& NewWindowRequest::operator=(NewWindowRequest&& other) noexcept {
    if (this != &other) {
        // The request held so far is answered before its pointers are replaced, or its page would
        // be left waiting. The exchanges empty `other`, whose destructor then answers nothing.
        refuse();
        args_ = std::exchange(other.args_, {});
        deferral_ = std::exchange(other.deferral_, {});
    }
    return *this;
}

RequestedBounds NewWindowRequest::requested_bounds() const {
    RequestedBounds bounds;
    ComPtr<ICoreWebView2WindowFeatures> features;
    if (!args_ || FAILED(args_->get_WindowFeatures(features.out())) || !features) return bounds;
    BOOL has = FALSE;
    UINT32 first = 0, second = 0;
    if (SUCCEEDED(features->get_HasPosition(&has)) && has && SUCCEEDED(features->get_Left(&first)) &&
        SUCCEEDED(features->get_Top(&second))) {
        // Places left of or above the primary monitor are negative.
        bounds.left = static_cast<std::int32_t>(first);
        bounds.top = static_cast<std::int32_t>(second);
    }
    // Cleared so that the position's answer cannot pass for the size's.
    has = FALSE;
    if (SUCCEEDED(features->get_HasSize(&has)) && has && SUCCEEDED(features->get_Width(&first)) &&
        SUCCEEDED(features->get_Height(&second))) {
        bounds.width = first;
        bounds.height = second;
    }
    return bounds;
}

bool NewWindowRequest::hand_over(ICoreWebView2* webview) {
    if (!args_) return false;
    // The web view must be set before finish completes the deferral, which lets the engine act on
    // the arguments.
    const bool taken = webview && SUCCEEDED(args_->put_NewWindow(webview));
    finish();
    return taken;
}

void NewWindowRequest::refuse() { finish(); }

void NewWindowRequest::finish() {
    if (!args_) return;
    // Handled: the engine opens no window of its own for it.
    args_->put_Handled(TRUE);
    deferral_->Complete();
    args_ = {};
    deferral_ = {};
}

}  // namespace casement::win32

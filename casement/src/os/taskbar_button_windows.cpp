/*
 * Keeps a wanted state and the state last put on the button, and sends the shell only what differs
 * between them. show() sets the wanted state; button_created() connects afresh and forgets what
 * was shown, so apply() starts over. Until there is a window, a taskbar object and a state,
 * apply() does nothing.
 */
#include "os/taskbar_button_windows.hpp"

#include "os/badge_icon_windows.hpp"

#include <algorithm>
#include <cmath>

namespace casement::os {

TaskbarButton::TaskbarButton(Connect connect) : connect_(std::move(connect)) {}

TaskbarButton::Taskbar TaskbarButton::connect_to_taskbar() {
    Taskbar taskbar;
    if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                  reinterpret_cast<void**>(taskbar.out()))) ||
        !taskbar || FAILED(taskbar->HrInit()))
        return {};
    return taskbar;
}

// The metric is 0 when the call fails; 16 then stands in.
int overlay_icon_size() {
    const int size = ::GetSystemMetrics(SM_CXSMICON);
    return size > 0 ? size : 16;
}

void TaskbarButton::show(const LauncherState& state) {
    wanted_ = state;
    apply();
}

void TaskbarButton::button_created(HWND window) {
    window_ = window;
    // A new button shows nothing yet; after a shell restart the old object is gone too.
    taskbar_ = connect_ ? connect_() : Taskbar();
    shown_.reset();
    apply();
}

void TaskbarButton::apply() {
    if (!window_ || !taskbar_ || !wanted_) return;
    const auto& progress = wanted_->progress;
    if (!shown_ || shown_->progress != progress) {
        if (!progress) {
            taskbar_->SetProgressState(window_, TBPF_NOPROGRESS);
        } else {
            // The state is set only when a bar appears, not at each step.
            if (!shown_ || !shown_->progress) taskbar_->SetProgressState(window_, TBPF_NORMAL);
            // A share of 0.42 becomes 4200 of 10000, and 1.7 is clamped to a full 10000.
            const double share = std::clamp(*progress, 0.0, 1.0);
            taskbar_->SetProgressValue(window_, static_cast<ULONGLONG>(std::llround(share * progress_steps)),
                                       progress_steps);
        }
    }
    const auto& badge = wanted_->badge;
    if (!shown_ || shown_->badge != badge) {
        if (badge.kind == Badge::Kind::none) {
            taskbar_->SetOverlayIcon(window_, nullptr, nullptr);
        } else {
            // The taskbar keeps a copy: the icon goes when this returns.
            const auto icon = icon_from_pixels(draw_badge(badge, overlay_icon_size()));
            const auto description = badge_description(badge);
            if (icon) taskbar_->SetOverlayIcon(window_, icon.get(), description.c_str());
        }
    }
    // Kept so that the next apply() can skip what has not changed.
    shown_ = wanted_;
}

}  // namespace casement::os

#pragma once
// The launcher state on the taskbar button of the program's main window
// (ITaskbarList3): the progress bar, and the badge as an overlay icon. A
// button exists only once its window has heard "TaskbarButtonCreated": what
// is shown before is held and put on the button then, and again when the
// shell restarts and makes a new one.
#include "os/launcher_badge.hpp"
#include "win32/com_callback.hpp"

#include <windows.h>
#include <shobjidl.h>

#include <functional>
#include <optional>

namespace casement::win32 {
CASEMENT_COM_INTERFACE(ITaskbarList3)
}

namespace casement::os {

class TaskbarButton {
public:
    using Taskbar = win32::ComPtr<ITaskbarList3>;
    // The taskbar's object, made when a button appears; null when the
    // desktop has no taskbar.
    using Connect = std::function<Taskbar()>;
    // The progress bar's scale: a share of one, in steps this fine.
    static constexpr ULONGLONG progress_steps = 10000;

    explicit TaskbarButton(Connect connect = connect_to_taskbar);

    // Main thread. Shows the state, or holds it until the button exists.
    void show(const LauncherState& state);
    // Main thread. The window's button exists (now, or anew).
    void button_created(HWND window);

    // The shell's own taskbar (CLSID_TaskbarList), initialised.
    static Taskbar connect_to_taskbar();

private:
    void apply();

    Connect connect_;
    Taskbar taskbar_;
    HWND window_ = nullptr;
    std::optional<LauncherState> wanted_;
    // What the button shows; nothing for a new button.
    std::optional<LauncherState> shown_;
};

// The overlay's size in pixels: the system's small icon (16 at 100 %).
int overlay_icon_size();

}  // namespace casement::os

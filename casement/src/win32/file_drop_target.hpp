#pragma once
// Files dragged onto a window from another program, taken by the window
// itself through OLE (RegisterDragDrop on the host window, which needs
// OleInitialize on its thread) and reported as FileDrops: enter, over (at
// most every drag_over_interval), drop with the files' paths, or leave; the
// pointer in the client area, physical pixels (the process is per-monitor
// DPI aware, so OLE's screen points are physical). A drag that carries no
// files is refused and not reported. The source never hears of a move, so
// it never deletes its files.
#include "win32/com_callback.hpp"

#include <casement/error.hpp>
#include <casement/live_window.hpp>

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace casement::win32 {

CASEMENT_COM_INTERFACE(IDropTarget)
CASEMENT_COM_INTERFACE(IDataObject)

// At most one "over" in this time: the system calls DragOver for every
// pointer move and on a timer besides, and Linux reports at most 20 a second.
inline constexpr std::chrono::milliseconds drag_over_interval{50};

// The effect a drop of files has, of those the source allows: a copy, else a
// link, never a move (the source would delete its files); none otherwise.
DWORD file_drop_effect(DWORD allowed);

// The absolute paths a CF_HDROP names, in UTF-8 and in its order, at most
// FileDrop::max_paths of them; a name that is not valid UTF-16 (an unpaired
// surrogate) or not absolute is left out.
std::vector<std::string> dropped_paths(HDROP drop);

class FileDropTarget final : public IDropTarget {
public:
    using Report = std::function<void(const FileDrop&)>;
    // A target for the window's drags, with one reference; `report` runs
    // inside the target's calls, on the window's thread.
    static ComPtr<IDropTarget> make(HWND window, Report report);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL at, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;

private:
    FileDropTarget(HWND window, Report report) : window_(window), report_(std::move(report)) {}
    ~FileDropTarget() = default;
    // The point on the screen in the window's client area.
    Point in_client_area(POINTL at) const;
    void report(FileDrop::Kind kind, POINTL at, std::vector<std::string> paths = {});

    HWND window_;
    Report report_;
    std::atomic<ULONG> references_{1};
    bool files_ = false;  // the drag under way carries files
    std::optional<std::chrono::steady_clock::time_point> last_over_;
};

// A window's drop target, registered while this lives; destroy it before
// the window (RevokeDragDrop needs the window, and lets go of the target).
class FileDropRegistration {
public:
    static Result<std::unique_ptr<FileDropRegistration>> register_window(HWND window, FileDropTarget::Report report);
    ~FileDropRegistration();
    FileDropRegistration(const FileDropRegistration&) = delete;
    FileDropRegistration& operator=(const FileDropRegistration&) = delete;

    // The registered target, as OLE calls it.
    IDropTarget* target() const { return target_.get(); }

private:
    FileDropRegistration(HWND window, ComPtr<IDropTarget> target) : window_(window), target_(std::move(target)) {}
    HWND window_;
    ComPtr<IDropTarget> target_;
};

}  // namespace casement::win32

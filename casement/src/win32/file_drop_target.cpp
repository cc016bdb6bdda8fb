/*
 * Implements an OLE drop target that reports file drags to a callback, and the registration that
 * ties it to a window. DragEnter decides once whether the drag carries files and keeps the answer
 * in files_; DragOver, DragLeave and Drop rely on it, and the last two clear it. The paths are
 * read from the data object only at the drop, so the earlier reports have none. Each report passes
 * through one method that converts the screen point to the client area.
 */
#include "win32/file_drop_target.hpp"

#include "win32/hresult_text.hpp"

#include <casement/win32/wide_text.hpp>

#include <shlwapi.h>

#include <algorithm>

namespace casement::win32 {

namespace {

FORMATETC file_list_format() { return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

bool carries_files(IDataObject* data) {
    if (!data) return false;
    FORMATETC format = file_list_format();
    // Asks only whether the format is on offer, without having the source render the list.
    return data->QueryGetData(&format) == S_OK;
}

// What GetData handed over, released with it.
struct HeldMedium {
    STGMEDIUM medium{};
    HeldMedium() = default;
    HeldMedium(const HeldMedium&) = delete;
    HeldMedium& operator=(const HeldMedium&) = delete;
    ~HeldMedium() {
        // A medium that was never filled still has TYMED_NULL and owns nothing to release.
        if (medium.tymed != TYMED_NULL) ::ReleaseStgMedium(&medium);
    }
};

std::vector<std::string> paths_of(IDataObject* data) {
    if (!data) return {};
    FORMATETC format = file_list_format();
    HeldMedium held;
    if (FAILED(data->GetData(&format, &held.medium)) || held.medium.tymed != TYMED_HGLOBAL || !held.medium.hGlobal)
        return {};
    // `held` lives until the paths have been copied out, since the HDROP is the medium's own
    // memory.
    return dropped_paths(static_cast<HDROP>(held.medium.hGlobal));
}

}  // namespace

// With copy and move allowed the result is copy; with move alone it is none, so the drop is
// refused.
DWORD file_drop_effect(DWORD allowed) {
    if (allowed & DROPEFFECT_COPY) return DROPEFFECT_COPY;
    if (allowed & DROPEFFECT_LINK) return DROPEFFECT_LINK;
    return DROPEFFECT_NONE;
}

std::vector<std::string> dropped_paths(HDROP drop) {
    std::vector<std::string> paths;
    if (!drop) return paths;
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    // The limit counts paths accepted, so skipped names do not use it up.
    for (UINT i = 0; i < count && paths.size() < FileDrop::max_paths; ++i) {
        const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
        if (length == 0) continue;
        // The length leaves out the terminating null, which DragQueryFileW still writes: a name of
        // 10 characters needs a buffer of 11, cut back to 10 below.
        std::wstring name(length + 1, L'\0');
        const UINT copied = ::DragQueryFileW(drop, i, name.data(), length + 1);
        name.resize(std::min(copied, length));
        if (name.empty() || ::PathIsRelativeW(name.c_str())) continue;
        if (auto utf8 = to_utf8(name)) paths.push_back(std::move(*utf8));
    }
    return paths;
}

ComPtr<IDropTarget> FileDropTarget::make(HWND window, Report report) {
    // A new target starts with a count of one; adopt takes over that reference, so AddRef would be
    // one too many here.
    return ComPtr<IDropTarget>::adopt(new FileDropTarget(window, std::move(report)));
}

HRESULT STDMETHODCALLTYPE FileDropTarget::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IDropTarget) {
        *out = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE FileDropTarget::Release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

Point FileDropTarget::in_client_area(POINTL at) const {
    POINT point{at.x, at.y};
    ::ScreenToClient(window_, &point);
    return Point{point.x, point.y};
}

void FileDropTarget::report(FileDrop::Kind kind, POINTL at, std::vector<std::string> paths) {
    if (!report_) return;
    FileDrop drop;
    drop.kind = kind;
    drop.paths = std::move(paths);
    drop.position = in_client_area(at);
    report_(drop);
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragEnter(IDataObject* data, DWORD, POINTL at, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    files_ = carries_files(data);
    // Forgets the previous drag's time, so the first DragOver of this one is reported without
    // delay.
    last_over_.reset();
    *effect = files_ ? file_drop_effect(*effect) : DROPEFFECT_NONE;
    if (files_) report(FileDrop::Kind::enter, at);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragOver(DWORD, POINTL at, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    *effect = files_ ? file_drop_effect(*effect) : DROPEFFECT_NONE;
    if (!files_) return S_OK;
    const auto now = std::chrono::steady_clock::now();
    // Measured from the last reported move, not the last call. After a report at 0 ms, a call at
    // 30 ms is dropped, one at 60 ms is reported, and one at 100 ms is dropped again, being only
    // 40 ms later. The effect is set above in any case, since OLE reads it after each call.
    if (last_over_ && now - *last_over_ < drag_over_interval) return S_OK;
    last_over_ = now;
    report(FileDrop::Kind::over, at);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragLeave() {
    if (!files_) return S_OK;
    // Cleared before the callback runs, so the target already counts the drag as over.
    files_ = false;
    // OLE gives no point here: the pointer's, as the page's dragleave has it.
    POINT pointer{};
    ::GetCursorPos(&pointer);
    report(FileDrop::Kind::leave, POINTL{pointer.x, pointer.y});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::Drop(IDataObject* data, DWORD, POINTL at, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    // The drag was entered with this data; a drop without files is none of ours.
    const bool files = files_ && carries_files(data);
    // No DragLeave follows a drop, so the drag's state ends here.
    files_ = false;
    *effect = files ? file_drop_effect(*effect) : DROPEFFECT_NONE;
    // A drop is reported even when no path could be read, so the list may be empty.
    if (files) report(FileDrop::Kind::drop, at, paths_of(data));
    return S_OK;
}

Result<std::unique_ptr<FileDropRegistration>> FileDropRegistration::register_window(HWND window,
                                                                                   FileDropTarget::Report report) {
    auto target = FileDropTarget::make(window, std::move(report));
    // RegisterDragDrop takes its own reference on success. On failure `target` holds the only one,
    // and returning destroys the object.
    if (HRESULT result = ::RegisterDragDrop(window, target.get()); FAILED(result))
        return fail("cannot take file drops on the window: " + describe(result));
    return std::unique_ptr<FileDropRegistration>(new FileDropRegistration(window, std::move(target)));
}

// Revoking comes before target_ gives up its reference, as members are destroyed after this body.
FileDropRegistration::~FileDropRegistration() { ::RevokeDragDrop(window_); }

}  // namespace casement::win32

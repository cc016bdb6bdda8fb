#pragma once
// Files as another program's drag carries them, for the drop tests: a
// CF_HDROP (DROPFILES with wide names, in movable global memory, as
// Explorer makes it) and a data object that offers it, or only text.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace quorvanta::testing {

// A new CF_HDROP naming the files; the caller owns it (GlobalFree, or
// ReleaseStgMedium once handed over).
inline HGLOBAL make_file_list(const std::vector<std::wstring>& names) {
    std::size_t characters = 1;  // the list's closing NUL
    for (const auto& name : names) characters += name.size() + 1;
    const std::size_t size = sizeof(DROPFILES) + characters * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!memory) return nullptr;
    auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(header) + sizeof(DROPFILES));
    for (const auto& name : names) {
        std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
        text += name.size() + 1;
    }
    ::GlobalUnlock(memory);
    return memory;
}

// What a drag source offers: the files as CF_HDROP, or (with no files) a
// text and nothing else. Each GetData hands out a copy of its own.
class DraggedData final : public IDataObject {
public:
    static DraggedData* files(std::vector<std::wstring> names) { return new DraggedData(std::move(names), true); }
    static DraggedData* text() { return new DraggedData({}, false); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        if (id == IID_IUnknown || id == IID_IDataObject) {
            *out = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) return E_INVALIDARG;
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        ++reads;
        *medium = STGMEDIUM{};
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = files_ ? make_file_list(names_) : text_copy();
        return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        if (!format) return E_INVALIDARG;
        if (format->cfFormat != offered().cfFormat) return DV_E_FORMATETC;
        if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
        return format->dwAspect == DVASPECT_CONTENT ? S_OK : DV_E_DVASPECT;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (direction != DATADIR_GET) return E_NOTIMPL;
        FORMATETC format = offered();
        return ::SHCreateStdEnumFmtEtc(1, &format, out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

    // How often the data was handed out.
    std::atomic<int> reads{0};

private:
    DraggedData(std::vector<std::wstring> names, bool files) : names_(std::move(names)), files_(files) {}
    ~DraggedData() = default;
    FORMATETC offered() const {
        return FORMATETC{static_cast<CLIPFORMAT>(files_ ? CF_HDROP : CF_UNICODETEXT), nullptr, DVASPECT_CONTENT, -1,
                         TYMED_HGLOBAL};
    }
    static HGLOBAL text_copy() {
        static constexpr wchar_t text[] = L"C:\\not\\a\\file.txt";
        HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, sizeof(text));
        if (memory) {
            std::memcpy(::GlobalLock(memory), text, sizeof(text));
            ::GlobalUnlock(memory);
        }
        return memory;
    }

    std::vector<std::wstring> names_;
    bool files_;
    std::atomic<ULONG> references_{1};
};

}  // namespace quorvanta::testing

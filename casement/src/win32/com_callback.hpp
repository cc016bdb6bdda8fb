#pragma once
// WebView2 reports completions and events through small COM interfaces with
// one Invoke method each. Callback<Interface>(function) makes one from a
// std::function; the engine holds the reference it is given.
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace casement::win32 {

// The interface identifier of a COM interface. MinGW has no __uuidof for the
// WebView2 interfaces, so each one used is named once with
// CASEMENT_COM_INTERFACE, next to the header that declares it.
template <typename Interface>
const IID& iid_of();

#define CASEMENT_COM_INTERFACE(name) \
    template <>                      \
    inline const IID& iid_of<name>() { return IID_##name; }

template <typename Interface, typename Signature>
class CallbackObject;

template <typename Interface, typename... Args>
class CallbackObject<Interface, HRESULT(STDMETHODCALLTYPE Interface::*)(Args...)> final : public Interface {
public:
    explicit CallbackObject(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_ ? function_(args...) : S_OK; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        if (id == IID_IUnknown || id == iid_of<Interface>()) {
            *out = static_cast<Interface*>(this);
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

private:
    std::function<HRESULT(Args...)> function_;
    std::atomic<ULONG> references_{1};
};

// A new handler with one reference, which the caller passes on and releases.
template <typename Interface, typename Function>
Interface* make_callback(Function function) {
    return new CallbackObject<Interface, decltype(&Interface::Invoke)>(std::move(function));
}

// Owns one COM reference.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
        if (pointer_) pointer_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() {
        if (pointer_) pointer_->Release();
    }
    // Takes over a reference the caller already holds.
    static ComPtr adopt(Interface* pointer) {
        ComPtr held;
        held.pointer_ = pointer;
        return held;
    }
    // Adds a reference of its own.
    static ComPtr share(Interface* pointer) {
        if (pointer) pointer->AddRef();
        return adopt(pointer);
    }
    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For out-parameters: releases what is held first.
    Interface** out() {
        *this = ComPtr();
        return &pointer_;
    }
    template <typename Other>
    ComPtr<Other> query() const {
        ComPtr<Other> other;
        if (pointer_) pointer_->QueryInterface(iid_of<Other>(), reinterpret_cast<void**>(other.out()));
        return other;
    }

private:
    Interface* pointer_ = nullptr;
};

}  // namespace casement::win32

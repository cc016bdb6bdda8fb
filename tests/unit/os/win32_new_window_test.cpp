// A page's request for a window on the Win32 backend, without the engine:
// the size and place a popup gets, and the request always answered once
// (an open deferral would keep the page's window.open waiting for ever).
#include "win32/new_window_request.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using casement::WindowOptions;
using casement::win32::NewWindowRequest;
using casement::win32::popup_window;
using casement::win32::RequestedBounds;
using casement::win32::ScreenArea;

// One row: what the page asked for, the work area it has to fit, and the window expected. A size
// is expected in each row, but x and y may be empty, which leaves the place to the system.
struct PopupCase {
    const char* name;
    RequestedBounds requested;
    // Empty when no work area is known. Nothing is then clamped, and even a place far off the
    // screen is passed on as asked.
    std::optional<ScreenArea> work_area;
    double width, height;
    std::optional<double> x, y;
};

// A size is limited first to the work area, then the place is moved so that the whole window fits.
// At 1800, 1000 with 500 by 400 on a 1920 by 1040 area, x becomes 1920 - 500 = 1420 and y becomes
// 1040 - 400 = 640.
TEST(PopupWindow, SizeAndPlaceAreThePagesKeptOnTheWorkArea) {
    const ScreenArea screen{0, 0, 1920, 1040};
    // An area that doesn't begin at 0 shows that places are kept within the monitor's own range: x
    // = 2000 lies between 1920 and 1920 + 1280 - 500 = 2700, so it stays. Clamping to the width
    // alone would pull the window onto the first monitor.
    const ScreenArea right_monitor{1920, 0, 1280, 984};
    // Requested bounds are left, top, width and height. A side of 0 counts as not asked for, so
    // 500 by 0 becomes 500 by the opener's 600, while 10 by 1 is a real request and is raised to
    // 100 by 100.
    const PopupCase cases[] = {
        {"nothing asked: the opener's size, the system's place", {}, screen, 800, 600, {}, {}},
        {"size only", {{}, {}, 500, 400}, screen, 500, 400, {}, {}},
        {"size and place", {100, 50, 500, 400}, screen, 500, 400, 100, 50},
        {"place only: the opener's size there", {300, 200, {}, {}}, screen, 800, 600, 300, 200},
        {"a side left open keeps the opener's", {{}, {}, 500, 0}, screen, 500, 600, {}, {}},
        {"larger than the screen", {{}, {}, 5000, 3000}, screen, 1920, 1040, {}, {}},
        {"too small to show its page", {{}, {}, 10, 1}, screen, 100, 100, {}, {}},
        {"past the right and bottom edges", {1800, 1000, 500, 400}, screen, 500, 400, 1420, 640},
        {"left of and above the screen", {-400, -300, 500, 400}, screen, 500, 400, 0, 0},
        {"on a monitor right of the first", {2000, 100, 500, 400}, right_monitor, 500, 400, 2000, 100},
        {"no work area known: as asked", {-400, 9000, 5000, 400}, std::nullopt, 5000, 400, -400, 9000},
    };
    for (const auto& c : cases) {
        // Starts as the options a popup has before the page's wishes are applied, with the
        // opener's 800 by 600. popup_window may change size and place, but the label and title
        // have to come through untouched.
        WindowOptions planned;
        planned.label = "popup-1";
        planned.title = "Quorvanta";
        planned.width = 800;
        planned.height = 600;
        const auto window = popup_window(planned, c.requested, c.work_area);
        EXPECT_EQ(window.width, c.width) << c.name;
        EXPECT_EQ(window.height, c.height) << c.name;
        EXPECT_EQ(window.x, c.x) << c.name;
        EXPECT_EQ(window.y, c.y) << c.name;
        EXPECT_EQ(window.label, "popup-1") << c.name;
        EXPECT_EQ(window.title, "Quorvanta") << c.name;
    }
}

// Stand-ins for the engine's objects, on the stack: the references they are
// given back tell whether the request let go of them.
template <class Interface>
class Counted : public Interface {
public:
    // Offers no other interface and clears the out pointer, as COM asks of a failed query. Code
    // under test can therefore work only through the interface it was handed.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Only counts and doesn't delete at zero, because the objects live on the test's stack.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // Starts at 1 for the test's own reference. A count of 1 at the end means that each reference
    // taken by the request was released.
    ULONG references = 1;
};

// Shared by the event arguments and their deferral, so that one list shows the order of calls
// across both objects. It is held by reference, so each test declares it before the fakes.
struct EngineLog {
    std::vector<std::string> calls;
};

class FakeDeferral final : public Counted<ICoreWebView2Deferral> {
public:
    explicit FakeDeferral(EngineLog& log) : log_(log) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        log_.calls.push_back("complete");
        return S_OK;
    }

private:
    EngineLog& log_;
};

class FakeFeatures final : public Counted<ICoreWebView2WindowFeatures> {
public:
    // Plain fields that a test may change while a request is held; the getters read them at the
    // time of the call.
    BOOL has_position = FALSE, has_size = FALSE;
    UINT32 left = 0, top = 0, width = 0, height = 0;

    HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) override { return give(has_position, value); }
    HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) override { return give(has_size, value); }
    HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) override { return give(left, value); }
    HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) override { return give(top, value); }
    HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) override { return give(height, value); }
    HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) override { return give(width, value); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL* value) override { return give(FALSE, value); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL* value) override { return give(FALSE, value); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL* value) override { return give(FALSE, value); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL* value) override { return give(FALSE, value); }

private:
    // T is deduced from both arguments, which therefore need the same type. FALSE works with a
    // BOOL* because BOOL is an int.
    template <class T>
    static HRESULT give(T held, T* value) {
        *value = held;
        return S_OK;
    }
};

class FakeArgs final : public Counted<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    // The deferral gets the parameter and not log_, which is declared after it and isn't bound yet
    // at this point.
    explicit FakeArgs(EngineLog& log) : deferral(log), log_(log) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* webview) override {
        // Recorded before the refusal below, so a view that is turned down still shows up in the
        // log.
        log_.calls.push_back("new window");
        if (!takes_window) return E_FAIL;
        // Kept without AddRef: the pointer is only a marker, and a call through it would be
        // undefined.
        new_window = webview;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** webview) override {
        *webview = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        // The value is part of the record, so an expected "handled" also proves that TRUE was
        // passed.
        log_.calls.push_back(value ? "handled" : "not handled");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        *value = FALSE;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        if (!gives_deferral) {
            *out = nullptr;
            return E_FAIL;
        }
        // An out parameter in COM hands over a counted reference. The receiver has to release it,
        // and the tests see that it did when the count is back at 1.
        deferral.AddRef();
        *out = &deferral;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** out) override {
        if (!has_features) {
            *out = nullptr;
            return E_FAIL;
        }
        // Counted like the deferral, so a request that forgot to release the features would leave
        // more than 1 behind.
        features.AddRef();
        *out = &features;
        return S_OK;
    }

    bool gives_deferral = true;
    bool takes_window = true;
    bool has_features = true;
    ICoreWebView2* new_window = nullptr;
    FakeDeferral deferral;
    FakeFeatures features;

private:
    EngineLog& log_;
};

// Only passed on to the engine, never called through.
ICoreWebView2* stand_in_webview() {
    // Static, so that each call returns the same address and a test can compare new_window with
    // the result of a second call.
    static int marker = 0;
    return reinterpret_cast<ICoreWebView2*>(&marker);
}

using Calls = std::vector<std::string>;

// The inner scope ends the request's life before the checks. Destroying it is what answers:
// handled with no new window, then the deferral completed.
TEST(NewWindowRequest, DroppedItAnswersNoWindowOnceAndLetsGoOfTheEngine) {
    EngineLog log;
    FakeArgs args(log);
    {
        auto request = NewWindowRequest::hold(&args);
        ASSERT_TRUE(request.has_value());
        EXPECT_TRUE(log.calls.empty());
        // Both the moved-from request in the optional and the new one are destroyed at the end of
        // the scope. Only the new one may answer; otherwise the log would hold the two calls
        // twice.
        auto moved = std::move(*request);
    }
    EXPECT_EQ(log.calls, (Calls{"handled", "complete"}));
    EXPECT_EQ(args.new_window, nullptr);
    EXPECT_EQ(args.references, 1u);
    EXPECT_EQ(args.deferral.references, 1u);
}

TEST(NewWindowRequest, HandedOverTheViewIsGivenBeforeTheAnswerCompletes) {
    EngineLog log;
    FakeArgs args(log);
    {
        auto request = NewWindowRequest::hold(&args);
        ASSERT_TRUE(request.has_value());
        EXPECT_TRUE(request->hand_over(stand_in_webview()));
        // The order matters: once the deferral completes, the engine takes the arguments as they
        // are, so the view has to be set before that.
        EXPECT_EQ(log.calls, (Calls{"new window", "handled", "complete"}));
    }
    // Still three calls after the request is destroyed, so a request that was handed over isn't
    // answered again by its destructor.
    EXPECT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(args.new_window, stand_in_webview());
    EXPECT_EQ(args.references, 1u);
    EXPECT_EQ(args.deferral.references, 1u);
}

TEST(NewWindowRequest, AViewTheEngineRefusesStillCompletesTheAnswer) {
    EngineLog log;
    FakeArgs args(log);
    args.takes_window = false;
    auto request = NewWindowRequest::hold(&args);
    ASSERT_TRUE(request.has_value());
    EXPECT_FALSE(request->hand_over(stand_in_webview()));
    // Destroys the request before the log is read. After a refused view, hand_over has already
    // completed the answer, and the destructor mustn't add a second one.
    request.reset();
    EXPECT_EQ(log.calls, (Calls{"new window", "handled", "complete"}));
}

TEST(NewWindowRequest, WithoutADeferralItIsAnsweredNoWindowAtOnce) {
    EngineLog log;
    FakeArgs args(log);
    args.gives_deferral = false;
    // Without a deferral the answer can't be put off, so hold itself marks the request as handled
    // and returns nothing. No "complete" is logged, as there is nothing to complete.
    EXPECT_FALSE(NewWindowRequest::hold(&args).has_value());
    EXPECT_EQ(log.calls, (Calls{"handled"}));
    EXPECT_EQ(args.references, 1u);
}

TEST(NewWindowRequest, RequestedBoundsAreTheFeaturesThePageNamed) {
    EngineLog log;
    FakeArgs args(log);
    auto request = NewWindowRequest::hold(&args);
    ASSERT_TRUE(request.has_value());

    auto bounds = request->requested_bounds();
    EXPECT_FALSE(bounds.left || bounds.top || bounds.width || bounds.height);

    // Changed while the request is held: requested_bounds asks the engine anew on each call and
    // doesn't keep an earlier answer.
    args.features.has_position = TRUE;
    // The interface has only unsigned coordinates, so -1280 arrives as 4294966016 and has to be
    // turned back into a signed number.
    args.features.left = static_cast<UINT32>(std::int32_t{-1280});  // a monitor left of the primary one
    args.features.top = 40;
    bounds = request->requested_bounds();
    EXPECT_EQ(bounds.left, -1280);
    EXPECT_EQ(bounds.top, 40);
    EXPECT_FALSE(bounds.width || bounds.height);

    args.features.has_size = TRUE;
    args.features.width = 640;
    args.features.height = 480;
    bounds = request->requested_bounds();
    EXPECT_EQ(bounds.width, 640);
    EXPECT_EQ(bounds.height, 480);

    // Both flags are still TRUE here, but the features can't be fetched any more. The bounds have
    // to come back empty, without values left from the calls before.
    args.has_features = false;
    bounds = request->requested_bounds();
    EXPECT_FALSE(bounds.left || bounds.top || bounds.width || bounds.height);
    // Checked while the request is still alive, so the features are released within each call and
    // not only at the end.
    EXPECT_EQ(args.features.references, 1u);
}

}  // namespace

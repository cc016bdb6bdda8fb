// Files dragged onto a real window of the backend's (NativeWindow) under
// Wine on a virtual display: the window's drop target, registered with OLE,
// fed a data object carrying CF_HDROP as Explorer's drags do, first called
// as OLE calls it and then through OLE's own drag loop (DoDragDrop); what
// it reports is checked: the kinds in order, the paths exactly, the
// positions in the client area. Run in live_window_windows_tests.
#include "win32/dpi.hpp"
#include "win32/file_drop_target.hpp"
#include "win32/native_window.hpp"
#include "windows/file_list.hpp"

#include <casement/live_window.hpp>

#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace file_drop_test {
namespace {

using casement::FileDrop;
using casement::Point;
using casement::WindowOptions;
using casement::win32::ComPtr;
using casement::win32::NativeWindow;
using quorvanta::testing::DraggedData;
using Kind = FileDrop::Kind;

// Empties this thread's message queue without waiting: PeekMessageW returns at once when nothing
// is left, where GetMessageW would block. The null window takes messages for any window of the
// thread.
void settle() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// GoogleTest makes a new fixture object for each test, so each starts with its own window and an
// empty heard_. OLE is set up once for the suite, since it belongs to the thread and not to a
// window.
class FileDrops : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        casement::win32::declare_per_monitor_dpi_awareness();
        // As the application's main thread does before its first window.
        ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
    }
    // Balances the OleInitialize of the suite's start. The tests' windows have gone with their
    // fixtures by then, so no drop target is still registered when OLE closes.
    static void TearDownTestSuite() { ::OleUninitialize(); }

    void SetUp() override {
        WindowOptions options;
        options.label = "main";
        options.title = "File drops";
        auto made = NativeWindow::create(options, L"casement.file-drop-test", {});
        ASSERT_TRUE(made) << made.error().message;
        window_ = std::move(*made);
        window_->show();
        // The fixed place keeps the tests' points usable: client points up to {301, 252} lie
        // inside 800 by 600, and a client x of -15 is still at screen x 185 or more, so the
        // pointer can really be put there.
        ASSERT_TRUE(::SetWindowPos(window_->handle(), HWND_TOP, 200, 150, 800, 600, 0));
        ::SetForegroundWindow(window_->handle());
        settle();
        // The tests read heard_ straight after calling the target, with no settle() between, so
        // each report has to arrive within the target's own call.
        auto accepted = window_->accept_file_drops([this](const FileDrop& drop) { heard_.push_back(drop); });
        ASSERT_TRUE(accepted) << accepted.error().message;
        ASSERT_TRUE(window_->file_drop_target());
    }

    // A point of the client area on the screen, as OLE gives it.
    POINTL on_screen(Point client) const {
        // ClientToScreen converts the point in place. POINT and POINTL are separate types with the
        // same fields, hence the copy on return.
        POINT point{client.x, client.y};
        ::ClientToScreen(window_->handle(), &point);
        return POINTL{point.x, point.y};
    }

    // The kinds alone, in the order heard, so one comparison checks both order and count before a
    // test indexes heard_.
    std::vector<Kind> kinds() const {
        std::vector<Kind> all;
        for (const auto& drop : heard_) all.push_back(drop.kind);
        return all;
    }

    std::unique_ptr<NativeWindow> window_;
    std::vector<FileDrop> heard_;
};

// Each name tries something a conversion could spoil: a space, accented letters with a percent
// sign, and a network path with a character outside the basic plane, which takes two wchar_t units
// here.
const std::vector<std::wstring> dragged_names = {
    L"C:\\users\\ana\\Documents\\two words.txt",
    L"C:\\users\\ana\\Donn\u00e9es\\\u00e9t\u00e9 100%.pdf",
    L"\\\\server\\share\\\U0001F600.png",
};
// The same names in UTF-8, in the same order. The percent sign and the backslashes stay as they
// are: these are plain paths, not URLs.
const std::vector<std::string> dragged_paths = {
    "C:\\users\\ana\\Documents\\two words.txt",
    "C:\\users\\ana\\Données\\été 100%.pdf",
    "\\\\server\\share\\😀.png",
};

TEST_F(FileDrops, EnterOverAndDropAreHeardWithThePathsAndTheClientPositions) {
    // DraggedData starts with a reference count of one, and that reference is the one handed to
    // the ComPtr.
    auto data = ComPtr<IDataObject>::adopt(DraggedData::files(dragged_names));
    IDropTarget* target = window_->file_drop_target();
    // The effect goes both ways: in, what the source allows; out, what the target chose. It has to
    // be filled again before each call, or the next one would be offered only the last answer.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    ASSERT_EQ(target->DragEnter(data.get(), MK_LBUTTON, on_screen({10, 20}), &effect), S_OK);
    EXPECT_EQ(effect, DWORD{DROPEFFECT_COPY});
    // Many moves in a moment: one "over" is heard of them.
    for (int x = 11; x < 40; ++x) {
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        // 29 calls, x from 11 to 39. Only the first is expected in heard_, at {11, 21}; the rest
        // fall within drag_over_interval of it.
        ASSERT_EQ(target->DragOver(MK_LBUTTON, on_screen({x, 21}), &effect), S_OK);
        EXPECT_EQ(effect, DWORD{DROPEFFECT_COPY});
    }
    // Waits out the interval, with 20 ms to spare, so that the next DragOver is heard again.
    std::this_thread::sleep_for(casement::win32::drag_over_interval + std::chrono::milliseconds(20));
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    ASSERT_EQ(target->DragOver(MK_LBUTTON, on_screen({300, 250}), &effect), S_OK);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    // The drop is a little off the last "over", so a target that reused the earlier position would
    // give {300, 250} and fail.
    ASSERT_EQ(target->Drop(data.get(), 0, on_screen({301, 252}), &effect), S_OK);
    EXPECT_EQ(effect, DWORD{DROPEFFECT_COPY}) << "never a move: the source would delete its files";

    // Asserted, not just expected, because the checks below index heard_ up to 3.
    ASSERT_EQ(kinds(), (std::vector{Kind::enter, Kind::over, Kind::over, Kind::drop}));
    EXPECT_EQ(heard_[0].position, (Point{10, 20}));
    EXPECT_EQ(heard_[1].position, (Point{11, 21}));
    EXPECT_EQ(heard_[2].position, (Point{300, 250}));
    EXPECT_EQ(heard_[3].position, (Point{301, 252}));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(heard_[i].paths.empty()) << "only a drop names its files";
    EXPECT_EQ(heard_[3].paths, dragged_paths);
}

TEST_F(FileDrops, ADragThatLeavesIsHeardLeavingWhereThePointerIs) {
    auto data = ComPtr<IDataObject>::adopt(DraggedData::files(dragged_names));
    IDropTarget* target = window_->file_drop_target();
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(target->DragEnter(data.get(), MK_LBUTTON, on_screen({5, 6}), &effect), S_OK);
    const POINTL outside = on_screen({-15, 40});
    // DragLeave carries no position, so the pointer itself must be put outside first; the report
    // is then expected to name that place, with a negative x left of the client area.
    ASSERT_TRUE(::SetCursorPos(outside.x, outside.y));
    ASSERT_EQ(target->DragLeave(), S_OK);
    ASSERT_EQ(kinds(), (std::vector{Kind::enter, Kind::leave}));
    EXPECT_EQ(heard_[1].position, (Point{-15, 40}));
    EXPECT_TRUE(heard_[1].paths.empty());
    // A second leave, with no drag under way, is nothing.
    ASSERT_EQ(target->DragLeave(), S_OK);
    EXPECT_EQ(heard_.size(), 2u);
}

// A refusal shows in the effect, not in the result: each call still returns S_OK and sets
// DROPEFFECT_NONE. The target has to remember it from DragEnter on, as DragOver is given no data
// object.
TEST_F(FileDrops, ADragWithoutFilesIsRefusedAndNotHeard) {
    // This object offers only CF_UNICODETEXT. Its text looks like a path, which must not make it
    // count as a file.
    auto data = ComPtr<IDataObject>::adopt(DraggedData::text());
    IDropTarget* target = window_->file_drop_target();
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(target->DragEnter(data.get(), MK_LBUTTON, on_screen({5, 6}), &effect), S_OK);
    EXPECT_EQ(effect, DWORD{DROPEFFECT_NONE});
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(target->DragOver(MK_LBUTTON, on_screen({7, 8}), &effect), S_OK);
    EXPECT_EQ(effect, DWORD{DROPEFFECT_NONE});
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(target->Drop(data.get(), 0, on_screen({7, 8}), &effect), S_OK);
    EXPECT_EQ(effect, DWORD{DROPEFFECT_NONE});
    ASSERT_EQ(target->DragLeave(), S_OK);
    EXPECT_TRUE(heard_.empty());

    // A source that allows only a move is told no effect, and still heard.
    auto files = ComPtr<IDataObject>::adopt(DraggedData::files(dragged_names));
    effect = DROPEFFECT_MOVE;
    ASSERT_EQ(target->DragEnter(files.get(), MK_LBUTTON, on_screen({5, 6}), &effect), S_OK);
    EXPECT_EQ(effect, DWORD{DROPEFFECT_NONE});
    // One "enter" and nothing before it: the refused drag left no report and does not stop the
    // next one from being heard.
    EXPECT_EQ(kinds(), std::vector{Kind::enter});
}

TEST_F(FileDrops, AtMostAThousandFilesOfOneDropAreNamed) {
    std::vector<std::wstring> names;
    // 1500 names, more than the limit. The numbers in them show which ones are kept: the first
    // thousand, 0 to 999, in order.
    for (int i = 0; i < 1500; ++i) names.push_back(L"C:\\many\\file " + std::to_wstring(i) + L".txt");
    auto data = ComPtr<IDataObject>::adopt(DraggedData::files(names));
    IDropTarget* target = window_->file_drop_target();
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(target->DragEnter(data.get(), 0, on_screen({1, 1}), &effect), S_OK);
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(target->Drop(data.get(), 0, on_screen({1, 1}), &effect), S_OK);
    ASSERT_EQ(kinds(), (std::vector{Kind::enter, Kind::drop}));
    ASSERT_EQ(heard_[1].paths.size(), FileDrop::max_paths);
    EXPECT_EQ(heard_[1].paths.front(), "C:\\many\\file 0.txt");
    EXPECT_EQ(heard_[1].paths.back(), "C:\\many\\file 999.txt");
}

// A drag source that moves the pointer along the points, one each time OLE
// asks it, stays a few times at the last one and drops there.
class PointerPath final : public IDropSource {
public:
    explicit PointerPath(std::vector<POINTL> points) : points_(std::move(points)) {}

    // Follows COM's rules: a known interface is returned with a reference added, and an unknown
    // one sets the result to null with E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        if (id == IID_IUnknown || id == IID_IDropSource) {
            *out = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants, so OLE's releases never delete the object. It must therefore
    // outlive DoDragDrop, which returns only when the drag has ended.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // on the test's stack
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Decides the drag by count and not by the mouse button, whose state is ignored. With three
    // points, calls 1 to 3 move the pointer, calls 4 to 6 let it rest, and call 7 drops.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD) override {
        ++asked;
        // The cap ends a drag that goes on too long by cancelling it, so the test fails on the
        // result instead of hanging.
        if (escape || asked > 400) return DRAGDROP_S_CANCEL;
        if (next_ < points_.size()) {
            ::SetCursorPos(points_[next_].x, points_[next_].y);
            ++next_;
            return S_OK;
        }
        // lingered_ becomes 1, 2 and 3 with S_OK, then 4 gives the drop. The rests give OLE's loop
        // turns with the pointer at its last place.
        return ++lingered_ < 4 ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

    int asked = 0;

private:
    std::vector<POINTL> points_;
    // The next point to go to; equal to the number of points once all have been visited.
    std::size_t next_ = 0;
    int lingered_ = 0;
};

TEST_F(FileDrops, OlesOwnDragLoopFindsTheWindowsTargetAndDrops) {
    auto data = ComPtr<IDataObject>::adopt(DraggedData::files(dragged_names));
    const POINTL start = on_screen({40, 30});
    ASSERT_TRUE(::SetCursorPos(start.x, start.y));
    PointerPath source({on_screen({60, 50}), on_screen({120, 90}), on_screen({250, 200})});
    DWORD effect = DROPEFFECT_NONE;
    // Runs a modal loop on this thread, which finds the target by the window under the pointer.
    // The pointer was therefore placed over the client area beforehand.
    const HRESULT result = ::DoDragDrop(data.get(), &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    ASSERT_EQ(result, DRAGDROP_S_DROP) << "OLE asked " << source.asked << " times";
    EXPECT_EQ(effect, DWORD{DROPEFFECT_COPY});

    const auto all = kinds();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.front(), Kind::enter);
    EXPECT_EQ(all.back(), Kind::drop);
    // How many "over" reports come depends on timing, so only their kind is checked. The loop
    // leaves out the first and last entries, checked above.
    for (std::size_t i = 1; i + 1 < all.size(); ++i) EXPECT_EQ(all[i], Kind::over) << i;
    EXPECT_EQ(heard_.back().paths, dragged_paths);
    EXPECT_EQ(heard_.back().position, (Point{250, 200})) << "dropped where the pointer stayed";
}

TEST_F(FileDrops, TheTargetIsLetGoOfWhenTheWindowGoes) {
    // The report holds a token: once OLE and the window let go of the
    // target, nothing holds it.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watched = token;
    // This call replaces the report given in SetUp.
    ASSERT_TRUE(window_->accept_file_drops([token](const FileDrop&) {}));
    // From here the copy captured in the report is the only owner, so watched expires exactly when
    // the report is freed.
    token.reset();
    EXPECT_FALSE(watched.expired()) << "registered";
    window_->destroy();
    settle();
    EXPECT_TRUE(watched.expired()) << "revoked as the window was destroyed";

    // The same through the window's destructor.
    WindowOptions options;
    options.label = "second";
    auto second = NativeWindow::create(options, L"casement.file-drop-test", {});
    ASSERT_TRUE(second);
    auto again = std::make_shared<int>(0);
    watched = again;
    ASSERT_TRUE((*second)->accept_file_drops([again](const FileDrop&) {}));
    again.reset();
    EXPECT_FALSE(watched.expired());
    // Resets the unique_ptr inside the result, which runs the window's destructor. No settle()
    // follows: the target must be let go of by the time the destructor returns.
    second->reset();
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace file_drop_test

// The badge and the progress on the taskbar button: the overlay's picture
// and text, and what the taskbar is told when, against a stand-in taskbar.
#include "os/badge_icon_windows.hpp"
#include "os/taskbar_button_windows.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using casement::os::Badge;
using casement::os::BadgePixels;
using casement::os::LauncherState;

// Checks the badge from its text and drawn pixels, through the icon made of them, to the calls a
// taskbar button makes. The picture tests read pixels straight from draw_badge, and icon_bits
// reads them back out of a real icon. The button tests feed steps to a TaskbarButton connected to
// a RecordingTaskbar, which turns each call into a line of text, so that order and repetition are
// compared as well as content. Two last tests cover an empty connection and the shell's own
// taskbar object.
Badge count(std::uint64_t n) { return Badge{Badge::Kind::count, n}; }
const Badge mark{Badge::Kind::mark, 0};

// Pixels are 0xAARRGGBB, so the top byte is the alpha: 0x80FF0000 gives 0x80, or 128.
std::uint32_t alpha(std::uint32_t argb) { return argb >> 24; }

// The cases sit on both sides of each change in length: 9 and 10, then 99 and 100, where the text
// stops growing.
TEST(BadgeText, IsTheCountUpToNinetyNine) {
    const std::pair<std::uint64_t, const wchar_t*> cases[] = {
        {1, L"1"}, {9, L"9"}, {10, L"10"}, {99, L"99"}, {100, L"99+"}, {12345, L"99+"}, {std::uint64_t{1} << 53, L"99+"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(casement::os::badge_text(n), text) << n;
}

// The words carry the full number even where the picture's text is cut short: 150 reads "150
// unread" beside a drawn "99+". No badge gives an empty text.
TEST(BadgeText, DescriptionSaysWhatThePictureShows) {
    const std::pair<Badge, const wchar_t*> cases[] = {
        {count(1), L"1 unread"}, {count(3), L"3 unread"}, {count(150), L"150 unread"}, {mark, L"new activity"},
        {Badge{}, L""},
    };
    for (const auto& [badge, text] : cases) EXPECT_EQ(casement::os::badge_description(badge), text) << badge.count;
}

TEST(BadgePicture, IsACircleOpaqueInTheMiddleAndClearInTheCorners) {
    const std::pair<const char*, Badge> badges[] = {{"1", count(1)}, {"42", count(42)}, {"99+", count(100)}, {"mark", mark}};
    // Each kind of badge is drawn at each size, as a longer text has less room in a small circle.
    for (const int size : {16, 20, 24, 32})
        for (const auto& [name, badge] : badges) {
            const auto pixels = casement::os::draw_badge(badge, size);
            const auto where = std::string(name) + " at " + std::to_string(size);
            ASSERT_EQ(pixels.size, size) << where;
            ASSERT_EQ(pixels.argb.size(), static_cast<std::size_t>(size * size)) << where;
            EXPECT_EQ(alpha(pixels.at(size / 2, size / 2)), 255u) << where;
            // The whole value must be 0, not just the alpha, so no colour is left under a clear
            // pixel.
            for (const auto& [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}})
                EXPECT_EQ(pixels.at(x, y), 0u) << where << " corner " << x << "," << y;
        }
}

// White text over the red circle lifts the green channel far above the circle's own.
int text_pixels(const BadgePixels& pixels) {
    int lit = 0;
    // Half-clear pixels at the circle's edge are left out by the alpha test. White, 0xFFFFFFFF,
    // has green 0xFF and counts; a pure red, 0xFFFF0000, has green 0 and does not.
    for (const auto argb : pixels.argb)
        if (alpha(argb) == 255 && ((argb >> 8) & 0xFF) > 0x90) ++lit;
    return lit;
}

TEST(BadgePicture, ACountHasItsNumberWrittenAndAMarkIsAPlainDot) {
    for (const int size : {16, 32}) {
        // Both the shortest and the longest text must leave lit pixels, even at 16.
        EXPECT_GT(text_pixels(casement::os::draw_badge(count(7), size)), 0) << size;
        EXPECT_GT(text_pixels(casement::os::draw_badge(count(100), size)), 0) << size;
        const auto dot = casement::os::draw_badge(mark, size);
        EXPECT_EQ(text_pixels(dot), 0) << size;
        // The dot is smaller than a count's circle: clear at the middle of each edge.
        EXPECT_EQ(dot.at(size / 2, 0), 0u) << size;
        EXPECT_EQ(dot.at(0, size / 2), 0u) << size;
    }
}

TEST(BadgePicture, EveryCountAboveNinetyNineLooksTheSame) {
    const auto above = casement::os::draw_badge(count(100), 16).argb;
    EXPECT_EQ(casement::os::draw_badge(count(5000), 16).argb, above);
    // Without these two checks a drawing that ignored the number would pass as well.
    EXPECT_NE(casement::os::draw_badge(count(99), 16).argb, above);
    EXPECT_NE(casement::os::draw_badge(count(1), 16).argb, casement::os::draw_badge(count(7), 16).argb);
}

TEST(BadgePicture, NoBadgeIsFullyClear) {
    const auto pixels = casement::os::draw_badge(Badge{}, 16);
    EXPECT_EQ(pixels.argb, std::vector<std::uint32_t>(16 * 16, 0));
}

// The icon's colour bits, read back as 32-bit top-down rows.
std::vector<std::uint32_t> icon_bits(HICON icon, int& width, int& height) {
    ICONINFO info{};
    // GetIconInfo hands out copies of both bitmaps, which the caller must delete; that is done
    // below once the bits are read.
    if (!::GetIconInfo(icon, &info)) return {};
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    width = bitmap.bmWidth;
    height = bitmap.bmHeight;
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(width) * height);
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof(request.bmiHeader);
    request.bmiHeader.biWidth = width;
    // A negative height asks for rows from the top down. With a positive one they would come
    // bottom up and not line up with the badge's pixels.
    request.bmiHeader.biHeight = -height;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    HDC screen = ::GetDC(nullptr);
    ::GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(height), bits.data(), &request, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    return bits;
}

TEST(BadgeIcon, KeepsThePixelsAndTheirAlpha) {
    const auto pixels = casement::os::draw_badge(count(3), 16);
    const auto icon = casement::os::icon_from_pixels(pixels);
    ASSERT_TRUE(icon);
    int width = 0, height = 0;
    // The call also fills in width and height. They start at 0, so an icon that can't be read
    // fails the checks below too.
    EXPECT_EQ(icon_bits(icon.get(), width, height), pixels.argb);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    // A size of 16 without any pixels must give no icon.
    EXPECT_FALSE(casement::os::icon_from_pixels(BadgePixels{16, {}}));
}

// A taskbar that writes down what it is told.
class RecordingTaskbar final : public ITaskbarList3 {
public:
    std::vector<std::string> calls;
    // The window the calls should name; record marks a call for any other one.
    HWND expected_window = nullptr;

    // COM requires the out pointer to be null when an interface is refused.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Only counts and never deletes, because the test keeps this object on the stack.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // Not recorded, so initialising the taskbar never shows up in a case's expected calls.
    HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
    // This and the other methods the button has no use for are recorded by name, so an unexpected
    // call shows up as an extra line and fails the comparison.
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return record("AddTab"); }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return record("DeleteTab"); }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return record("ActivateTab"); }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return record("SetActiveAlt"); }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return record("MarkFullscreenWindow"); }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG done, ULONGLONG total) override {
        return record("value " + std::to_string(done) + "/" + std::to_string(total), window);
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG flags) override {
        // Any state other than these two is written with its number, so that it can't pass for one
        // of them.
        return record(flags == TBPF_NOPROGRESS ? "no progress"
                      : flags == TBPF_NORMAL   ? "normal progress"
                                               : "state " + std::to_string(flags),
                      window);
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return record("RegisterTab"); }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return record("UnregisterTab"); }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return record("SetTabOrder"); }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return record("SetTabActive"); }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return record("ThumbBar"); }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return record("ThumbBar"); }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return record("ThumbBar"); }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND window, HICON icon, LPCWSTR description) override {
        // Clearing the overlay with a text and clearing it without one are written differently,
        // and the cases expect the latter.
        if (!icon) return record(description ? "overlay none, with a text" : "overlay none", window);
        int width = 0, height = 0;
        // The picture is read during the call, so the record does not depend on how long the
        // caller keeps the icon.
        const auto bits = icon_bits(icon, width, height);
        std::string text;
        // Cutting each wide character to one byte is enough for the ASCII descriptions used here.
        for (const wchar_t* c = description; c && *c; ++c) text += static_cast<char>(*c);
        // Half of the pixels plus half a row lands in the middle: for 16x16 that is 128 + 8 = 136,
        // row 8, column 8. The check for empty bits comes first, so nothing is read from an icon
        // that failed.
        const bool opaque_middle = !bits.empty() && alpha(bits[bits.size() / 2 + width / 2]) == 255;
        return record("overlay " + std::to_string(width) + "x" + std::to_string(height) +
                          (opaque_middle ? " " : " (clear) ") + text,
                      window);
    }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return record("SetThumbnailTooltip"); }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return record("SetThumbnailClip"); }

    // The one reference is the test's own; the count must be back at 1 when the button is gone.
    ULONG references = 1;

private:
    HRESULT record(std::string call, HWND window = nullptr) {
        // Methods that pass no window hand in null, which is marked as well when a window is
        // expected.
        if (window != expected_window) call += " (another window)";
        calls.push_back(std::move(call));
        return S_OK;
    }
};

struct Step {
    enum Kind { show, button_created } kind;
    // Used only by show steps; a button_created step leaves it at its default.
    LauncherState state{};
};

Step show(Badge badge, std::optional<double> progress = std::nullopt) {
    return Step{Step::show, LauncherState{badge, progress}};
}
const Step button{Step::button_created};

struct ButtonCase {
    const char* name;
    std::vector<Step> steps;
    // Compared as a whole, so a missing, repeated or reordered call fails the case.
    std::vector<std::string> calls;
};

TEST(TaskbarButton, TellsTheTaskbarWhatChangedOnceTheButtonExists) {
    // The icon size is asked for at run time, so the expected text fits whatever size is in use.
    const std::string small = std::to_string(casement::os::overlay_icon_size());
    const std::string overlay = "overlay " + small + "x" + small + " ";
    // Progress is told in parts of 10000 and held within the ends: 0.25 is 2500, 1.5 is 10000 and
    // -0.5 is 0. The state comes before the value and is told again only when it changes, so going
    // from 0.5 to 0.75 adds one line, "value 7500/10000".
    const ButtonCase cases[] = {
        {"nothing before the button", {show(count(3), 0.25)}, {}},
        {"the latest state held until the button exists",
         {show(count(1)), show(count(3), 0.25), button},
         {"normal progress", "value 2500/10000", overlay + "3 unread"}},
        {"a button with nothing shown yet hears nothing", {button}, {}},
        {"no badge and no progress clear both", {button, show(Badge{})}, {"no progress", "overlay none"}},
        {"only what changed is told again",
         {button, show(count(3), 0.5), show(count(3), 0.75), show(count(4), 0.75)},
         {"normal progress", "value 5000/10000", overlay + "3 unread", "value 7500/10000", overlay + "4 unread"}},
        {"the progress ends",
         {button, show(mark, 0.5), show(mark)},
         {"normal progress", "value 5000/10000", overlay + "new activity", "no progress"}},
        {"a share past the ends is kept in them",
         {button, show(Badge{}, 1.5), show(Badge{}, -0.5)},
         {"normal progress", "value 10000/10000", "overlay none", "value 0/10000"}},
        {"a new button after the shell restarts is told everything again",
         {button, show(count(100), 0.5), button},
         {"normal progress", "value 5000/10000", overlay + "100 unread", "normal progress", "value 5000/10000",
          overlay + "100 unread"}},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each case, so no calls or references carry over.
        RecordingTaskbar taskbar;
        taskbar.expected_window = reinterpret_cast<HWND>(0x1234);
        int connected = 0;
        {
            // The button gets its taskbar from this function, and connected counts how often it
            // asks.
            casement::os::TaskbarButton target([&] {
                ++connected;
                return casement::os::TaskbarButton::Taskbar::share(&taskbar);
            });
            // The inner block ends after the steps, so the button is destroyed before its
            // references are counted.
            for (const auto& step : c.steps) {
                if (step.kind == Step::button_created)
                    target.button_created(taskbar.expected_window);
                else
                    target.show(step.state);
            }
        }
        EXPECT_EQ(taskbar.calls, c.calls) << c.name;
        // Any other number would mean that the button kept a reference or released one too many.
        EXPECT_EQ(taskbar.references, 1u) << c.name;
        // One connection for each button_created step and none for show, so a new button gets a
        // new taskbar object.
        EXPECT_EQ(connected, std::count_if(c.steps.begin(), c.steps.end(),
                                           [](const Step& step) { return step.kind == Step::button_created; }))
            << c.name;
    }
}

// Has no expectations of its own: it passes if showing before, creating the button and showing
// after all return normally with an empty taskbar.
TEST(TaskbarButton, WithoutATaskbarNothingIsToldAndNothingFails) {
    casement::os::TaskbarButton target([] { return casement::os::TaskbarButton::Taskbar(); });
    target.show(LauncherState{count(2), 0.5});
    target.button_created(reinterpret_cast<HWND>(0x1234));
    target.show(LauncherState{mark, std::nullopt});
}

TEST(TaskbarButton, TheShellsTaskbarObjectIsMadeAndInitialised) {
    // The shell's object is made through COM, which must be initialised on this thread first.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_TRUE(casement::os::TaskbarButton::connect_to_taskbar());
    // Only a successful initialisation is balanced. S_FALSE, for a thread already initialised the
    // same way, counts as a success and needs it too.
    if (SUCCEEDED(com)) ::CoUninitialize();
}

}  // namespace

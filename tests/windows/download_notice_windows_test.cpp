// The download notices' icons in Wine's notification area, on a virtual
// display: each notice adds an icon of its own that the notification area
// holds (Shell_NotifyIconW answers for it) until its balloon goes or is
// clicked, a click hands over that notice's file, and nothing stays behind.
// The callbacks are sent as the shell sends them (NOTIFYICON_VERSION_4);
// none is awaited from Wine itself, whose balloons time out on their own.
#include "os/download_notice_windows.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using casement::os::DownloadNotices;

struct Notices {
    std::vector<std::wstring> clicked;
    std::unique_ptr<DownloadNotices> notices;

    Notices() {
        auto made = DownloadNotices::create({L"Quorvanta", nullptr},
                                            [this](const std::wstring& file) { clicked.push_back(file); });
        if (made) notices = std::move(*made);
    }
    UINT show(bool completed, const std::wstring& path) {
        auto shown = notices->show(completed, path);
        EXPECT_TRUE(shown.has_value()) << (shown ? "" : shown.error().message);
        return shown.value_or(0);
    }
    void send(WORD event, UINT icon) {
        ::SendMessageW(notices->window(), DownloadNotices::callback_message, 0, MAKELPARAM(event, icon));
    }
};

// Whether the notification area still holds the icon: only a held icon can be changed.
bool held(HWND window, UINT icon) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = icon;
    data.uFlags = NIF_TIP;
    wcscpy_s(data.szTip, L"Quorvanta");
    return ::Shell_NotifyIconW(NIM_MODIFY, &data);
}

TEST(DownloadNoticeIcons, EachNoticeHoldsAnIconUntilItsBalloonGoes) {
    Notices n;
    ASSERT_TRUE(n.notices);
    const UINT done = n.show(true, L"C:\\users\\me\\Downloads\\report.pdf");
    const UINT failed = n.show(false, L"C:\\users\\me\\Downloads\\big.iso");
    ASSERT_NE(done, failed);
    EXPECT_EQ(n.notices->shown(), 2u);
    EXPECT_TRUE(held(n.notices->window(), done));
    EXPECT_TRUE(held(n.notices->window(), failed));

    n.send(NIN_BALLOONTIMEOUT, done);
    EXPECT_EQ(n.notices->shown(), 1u);
    EXPECT_FALSE(held(n.notices->window(), done));
    EXPECT_TRUE(held(n.notices->window(), failed));
    n.send(NIN_BALLOONHIDE, failed);
    EXPECT_EQ(n.notices->shown(), 0u);
    EXPECT_FALSE(held(n.notices->window(), failed));
    EXPECT_TRUE(n.clicked.empty());
}

TEST(DownloadNoticeIcons, AClickHandsOverThatNoticesFileAndRemovesItsIcon) {
    Notices n;
    ASSERT_TRUE(n.notices);
    const UINT first = n.show(true, L"C:\\users\\me\\Downloads\\a.txt");
    const UINT failed = n.show(false, L"C:\\users\\me\\Downloads\\b.txt");
    const UINT last = n.show(true, L"C:\\users\\me\\Downloads\\c.txt");

    n.send(NIN_BALLOONUSERCLICK, last);
    n.send(NIN_BALLOONUSERCLICK, failed);
    // A click on the icon itself counts as one on its balloon.
    n.send(NIN_SELECT, first);
    EXPECT_EQ(n.clicked, (std::vector<std::wstring>{L"C:\\users\\me\\Downloads\\c.txt", L"",
                                                    L"C:\\users\\me\\Downloads\\a.txt"}));
    EXPECT_EQ(n.notices->shown(), 0u);
    for (UINT icon : {first, failed, last}) EXPECT_FALSE(held(n.notices->window(), icon)) << icon;
}

TEST(DownloadNoticeIcons, OtherCallbacksAndUnknownIconsChangeNothing) {
    Notices n;
    ASSERT_TRUE(n.notices);
    const UINT icon = n.show(true, L"C:\\users\\me\\Downloads\\a.txt");
    n.send(WM_MOUSEMOVE, icon);
    n.send(NIN_BALLOONSHOW, icon);
    n.send(WM_CONTEXTMENU, icon);
    n.send(NIN_BALLOONUSERCLICK, icon + 1);
    EXPECT_EQ(n.notices->shown(), 1u);
    EXPECT_TRUE(held(n.notices->window(), icon));
    EXPECT_TRUE(n.clicked.empty());
    // A second callback for a removed icon (the balloon's hide after its click) is nothing.
    n.send(NIN_BALLOONUSERCLICK, icon);
    n.send(NIN_BALLOONUSERCLICK, icon);
    EXPECT_EQ(n.clicked.size(), 1u);
}

TEST(DownloadNoticeIcons, TheOldestGoesPastTheMostShownAndAllGoWithTheNotices) {
    Notices n;
    ASSERT_TRUE(n.notices);
    std::vector<UINT> icons;
    for (std::size_t i = 0; i <= DownloadNotices::max_shown; ++i)
        icons.push_back(n.show(true, L"C:\\d\\file" + std::to_wstring(i)));
    EXPECT_EQ(n.notices->shown(), DownloadNotices::max_shown);
    EXPECT_FALSE(held(n.notices->window(), icons.front()));
    for (std::size_t i = 1; i < icons.size(); ++i) EXPECT_TRUE(held(n.notices->window(), icons[i])) << i;

    const HWND window = n.notices->window();
    n.notices.reset();
    // The window is gone too: the notification area answers for none of its icons.
    for (UINT icon : icons) EXPECT_FALSE(held(window, icon)) << icon;
}

}  // namespace

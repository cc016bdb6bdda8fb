// The download notices' texts and what their icons' callbacks mean, without
// a notification area.
#include "os/download_notice_windows.hpp"

#include <gtest/gtest.h>

#include <string>

namespace casement::os {
namespace {

// Runs two tables of cases through the functions behind a download's balloon: one makes the title
// and text from an outcome and a file name, the other splits a callback's packed parameter into an
// event and an icon number.
TEST(DownloadNoticeText, TitlesAndTheFileNameCutToTheBalloon) {
    const std::wstring long_name(300, L'x');
    // At most 255 units are kept, the ellipsis among them: 300 become 254 and the ellipsis.
    const std::wstring cut = std::wstring(254, L'x') + L"\u2026";
    // A pair of surrogates (U+1F4C4) across the cut goes whole.
    const std::wstring pair_at_cut = std::wstring(253, L'x') + L"\U0001F4C4" + L"yy";
    // The pair fills units 253 and 254, so a plain cut at 254 would keep half of it; 253 and the
    // ellipsis remain.
    const std::wstring pair_cut = std::wstring(253, L'x') + L"\u2026";
    const std::wstring fits = std::wstring(255, L'x');
    const struct {
        bool completed;
        std::wstring name;
        NoticeText expected;
    } cases[] = {
        {true, L"report.pdf", {L"Download complete", L"report.pdf"}},
        {false, L"report.pdf", {L"Download failed", L"report.pdf"}},
        {true, L"", {L"Download complete", L"Unnamed download"}},
        {true, fits, {L"Download complete", fits}},
        {true, long_name, {L"Download complete", cut}},
        {true, pair_at_cut, {L"Download complete", pair_cut}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(download_notice_text(c.completed, c.name), c.expected) << c.name.size();
}

TEST(DownloadNoticeCallback, BalloonEventsByIcon) {
    using Event = NoticeCallback::Event;
    // The event travels in the low word and the icon in the high one; 0xFFFF shows that the icon's
    // number is not sign-extended.
    const struct {
        WORD event;
        WORD icon;
        NoticeCallback expected;
    } cases[] = {
        {NIN_BALLOONUSERCLICK, 3, {Event::clicked, 3}},
        {NIN_SELECT, 3, {Event::clicked, 3}},
        {NIN_KEYSELECT, 0xFFFF, {Event::clicked, 0xFFFF}},
        {NIN_BALLOONTIMEOUT, 7, {Event::gone, 7}},
        {NIN_BALLOONHIDE, 7, {Event::gone, 7}},
        {NIN_BALLOONSHOW, 7, {Event::none, 7}},
        {NIN_POPUPOPEN, 7, {Event::none, 7}},
        {WM_MOUSEMOVE, 7, {Event::none, 7}},
        {WM_CONTEXTMENU, 7, {Event::none, 7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_notice_callback(MAKELPARAM(c.event, c.icon)), c.expected) << c.event;
}

}  // namespace
}  // namespace casement::os

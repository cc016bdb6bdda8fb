// The WebView2 SDK as fetched at configure time: its header compiles with
// MinGW, its loader links and loads. No WebView2 runtime is installed under
// Wine, so the loader answers that it found none.
#include <windows.h>
#include <WebView2.h>

#include <gtest/gtest.h>

namespace {

TEST(WebView2Sdk, LoaderAnswersTheRuntimeQuery) {
    LPWSTR version = nullptr;
    const HRESULT result = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
    if (SUCCEEDED(result) && version) {
        EXPECT_NE(version[0], L'\0');
        ::CoTaskMemFree(version);
    } else {
        EXPECT_EQ(version, nullptr);
        EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    }
}

}  // namespace

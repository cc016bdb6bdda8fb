// The opener's Windows calls under Wine on a display of their own: a URL
// reaches the desktop's handler (Wine hands it to xdg-open, which the driver
// replaced with a recorder), a missing file fails with the system's text
// after the shell's own error box, and reveal opens one file-manager window
// per folder. on_desktop.sh runs it through opener_test.sh.
#include "opener/reveal.hpp"

#include <casement/os_open.hpp>
#include <casement/thread.hpp>
#include <casement/win32/wide_text.hpp>

#include "wait_for.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using casement::win32::path_to_utf8;

using quorvanta::testing::wait_for;

std::wstring class_of(HWND window) {
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, 256);
    return name;
}

std::wstring text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::vector<HWND> visible_top_level_windows() {
    std::vector<HWND> found;
    ::EnumWindows(
        [](HWND window, LPARAM list) {
            if (::IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The Unix file the recording xdg-open writes, as Wine's Z: drive shows it.
fs::path opened_record() {
    const char* unix_path = std::getenv("OPENER_RECORD");
    if (!unix_path) return {};
    std::wstring dos = L"Z:" + casement::win32::to_wide(unix_path).value_or(L"");
    for (auto& c : dos)
        if (c == L'/') c = L'\\';
    return fs::path(dos);
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("opener-test-" + std::to_string(::GetCurrentProcessId()));
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path file(const fs::path& relative) {
        const fs::path path = (root_ / relative).make_preferred();
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path;
    }
    fs::path root_;
};

TEST(OpenUrl, ReachesTheDesktopsHandlerUnchanged) {
    const fs::path record = opened_record();
    ASSERT_FALSE(record.empty()) << "OPENER_RECORD is not set";
    const std::string url = "https://app.example/path/a%20b?q=1&r=two#part";
    ASSERT_TRUE(casement::os::open_with_default(url));
    auto seen = wait_for([&]() -> std::optional<std::string> {
        std::string text = read_file(record);
        if (text.empty() || text.back() != '\n') return std::nullopt;
        return text;
    });
    ASSERT_TRUE(seen) << "xdg-open was not started";
    EXPECT_EQ(*seen, url + "\n");
}

TEST_F(Folder, AMissingFileFailsWithTheSystemsTextAfterItsErrorBox) {
    // Mask 0 lets the shell show its own error box; it is answered like a user would.
    std::atomic<bool> done{false};
    std::wstring box_text;
    std::thread user([&] {
        auto box = wait_for([&]() -> HWND {
            if (done) return nullptr;
            for (HWND window : visible_top_level_windows()) {
                DWORD process = 0;
                ::GetWindowThreadProcessId(window, &process);
                if (process == ::GetCurrentProcessId() && class_of(window) == L"#32770") return window;
            }
            return nullptr;
        });
        if (!box) return;
        box_text = text_of(box);
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    const fs::path missing = root_ / "missing.txt";
    auto opened = casement::os::open_with_default(path_to_utf8(missing));
    done = true;
    user.join();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, casement::os::describe_os_error(ERROR_FILE_NOT_FOUND)) << "error box: "
                                                                                             << path_to_utf8(box_text);
}

TEST_F(Folder, ItemPathsAreAbsoluteAndMustExist) {
    const fs::path item = file(fs::path("dir") / "item.txt");
    fs::current_path(root_);
    const std::pair<std::string, std::string> failures[] = {
        {"", "cannot make an empty path absolute"},
        {std::string("dir\0item.txt", 12), "strings passed to WinAPI cannot contain NULs"},
        {"dir\\nothing.txt", "path doesn't exist"},
    };
    for (const auto& [path, text] : failures) {
        auto absolute = casement::os::absolute_item_path(path);
        ASSERT_FALSE(absolute) << path;
        EXPECT_EQ(absolute.error().message, text) << path;
    }
    // Relative to the current folder; a verbatim prefix is dropped.
    EXPECT_EQ(casement::os::absolute_item_path("dir\\item.txt").value_or("(failed)"), path_to_utf8(item));
    EXPECT_EQ(casement::os::absolute_item_path("\\\\?\\" + path_to_utf8(item)).value_or("(failed)"), path_to_utf8(item));
}

// What Wine's file manager shows for one reveal: its windows.
std::vector<HWND> file_manager_windows() {
    std::vector<HWND> found;
    for (HWND window : visible_top_level_windows()) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (process != ::GetCurrentProcessId() && class_of(window) == L"ExplorerWClass") found.push_back(window);
    }
    return found;
}

TEST_F(Folder, RevealOpensOneWindowPerFolder) {
    const fs::path a = file("first/a.txt"), b = file("first/b.txt"), c = file("second/c.txt");
    ASSERT_TRUE(file_manager_windows().empty());
    ASSERT_TRUE(quorvanta::opener::reveal_items({path_to_utf8(a), path_to_utf8(b)}));
    ASSERT_TRUE(wait_for([] { return file_manager_windows().size() == 1; })) << "no file-manager window";
    ASSERT_TRUE(quorvanta::opener::reveal_items({path_to_utf8(c)}));
    ASSERT_TRUE(wait_for([] { return file_manager_windows().size() >= 2; })) << "no window for the second folder";
    // Two files of one folder made one window, the other folder the second.
    EXPECT_EQ(file_manager_windows().size(), 2u);
    for (HWND window : file_manager_windows()) ::PostMessageW(window, WM_CLOSE, 0, 0);
}

}  // namespace

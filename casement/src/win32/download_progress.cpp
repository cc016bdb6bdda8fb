/*
 * Follows download operations through their byte and state events and turns them into one share
 * plus a notice for each end. Each event of each operation leads to the same update, which reads
 * all followed downloads afresh, drops the ended ones and then calls the two handlers. The event
 * handlers hold a plain pointer to the DownloadProgress, so they are removed when a download ends
 * or the object is destroyed.
 */
#include "win32/download_progress.hpp"

#include <algorithm>

namespace casement::win32 {

std::optional<double> downloads_share(std::span<const DownloadBytes> downloads) {
    if (downloads.empty()) return std::nullopt;
    double received = 0, total = 0;
    for (const auto& download : downloads) {
        if (download.total <= 0) continue;
        total += static_cast<double>(download.total);
        // Clamped so that a count below zero or beyond the size cannot push the share out of 0 to
        // 1. With 50 of 100 and 100 of 300 bytes received, the share is 150 / 400 = 0.375; a third
        // download of unknown size changes nothing.
        received += static_cast<double>(std::clamp(download.received, std::int64_t{0}, download.total));
    }
    return total > 0 ? received / total : 0.0;
}

DownloadProgress::~DownloadProgress() {
    for (auto& download : downloads_) let_go(download);
}

void DownloadProgress::let_go(Followed& download) {
    download.operation->remove_BytesReceivedChanged(download.bytes);
    download.operation->remove_StateChanged(download.state);
}

void DownloadProgress::started(ICoreWebView2DownloadOperation* operation) {
    if (!operation) return;
    Followed download{ComPtr<ICoreWebView2DownloadOperation>::share(operation)};
    auto on_change = [this](ICoreWebView2DownloadOperation*, IUnknown*) {
        update();
        return S_OK;
    };
    // adopt takes the new handler's first reference and releases it at the end of the statement,
    // leaving the handler to the engine's own reference.
    operation->add_BytesReceivedChanged(
        ComPtr<ICoreWebView2BytesReceivedChangedEventHandler>::adopt(
            make_callback<ICoreWebView2BytesReceivedChangedEventHandler>(on_change))
            .get(),
        &download.bytes);
    operation->add_StateChanged(ComPtr<ICoreWebView2StateChangedEventHandler>::adopt(
                                    make_callback<ICoreWebView2StateChangedEventHandler>(on_change))
                                    .get(),
                                &download.state);
    downloads_.push_back(std::move(download));
    // Reports at once, without waiting for the new download's first event.
    update();
}

void DownloadProgress::update() {
    std::vector<DownloadBytes> under_way;
    std::vector<std::pair<bool, std::wstring>> ended;
    std::erase_if(downloads_, [&](Followed& download) {
        COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
        download.operation->get_State(&state);
        if (state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
            LPWSTR path = nullptr;
            download.operation->get_ResultFilePath(&path);
            // The path is copied into a wstring here because the engine's buffer is freed next; a
            // null path becomes an empty string.
            ended.emplace_back(state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, path ? path : L"");
            ::CoTaskMemFree(path);
            let_go(download);
            return true;
        }
        DownloadBytes bytes;
        download.operation->get_BytesReceived(&bytes.received);
        download.operation->get_TotalBytesToReceive(&bytes.total);
        under_way.push_back(bytes);
        return false;
    });
    // Both handlers run from local vectors, so a nested started or update may change downloads_
    // without disturbing the loop below.
    if (changed_) changed_(downloads_share(under_way));
    // After the list is whole again: a handler may start another download.
    if (ended_)
        for (const auto& [completed, path] : ended) ended_(completed, path);
}

}  // namespace casement::win32

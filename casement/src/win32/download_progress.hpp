#pragma once
// The progress of the engine's downloads under way, as one share for the
// taskbar's bar, and the end of each: WebView2 reports each download's bytes, its size -1 while
// unknown.
#include "win32/com_callback.hpp"

#include <windows.h>
#include <WebView2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace casement::win32 {

CASEMENT_COM_INTERFACE(ICoreWebView2_4)
CASEMENT_COM_INTERFACE(ICoreWebView2DownloadStartingEventHandler)
CASEMENT_COM_INTERFACE(ICoreWebView2BytesReceivedChangedEventHandler)
CASEMENT_COM_INTERFACE(ICoreWebView2StateChangedEventHandler)

struct DownloadBytes {
    std::int64_t received = 0;
    std::int64_t total = -1;  // unknown
};

// The bytes received of those whose size is known, 0 to 1; 0 while no size
// is known; none without downloads.
std::optional<double> downloads_share(std::span<const DownloadBytes> downloads);

// The downloads of every web view, followed until each ends.
class DownloadProgress {
public:
    // The file's full path; `completed` false when the download failed or was cancelled.
    using Ended = std::function<void(bool completed, const std::wstring& path)>;
    // `changed` hears the share after every change, `ended` each download's
    // end, both on the main thread.
    DownloadProgress(std::function<void(std::optional<double>)> changed, Ended ended)
        : changed_(std::move(changed)), ended_(std::move(ended)) {}
    ~DownloadProgress();
    DownloadProgress(const DownloadProgress&) = delete;
    DownloadProgress& operator=(const DownloadProgress&) = delete;

    void started(ICoreWebView2DownloadOperation* operation);

private:
    struct Followed {
        ComPtr<ICoreWebView2DownloadOperation> operation;
        EventRegistrationToken bytes{}, state{};
    };
    void update();
    static void let_go(Followed& download);

    std::function<void(std::optional<double>)> changed_;
    Ended ended_;
    std::vector<Followed> downloads_;
};

}  // namespace casement::win32

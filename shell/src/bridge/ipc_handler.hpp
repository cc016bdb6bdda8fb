#pragma once
// The primary transport: the handler of the private "ipc" scheme, turning a
// page's POST into a CommandCall and the command's reply into a response.
#include "bridge/bridge.hpp"
#include "bridge/command_call.hpp"

#include <casement/event_loop.hpp>
#include <casement/http.hpp>
#include <casement/webview.hpp>

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quorvanta::bridge {

// The web view a handler belongs to. Handlers are made before their web view
// exists, so the web view is bound once it has been created.
class WebViewSlot {
public:
    void bind(std::shared_ptr<casement::WebView> webview);
    // The web view while it is alive, else null.
    std::shared_ptr<casement::WebView> get() const;

private:
    mutable std::mutex mutex_;
    // Weak: the web view owns the handler that owns this slot.
    std::weak_ptr<casement::WebView> webview_;
};

// Parses a POST into a call, checks in their fixed order; on failure the
// text of the 500 reply. Responder, labels and page handles are left empty.
std::expected<CommandCall, std::string> parse_ipc_request(casement::SchemeRequest request);

// The response for a command's reply (always 200).
casement::SchemeResponse ipc_reply_response(CommandReply reply);
// A plain-text response, e.g. 500 with a parse failure.
casement::SchemeResponse ipc_text_response(int status, std::string_view text);

struct IpcHandlerSetup {
    std::shared_ptr<const Bridge> bridge;
    std::shared_ptr<WebViewSlot> webview;
    std::string window_label;
    std::string webview_label;
    // Replies from other threads are posted here; null answers on the replying thread.
    casement::EventLoop* loop = nullptr;
};

casement::SchemeHandler make_ipc_handler(IpcHandlerSetup setup);

}  // namespace quorvanta::bridge

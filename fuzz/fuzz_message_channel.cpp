// The message-channel transport on host messages built from the input:
//   page URL "\n" message text
// Every message ends in exactly one script for the page (a reply or a console
// error), except a call with a wrong token, which ends in nothing. A remote
// page's call always ends in its error callback: the program's tables admit
// no remote origin.
#include "bridge/message_handler.hpp"
#include "harness/fuzz_bridge.hpp"
#include "harness/fuzz_support.hpp"
#include "support/url.hpp"

#include <fmt/format.h>

using namespace quorvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [page_url, body] = fuzz::split_line(fuzz::as_text(data, size));
    int wrong_tokens = 0;
    auto bridge = fuzz::make_bridge(wrong_tokens);
    auto webview = std::make_shared<fuzz::RecordingWebView>();
    auto handler = bridge::make_message_handler(bridge);

    handler(*webview, casement::HostMessage{std::string(body), std::string(page_url), {"http://shell.localhost", "document-1"}});

    if (wrong_tokens == 1) {
        fuzz::check(webview->scripts.empty(), "a call with a wrong token gets no script");
        return 0;
    }
    fuzz::check(wrong_tokens == 0, "at most one wrong-token line per message");
    fuzz::check(webview->scripts.size() == 1, "every message ends in exactly one script");
    const std::string& script = webview->scripts.front();
    fuzz::check(script.starts_with("window.__SHELL_INTERNALS__.") || script.starts_with("console.error("),
                "the script is a callback, a channel fetch or a console error");

    auto message = bridge::parse_fallback_message(body);
    auto url = support::Url::parse(page_url);
    if (message && message->callback != message->error && message->cmd != "plugin:__BRIDGE_CHANNEL__|fetch") {
        const bool local = url && fuzz::program_access()->classify(*url).local;
        if (!local)
            fuzz::check(script.starts_with(fmt::format("window.__SHELL_INTERNALS__.runCallback({}, ", message->error)),
                        "a remote page's call ends in its error callback");
    }
    return 0;
}

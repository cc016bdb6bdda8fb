#pragma once
// Test access to the Chromium backend. Not part of the window-shell contract:
// each call takes the test key (casement/test_key.hpp).
#include <casement/app.hpp>
#include <casement/error.hpp>
#include <casement/test_key.hpp>
#include <casement/webview.hpp>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <sys/types.h>

namespace casement::chromium {

// Sends one DevTools call on the web view's page session, or on the browser's
// own session when browser_level is set; done runs on the main thread.
// Thread-safe. False when the web view is not a Chromium one.
bool devtools_call(TestKey, WebView& view, std::string method, nlohmann::json params,
                   std::function<void(Result<nlohmann::json>)> done, bool browser_level = false);

// The page target behind the web view; empty before it is attached.
std::string target_id(TestKey, WebView& view);

// Closes the window as its close button would. Thread-safe.
void close_window(TestKey, WebView& view);

// The engine's main process, or -1 when it is not running.
pid_t engine_pid(TestKey, App& app);

}  // namespace casement::chromium

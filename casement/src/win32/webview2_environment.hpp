#pragma once
// The WebView2 engine environment: the profile folder, the browser arguments,
// the engine's UI language and extensions, one environment per data folder.
#include "win32/com_callback.hpp"

#include <windows.h>
#include <WebView2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace casement::win32 {

CASEMENT_COM_INTERFACE(ICoreWebView2Environment)
CASEMENT_COM_INTERFACE(ICoreWebView2EnvironmentOptions)
CASEMENT_COM_INTERFACE(ICoreWebView2EnvironmentOptions6)
CASEMENT_COM_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)

struct EngineEnvironmentSettings {
    std::optional<std::wstring> data_folder;  // absent: the engine's default place
    std::wstring browser_arguments;
    std::wstring language;                    // empty: the engine's own choice
    bool extensions = false;
};

// The switches as one command-line text; with automation the engine also
// listens on a loopback DevTools port the system picks.
std::wstring browser_arguments_text(const std::vector<std::string>& arguments, bool automation);

// The loader's answer when no WebView2 runtime is installed for this user.
bool means_runtime_missing(HRESULT result);

using EnvironmentReady = std::function<void(HRESULT, ComPtr<ICoreWebView2Environment>)>;

// Starts creating the environment; `ready` runs later on this thread. An
// error returned here means it never runs.
HRESULT create_engine_environment(const EngineEnvironmentSettings& settings, EnvironmentReady ready);

}  // namespace casement::win32

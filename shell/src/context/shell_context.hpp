#pragma once
// The generated record: everything the program knows about itself, made once
// by the context factory and read-only afterwards.
#include "assets/asset_store.hpp"
#include "bridge/access_tables.hpp"
#include "context/semver.hpp"
#include "window/main_window_spec.hpp"

#include <casement/webview.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::context {

enum class WebviewInstallMode { download_bootstrapper, embed_bootstrapper, offline_installer, fixed_runtime, skip };

struct SecurityConfig {
    std::optional<std::string> csp;  // content security policy, as written
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    std::vector<std::pair<std::string, std::string>> headers;  // extra response headers of the local origin
};

struct ShellConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<window::MainWindowSpec> windows;
    bool with_global_api = false;
    SecurityConfig security;
    std::string frontend_dist;                  // as configured, relative to the configuration file
    std::vector<std::string> bundle_icons;
    WebviewInstallMode webview_install_mode = WebviewInstallMode::download_bootstrapper;
    std::optional<std::string> fixed_runtime_path;  // set only in fixed_runtime mode
    std::map<std::string, std::string> service_settings;  // service name -> JSON text; empty here
};

struct ProductInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

enum class BridgePattern { brownfield };

struct ShellContext {
    ShellConfig config;
    std::unique_ptr<const assets::AssetStore> assets;
    std::optional<casement::Icon> default_window_icon;
    // The bundle's PNG icons of at least 128 x 128, smallest first: sharp
    // icons for docks and task switchers beside the 32 x 32 one.
    std::vector<casement::Icon> large_window_icons;
    std::optional<std::vector<std::uint8_t>> app_icon;
    ProductInfo product;
    BridgePattern pattern = BridgePattern::brownfield;
    bridge::AccessTables access;
    std::optional<std::vector<std::string>> global_api_scripts;
};

// Generated at build time from the configuration file. Performs no I/O.
ShellContext make_shell_context();

}  // namespace quorvanta::context

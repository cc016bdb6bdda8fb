#pragma once
// Packs the web content folder into the generated AssetStore source.
#include "codegen_common.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::codegen {

struct AssetPackOptions {
    // Set when a content security policy is configured: script and style
    // elements without a nonce get the placeholder nonce attribute.
    bool nonce_placeholders = false;
};

GenResult<void> write_asset_data(const std::filesystem::path& frontend_dir, const std::filesystem::path& out_cpp,
                                 Inputs& inputs);
GenResult<void> write_asset_data(const std::filesystem::path& frontend_dir, const std::filesystem::path& out_cpp,
                                 Inputs& inputs, const AssetPackOptions& options);

// Exposed for tests.
// "'sha256-<standard Base64>'" of the text with every CR LF turned into LF.
std::string csp_script_hash(std::string_view text);
// Contents of the inline scripts (no src attribute), in document order.
std::vector<std::string> inline_scripts(std::string_view html);
// The HTML with a nonce placeholder in every script and style start tag that has no nonce.
std::string add_nonce_placeholders(std::string_view html);
std::vector<unsigned char> brotli_compress(std::string_view bytes);

}  // namespace quorvanta::codegen

#pragma once
// The Windows resource script and application manifest: version information,
// the icon group and the common-controls dependency. A Windows build compiles
// them into the executable; the Linux build only checks them in a test.
#include "config_reader.hpp"
#include "icon_decoder.hpp"

#include <filesystem>
#include <string>

namespace quorvanta::codegen {

struct ResourceFiles {
    std::string rc;
    std::string manifest;
};

// manifest_path is where the manifest will be written, named in the script.
GenResult<ResourceFiles> emit_resources(const ConfigModel& model, const IconSet& icons,
                                        const std::filesystem::path& manifest_path);

}  // namespace quorvanta::codegen

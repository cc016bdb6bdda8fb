// Build-time generator (skeleton): writes a minimal context until the
// configuration reader and the emitters land.
#include "codegen_common.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace quorvanta::codegen;

int main(int argc, char** argv) {
    std::filesystem::path out_dir, depfile, config;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--out-dir") out_dir = argv[i + 1];
        else if (flag == "--depfile") depfile = argv[i + 1];
        else if (flag == "--config") config = argv[i + 1];
    }
    const std::string factory = R"(#include "context/shell_context.hpp"
#include "context/generated_parts.hpp"
namespace quorvanta::context {
ShellContext make_shell_context() {
    ShellContext c;
    c.assets = generated::asset_store();
    c.access = generated::access_tables();
    return c;
}
}
)";
    const std::string assets = R"(#include "context/generated_parts.hpp"
namespace quorvanta::generated {
std::unique_ptr<const assets::AssetStore> asset_store() {
    return std::make_unique<const assets::AssetStore>(std::vector<assets::PackedAsset>{}, std::vector<std::string>{},
                                                      std::map<std::string, std::vector<std::string>>{});
}
}
)";
    const std::string access = R"(#include "context/generated_parts.hpp"
namespace quorvanta::generated {
bridge::AccessTables access_tables() { return {}; }
}
)";
    bool ok = write_if_changed(out_dir / "context_factory.cpp", factory).has_value() &&
              write_if_changed(out_dir / "asset_data.cpp", assets).has_value() &&
              write_if_changed(out_dir / "access_data.cpp", access).has_value() &&
              write_if_changed(out_dir / "quorvanta.rc", "").has_value() &&
              write_if_changed(out_dir / "quorvanta.manifest", "").has_value() &&
              write_if_changed(depfile, fmt::format("{}: {}\n", (out_dir / "context_factory.cpp").string(),
                                                    std::filesystem::absolute(config).string()))
                  .has_value();
    return ok ? 0 : 1;
}

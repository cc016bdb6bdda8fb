#pragma once
// Resolves the access grants against the permission catalogue at build time
// and writes the AccessTables as a generated source of constants.
//
// Manifest file (one per service):
//   {"description": "...",
//    "commands": ["open_url", ...],          // each gets allow-<c> and deny-<c> ('_' -> '-')
//    "default": ["allow-open-url", ...],     // the default set, members in order
//    "permissions": [{"identifier": "...", "commands": {"allow": [...], "deny": [...]},
//                     "scope": {"allow": [...], "deny": [...]}}],
//    "sets": [{"identifier": "...", "permissions": [...]}]}
// In a catalogue directory, core.json is keyed "core" and <name>.json "core:<name>".
//
// Grant file (every *.json of the capabilities directory, in name order):
//   {"identifier": "...", "windows": [...], "webviews": [...],
//    "local": true,                          // default: true unless "remote" is given
//    "remote": {"urls": ["https://*.example.com/*"]},
//    "permissions": ["core:default", {"identifier": "opener:allow-open-url",
//                                     "allow": [...], "deny": [...]}]}
// A permission that allows commands and carries a scope (its own or one given
// in the grant) gets a command scope with a fresh id, numbered from 1 in
// resolution order; one with no commands adds its scope to the service's global
// scope. Denied commands become entries of the denied table.
#include "codegen_common.hpp"

#include "bridge/access_tables.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorvanta::codegen {

struct AccessInputs {
    std::vector<std::filesystem::path> catalogue_dirs;
    std::vector<std::pair<std::string, std::filesystem::path>> catalogue_files;  // key, manifest
    std::filesystem::path capabilities_dir;
};

// Reads catalogue and grants, resolves them and writes out_cpp, which defines
// quorvanta::generated::access_tables(). Every file read is added to inputs.
GenResult<void> write_access_data(const AccessInputs& in, const std::filesystem::path& out_cpp, Inputs& inputs);

// The steps of write_access_data, for tests.
struct LoadedCatalogue {
    bridge::PermissionCatalogue catalogue;
    std::map<std::string, std::string> file_of;  // catalogue key -> manifest file, for messages
};
GenResult<LoadedCatalogue> load_catalogue(const AccessInputs& in, Inputs& inputs);
GenResult<bridge::AccessTables> resolve_access(const LoadedCatalogue& catalogue,
                                               const std::filesystem::path& capabilities_dir, Inputs& inputs);
std::string emit_access_cpp(const bridge::AccessTables& tables);

}  // namespace quorvanta::codegen

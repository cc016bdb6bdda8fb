// Writes the generated access tables for a catalogue and a capabilities
// directory, the way the build-time generator does, so tests can link them.
// Usage: emit_access_tables OUT.cpp DEPFILE CAPABILITIES_DIR CATALOGUE_DIR [KEY=MANIFEST]...
#include "access_resolve.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>

using namespace quorvanta::codegen;

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fputs("usage: emit_access_tables OUT.cpp DEPFILE CAPABILITIES_DIR CATALOGUE_DIR [KEY=MANIFEST]...\n", stderr);
        return 2;
    }
    AccessInputs in;
    in.capabilities_dir = argv[3];
    in.catalogue_dirs.push_back(argv[4]);
    for (int i = 5; i < argc; ++i) {
        std::string arg = argv[i];
        auto eq = arg.find('=');
        in.catalogue_files.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    }
    Inputs inputs;
    if (auto ok = write_access_data(in, argv[1], inputs); !ok) {
        std::fprintf(stderr, "%s\n", ok.error().to_string().c_str());
        return 1;
    }
    std::string dep = fmt::format("{}:", argv[1]);
    for (const auto& f : inputs.files) dep += " " + f.string();
    return write_if_changed(argv[2], dep + "\n") ? 0 : 1;
}

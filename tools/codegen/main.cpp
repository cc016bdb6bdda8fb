// The build-time generator: reads the configuration file and everything it
// names, and writes the context factory, the embedded files, the access tables,
// the Windows resources and the Debian package's control fields, plus a depfile
// listing every file it read.
#include "access_resolve.hpp"
#include "asset_pack.hpp"
#include "codegen_common.hpp"
#include "config_reader.hpp"
#include "context_emitter.hpp"
#include "deb_control_writer.hpp"
#include "icon_decoder.hpp"
#include "resource_writer.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace quorvanta::codegen;

namespace {

// The parsed command line. The access member is filled option by option and handed unchanged to
// write_access_data.
struct Options {
    std::filesystem::path config;
    std::filesystem::path out_dir;
    std::filesystem::path depfile;
    std::vector<std::filesystem::path> global_api_scripts;
    AccessInputs access;
    // Tells a directory given on the command line from the default, which can only be worked out
    // once the configuration path is known.
    bool capabilities_given = false;
};

const char* usage =
    "usage: quorvanta-codegen --config FILE --out-dir DIR [--depfile FILE] [--global-api-script FILE]...\n"
    "       [--catalogue-dir DIR]... [--catalogue NAME=FILE]... [--capabilities-dir DIR]\n";

// Arguments are read strictly in pairs of option and value, in any order. Repeating a
// single-valued option keeps the last value, while the list options collect their values in the
// order given.
std::expected<Options, std::string> parse_args(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (i + 1 >= argc) return std::unexpected(fmt::format("{} needs a value", flag));
        const std::string value = argv[i + 1];
        if (flag == "--config") o.config = value;
        else if (flag == "--out-dir") o.out_dir = value;
        else if (flag == "--depfile") o.depfile = value;
        else if (flag == "--global-api-script") o.global_api_scripts.emplace_back(value);
        else if (flag == "--catalogue-dir") o.access.catalogue_dirs.emplace_back(value);
        else if (flag == "--capabilities-dir") o.access.capabilities_dir = value, o.capabilities_given = true;
        else if (flag == "--catalogue") {
            // Splits at the first "=", so "a=b=c" means name "a" and file "b=c". An empty name is
            // refused.
            const auto eq = value.find('=');
            if (eq == 0 || eq == std::string::npos) return std::unexpected("--catalogue expects NAME=FILE");
            o.access.catalogue_files.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else {
            return std::unexpected(fmt::format("unknown option {}", flag));
        }
    }
    // Checked after the loop because the options may come in any order.
    if (o.config.empty() || o.out_dir.empty()) return std::unexpected("--config and --out-dir are required");
    // The capability files live beside the configuration unless told otherwise.
    if (!o.capabilities_given) o.access.capabilities_dir = o.config.parent_path() / "capabilities";
    return o;
}

// Make-style escaping for the depfile.
std::string dep_escape(const std::filesystem::path& p) {
    std::string out;
    for (char c : p.string()) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

// Wraps the plain error text in a GenError that names the output path; the key stays empty because
// no configuration entry is involved.
GenResult<void> write_output(const std::filesystem::path& path, const std::string& content) {
    if (auto ok = write_if_changed(path, content); !ok) return std::unexpected(GenError{path.string(), "", ok.error()});
    return {};
}

// Runs the whole generation and returns at the first error. The one Inputs object is passed
// through every reading step, so the depfile can only be put together at the end.
GenResult<void> generate(const Options& opt) {
    Inputs inputs;
    // The model and the icons must stay alive until the factory text has been built, because
    // sources holds references to them, not copies.
    auto model = read_config(opt.config, inputs);
    if (!model) return std::unexpected(model.error());
    auto icons = load_icons(*model, inputs);
    if (!icons) return std::unexpected(icons.error());

    // The global page API scripts are embedded, in order, only when the switch is on.
    ContextSources sources{*model, *icons, std::nullopt};
    if (model->config.with_global_api) {
        // An engaged but empty list differs from an absent one: with the switch on and no scripts
        // given, the factory still creates the list. With the switch off, the script files are
        // neither read nor added to inputs.
        sources.global_api_scripts.emplace();
        for (const auto& script : opt.global_api_scripts) {
            inputs.add(script);
            auto text = read_file(script);
            if (!text) return std::unexpected(GenError{script.string(), "", text.error()});
            sources.global_api_scripts->push_back(std::move(*text));
        }
    }

    // What follows from the configuration and the icons alone is checked and
    // built in memory first, so a bad configuration or icon fails before any
    // output is touched. The web files and the access grants are checked as
    // their outputs are written below: a bad capability file fails the run
    // after asset_data.cpp was written.
    const auto manifest_path = std::filesystem::absolute(opt.out_dir / "quorvanta.manifest");
    // The resources are built with the same absolute path that the manifest is later written to,
    // so the two must not drift apart.
    auto resources = emit_resources(*model, *icons, manifest_path);
    if (!resources) return std::unexpected(resources.error());
    const std::string factory = emit_context_cpp(sources);
    // This parses the version, so a text that SemVer refuses stops the run before the factory,
    // which unwraps the same text when it runs, is written.
    auto deb_control = emit_deb_control(*model);
    if (!deb_control) return std::unexpected(deb_control.error());

    // With a content security policy the packed pages get nonce placeholders,
    // unless the configuration turns that rewriting off.
    const auto& security = model->config.security;
    const AssetPackOptions pack{.nonce_placeholders =
                                    security.csp.has_value() && !security.dangerous_disable_asset_csp_modification};
    // From here on files are written one after another, and a failure leaves the earlier ones in
    // place. These two calls also take inputs, so they must come before the depfile is built.
    if (auto ok = write_asset_data(model->frontend_dir, opt.out_dir / "asset_data.cpp", inputs, pack); !ok) return ok;
    if (auto ok = write_access_data(opt.access, opt.out_dir / "access_data.cpp", inputs); !ok) return ok;
    if (auto ok = write_output(opt.out_dir / "context_factory.cpp", factory); !ok) return ok;
    if (auto ok = write_output(opt.out_dir / "quorvanta.rc", resources->rc); !ok) return ok;
    if (auto ok = write_output(manifest_path, resources->manifest); !ok) return ok;
    if (auto ok = write_output(opt.out_dir / "debian-control", *deb_control); !ok) return ok;

    // Written last, so a new depfile appears only after every output has succeeded. Its single
    // target is the absolute path of context_factory.cpp, which stands for the whole run.
    if (!opt.depfile.empty()) {
        std::string dep = dep_escape(std::filesystem::absolute(opt.out_dir / "context_factory.cpp")) + ":";
        // The set only filters repeats, while the output keeps the order of inputs: a, b, a is
        // listed as a, b.
        std::set<std::filesystem::path> listed;
        for (const auto& file : inputs.files)
            if (listed.insert(file).second) dep += " \\\n  " + dep_escape(file);
        dep += "\n";
        if (auto ok = write_output(opt.depfile, dep); !ok) return ok;
    }
    return {};
}

}  // namespace

// Exit status 2 means the command line was wrong and the usage text is shown; 1 means generation
// failed and only the error is printed.
int main(int argc, char** argv) {
    auto options = parse_args(argc, argv);
    if (!options) {
        std::fprintf(stderr, "quorvanta-codegen: %s\n%s", options.error().c_str(), usage);
        return 2;
    }
    if (auto ok = generate(*options); !ok) {
        std::fprintf(stderr, "%s\n", ok.error().to_string().c_str());
        return 1;
    }
    return 0;
}

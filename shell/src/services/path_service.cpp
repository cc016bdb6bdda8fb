#include "services/path_service.hpp"

#include "bridge/args.hpp"
#include "bridge/wire.hpp"
#include "context/shell_context.hpp"
#include "window/data_folder.hpp"

#include <casement/lexical_path.hpp>
#include <casement/os.hpp>
#include <casement/utf8.hpp>

#include <fmt/format.h>

#include <exception>

namespace quorvanta::services {
namespace {

namespace args = bridge::args;
namespace lexical = casement::lexical;
using bridge::Json;

template <class T>
using Read = std::expected<T, args::Failure>;

Read<std::string> bounded(std::string text, std::string_view command, std::string_view key) {
    if (text.size() > path_text_bound)
        return std::unexpected(args::invalid_args(key, command, fmt::format("longer than {} bytes", path_text_bound)));
    // No file's path holds one; the OS would cut the text there.
    if (text.find('\0') != std::string::npos)
        return std::unexpected(args::invalid_args(key, command, "holds a NUL character"));
    return text;
}

Read<std::string> path_text(const bridge::CommandCall& call, std::string_view command, std::string_view key) {
    auto text = args::required_string(call, command, key);
    if (!text) return text;
    return bounded(std::move(*text), command, key);
}

Read<std::optional<std::string>> optional_path_text(const bridge::CommandCall& call, std::string_view command,
                                                    std::string_view key) {
    auto text = args::optional_string(call, command, key);
    if (!text || !*text) return text;
    auto checked = bounded(std::move(**text), command, key);
    if (!checked) return std::unexpected(checked.error());
    return std::optional<std::string>(std::move(*checked));
}

Read<std::vector<std::string>> path_parts(const bridge::CommandCall& call, std::string_view command) {
    auto parts = args::required_string_array(call, command, "paths");
    if (!parts) return parts;
    if (parts->size() > path_parts_bound)
        return std::unexpected(args::invalid_args("paths", command, fmt::format("more than {} paths", path_parts_bound)));
    for (auto& part : *parts) {
        auto checked = bounded(std::move(part), command, "paths");
        if (!checked) return std::unexpected(checked.error());
        part = std::move(*checked);
    }
    return parts;
}

// The engine's data folder as the window entry makes it, in UTF-8.
std::string engine_data_folder(const context::ShellContext& context) {
    std::optional<std::filesystem::path> base;
    if (auto found = casement::os::user_data_base_folder()) base = *found;
    std::optional<std::string> entry_folder;
    if (!context.config.windows.empty()) entry_folder = context.config.windows.front().data_directory;
    auto folder = window::resolve_data_folder(base, context.config.identifier, entry_folder);
    if (!folder) return {};
    const std::u8string text = folder->u8string();
    return std::string(text.begin(), text.end());
}

std::string platform_script() {
    const Json platform{{"sep", lexical::separator()}, {"delimiter", lexical::delimiter()}};
    return "(function () {\n"
           "  var internals = window.__SHELL_INTERNALS__;\n"
           "  if (!internals || typeof internals.plugins !== 'object') return;\n"
           "  Object.defineProperty(internals.plugins, 'path', { value: Object.freeze(" +
           bridge::dump_lossy(platform) +
           "), enumerable: true, writable: false, configurable: false });\n"
           "})();\n";
}

}  // namespace

std::vector<casement::InitScript> PathService::init_scripts() const {
    return {casement::InitScript{platform_script(), casement::ScriptFrames::main_frame_only}};
}

void PathService::setup(const bridge::ServiceHost& host) {
    workers_ = &host.workers;
    if (!host.context) return;
    program_.identifier = host.context->config.identifier;
    program_.engine_data = engine_data_folder(*host.context);
}

bool PathService::handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes&) {
    const auto& respond = call.respond;
    if (command == "resolve_directory") {
        resolve_directory_call(call);
    } else if (command == "resolve" || command == "join") {
        auto parts = path_parts(call, command);
        if (!parts) return respond.reject(parts.error()), true;
        if (command == "join") return respond.resolve(lexical::join(*parts)), true;
        auto cwd = casement::os::current_folder();
        if (!cwd) return respond.reject(cwd.error().message), true;
        if (casement::utf8_lossy(*cwd) != *cwd)
            return respond.reject("the current folder's path is not valid UTF-8: " + casement::utf8_lossy(*cwd)), true;
        respond.resolve(Json(lexical::resolve(*parts, *cwd)));
    } else if (command == "normalize" || command == "dirname" || command == "extname" || command == "basename" ||
               command == "is_absolute") {
        auto path = path_text(call, command, "path");
        if (!path) return respond.reject(path.error()), true;
        if (command == "normalize") {
            respond.resolve(lexical::normalize(*path));
        } else if (command == "dirname") {
            respond.resolve(lexical::dirname(*path));
        } else if (command == "is_absolute") {
            respond.resolve(lexical::is_absolute(*path));
        } else if (command == "extname") {
            auto ext = lexical::extname(*path);
            if (!ext) return respond.reject(ext.error().message), true;
            respond.resolve(*ext);
        } else {
            auto ext = optional_path_text(call, command, "ext");
            if (!ext) return respond.reject(ext.error()), true;
            respond.resolve(lexical::basename(*path, *ext));
        }
    } else {
        return false;
    }
    return true;
}

// Reads the desktop's folder settings, so on the worker pool.
void PathService::resolve_directory_call(bridge::CommandCall& call) {
    auto name = path_text(call, "resolve_directory", "directory");
    if (!name) return call.respond.reject(name.error());
    auto inside = optional_path_text(call, "resolve_directory", "path");
    if (!inside) return call.respond.reject(inside.error());
    if (!workers_) return call.respond.reject("the path service was used before it was set up");
    workers_->spawn([respond = call.respond, program = program_, name = std::move(*name),
                     relative = std::move(*inside)] {
        try {
            auto folder = resolve_directory(name, program);
            if (!folder) return respond.reject(folder.error());
            if (!relative) return respond.resolve(*folder);
            auto joined = lexical::join_inside(*folder, *relative);
            if (!joined) return respond.reject(joined.error().message);
            respond.resolve(*joined);
        } catch (const std::exception& e) {
            respond.reject(e.what());
        }
    });
}

}  // namespace quorvanta::services

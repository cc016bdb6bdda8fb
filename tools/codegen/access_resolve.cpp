#include "access_resolve.hpp"

#include "bridge/access/url_pattern.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace quorvanta::codegen {
namespace {

using bridge::AccessEntry;
using bridge::AccessTables;
using bridge::LocalOrigin;
using bridge::Manifest;
using bridge::OriginRule;
using bridge::Permission;
using bridge::PermissionSet;
using bridge::RemoteOrigin;
using bridge::ScopeSet;
using nlohmann::json;
namespace fs = std::filesystem;

std::unexpected<GenError> fail(const fs::path& file, std::string key, std::string problem) {
    return std::unexpected(GenError{file.string(), std::move(key), std::move(problem)});
}

GenResult<json> read_json(const fs::path& file, Inputs& inputs) {
    inputs.add(file);
    auto text = read_file(file);
    if (!text) return fail(file, "", text.error());
    json value = json::parse(*text, nullptr, false);
    if (value.is_discarded()) return fail(file, "", "is not valid JSON");
    if (!value.is_object()) return fail(file, "", "must hold a JSON object");
    return value;
}

GenResult<void> check_keys(const fs::path& file, const std::string& where, const json& object,
                           std::initializer_list<std::string_view> known) {
    for (const auto& [key, value] : object.items())
        if (std::find(known.begin(), known.end(), key) == known.end())
            return fail(file, where.empty() ? key : where + "." + key, "unknown key");
    return {};
}

GenResult<std::vector<std::string>> string_list(const fs::path& file, const std::string& key, const json& object,
                                                std::string_view member) {
    std::vector<std::string> out;
    auto it = object.find(member);
    if (it == object.end()) return out;
    if (!it->is_array()) return fail(file, key, "must be a list of texts");
    for (const json& item : *it) {
        if (!item.is_string()) return fail(file, key, "must be a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

GenResult<std::vector<json>> json_list(const fs::path& file, const std::string& key, const json& object,
                                       std::string_view member) {
    auto it = object.find(member);
    if (it == object.end()) return std::vector<json>{};
    if (!it->is_array()) return fail(file, key, "must be a list");
    return std::vector<json>(it->begin(), it->end());
}

GenResult<ScopeSet> read_scope(const fs::path& file, const std::string& key, const json& object) {
    if (auto ok = check_keys(file, key, object, {"allow", "deny"}); !ok) return std::unexpected(ok.error());
    auto allow = json_list(file, key + ".allow", object, "allow");
    if (!allow) return std::unexpected(allow.error());
    auto deny = json_list(file, key + ".deny", object, "deny");
    if (!deny) return std::unexpected(deny.error());
    return ScopeSet{std::move(*allow), std::move(*deny)};
}

std::string permission_suffix(std::string_view command) {
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

GenResult<Manifest> read_manifest(const fs::path& file, Inputs& inputs) {
    auto doc = read_json(file, inputs);
    if (!doc) return std::unexpected(doc.error());
    if (auto ok = check_keys(file, "", *doc, {"description", "commands", "default", "permissions", "sets"}); !ok)
        return std::unexpected(ok.error());
    Manifest manifest;
    auto add_permission = [&](Permission p) -> GenResult<void> {
        std::string id = p.identifier;
        if (!manifest.permissions.emplace(id, std::move(p)).second) return fail(file, id, "permission defined twice");
        return {};
    };

    auto commands = string_list(file, "commands", *doc, "commands");
    if (!commands) return std::unexpected(commands.error());
    for (const std::string& command : *commands) {
        if (command.empty() || command.find_first_of("|:") != std::string::npos)
            return fail(file, "commands", fmt::format("\"{}\" is not a command name", command));
        std::string suffix = permission_suffix(command);
        if (auto ok = add_permission(Permission{"allow-" + suffix, {command}, {}, {}, {}}); !ok) return std::unexpected(ok.error());
        if (auto ok = add_permission(Permission{"deny-" + suffix, {}, {command}, {}, {}}); !ok) return std::unexpected(ok.error());
    }

    if (auto it = doc->find("permissions"); it != doc->end()) {
        if (!it->is_array()) return fail(file, "permissions", "must be a list of objects");
        for (const json& item : *it) {
            if (!item.is_object() || !item.contains("identifier") || !item["identifier"].is_string())
                return fail(file, "permissions", "every permission needs an \"identifier\" text");
            Permission p;
            p.identifier = item["identifier"].get<std::string>();
            const std::string& key = p.identifier;
            if (auto ok = check_keys(file, key, item, {"identifier", "description", "commands", "scope"}); !ok)
                return std::unexpected(ok.error());
            if (auto c = item.find("commands"); c != item.end()) {
                if (!c->is_object()) return fail(file, key, "\"commands\" must be an object with \"allow\" and \"deny\"");
                if (auto ok = check_keys(file, key + ".commands", *c, {"allow", "deny"}); !ok)
                    return std::unexpected(ok.error());
                auto allow = string_list(file, key + ".commands.allow", *c, "allow");
                if (!allow) return std::unexpected(allow.error());
                auto deny = string_list(file, key + ".commands.deny", *c, "deny");
                if (!deny) return std::unexpected(deny.error());
                p.commands_allow = std::move(*allow);
                p.commands_deny = std::move(*deny);
            }
            if (auto s = item.find("scope"); s != item.end()) {
                if (!s->is_object()) return fail(file, key + ".scope", "must be an object with \"allow\" and \"deny\"");
                auto scope = read_scope(file, key + ".scope", *s);
                if (!scope) return std::unexpected(scope.error());
                p.scope_allow = std::move(scope->allow);
                p.scope_deny = std::move(scope->deny);
            }
            if (auto ok = add_permission(std::move(p)); !ok) return std::unexpected(ok.error());
        }
    }

    if (doc->contains("default")) {
        auto members = string_list(file, "default", *doc, "default");
        if (!members) return std::unexpected(members.error());
        manifest.default_set = PermissionSet{"default", std::move(*members)};
    }
    if (auto it = doc->find("sets"); it != doc->end()) {
        if (!it->is_array()) return fail(file, "sets", "must be a list of objects");
        for (const json& item : *it) {
            if (!item.is_object() || !item.contains("identifier") || !item["identifier"].is_string())
                return fail(file, "sets", "every set needs an \"identifier\" text");
            std::string id = item["identifier"].get<std::string>();
            if (auto ok = check_keys(file, id, item, {"identifier", "description", "permissions"}); !ok)
                return std::unexpected(ok.error());
            if (id == "default" || manifest.permissions.contains(id) || manifest.sets.contains(id))
                return fail(file, id, "identifier already in use");
            auto members = string_list(file, id + ".permissions", item, "permissions");
            if (!members) return std::unexpected(members.error());
            manifest.sets.emplace(id, PermissionSet{id, std::move(*members)});
        }
    }
    return manifest;
}

// One permission reached by expanding a grant, with the scope the grant
// adds to it.
struct Reached {
    std::string key;  // catalogue key
    const Permission* permission;
    ScopeSet extra_scope;
};

class Expander {
public:
    Expander(const LoadedCatalogue& catalogue, fs::path file) : catalogue_(catalogue), file_(std::move(file)) {}

    // A reference is split at its last ":" into catalogue key and name; a
    // member without a key belongs to its set's own entry.
    GenResult<void> expand(std::string_view reference, std::string_view own_key, const ScopeSet& extra,
                           std::vector<Reached>& out, std::vector<std::string>& trail) {
        std::string key(own_key), name(reference);
        if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
            key = std::string(reference.substr(0, colon));
            name = std::string(reference.substr(colon + 1));
        } else if (own_key.empty()) {
            return fail(file_, std::string(reference), "names no catalogue entry (expected \"<entry>:<permission>\")");
        }
        const std::string full = key + ":" + name;
        auto manifest = catalogue_.catalogue.find(key);
        if (manifest == catalogue_.catalogue.end())
            return fail(file_, full, fmt::format("unknown catalogue entry \"{}\"", key));
        const PermissionSet* set = nullptr;
        if (name == "default" && manifest->second.default_set) set = &*manifest->second.default_set;
        else if (auto s = manifest->second.sets.find(name); s != manifest->second.sets.end()) set = &s->second;
        if (set) {
            if (std::find(trail.begin(), trail.end(), full) != trail.end())
                return fail(file_, full, "permission set includes itself");
            trail.push_back(full);
            for (const std::string& member : set->members)
                if (auto ok = expand(member, key, extra, out, trail); !ok) return ok;
            trail.pop_back();
            return {};
        }
        auto permission = manifest->second.permissions.find(name);
        if (permission == manifest->second.permissions.end())
            return fail(file_, full,
                        trail.empty() ? "unknown permission or set"
                                      : fmt::format("unknown permission or set (member of {})", trail.back()));
        out.push_back(Reached{key, &permission->second, extra});
        return {};
    }

private:
    const LoadedCatalogue& catalogue_;
    fs::path file_;
};

bool same_origin_rule(const OriginRule& a, const OriginRule& b) {
    if (a.index() != b.index()) return false;
    if (const auto* ra = std::get_if<RemoteOrigin>(&a)) return ra->url_pattern == std::get<RemoteOrigin>(b).url_pattern;
    return true;
}

bool same_entry(const AccessEntry& a, const AccessEntry& b) {
    return a.scope_id == b.scope_id && a.window_patterns == b.window_patterns &&
           a.webview_patterns == b.webview_patterns && same_origin_rule(a.origin, b.origin);
}

void add_entry(std::vector<AccessEntry>& entries, AccessEntry entry) {
    for (const AccessEntry& e : entries)
        if (same_entry(e, entry)) return;
    entries.push_back(std::move(entry));
}

std::string service_name(const std::string& key) { return key.starts_with("core:") ? key.substr(5) : key; }

std::string command_key(const std::string& catalogue_key, const std::string& command) {
    if (catalogue_key == "__app-acl__") return command;
    return fmt::format("plugin:{}|{}", service_name(catalogue_key), command);
}

struct Grant {
    std::vector<std::string> windows, webviews;
    std::vector<OriginRule> origins;
    std::vector<std::pair<std::string, ScopeSet>> permissions;  // reference, scope the grant adds
};

GenResult<Grant> read_grant(const fs::path& file, Inputs& inputs) {
    auto doc = read_json(file, inputs);
    if (!doc) return std::unexpected(doc.error());
    if (auto ok = check_keys(file, "", *doc,
                             {"identifier", "description", "windows", "webviews", "local", "remote", "permissions"});
        !ok)
        return std::unexpected(ok.error());
    Grant grant;
    auto windows = string_list(file, "windows", *doc, "windows");
    if (!windows) return std::unexpected(windows.error());
    auto webviews = string_list(file, "webviews", *doc, "webviews");
    if (!webviews) return std::unexpected(webviews.error());
    grant.windows = std::move(*windows);
    grant.webviews = std::move(*webviews);
    if (grant.windows.empty() && grant.webviews.empty()) return fail(file, "windows", "the grant names no window or webview");

    bool has_remote = doc->contains("remote");
    bool local = !has_remote;
    if (auto it = doc->find("local"); it != doc->end()) {
        if (!it->is_boolean()) return fail(file, "local", "must be true or false");
        local = it->get<bool>();
    }
    if (local) grant.origins.push_back(LocalOrigin{});
    if (has_remote) {
        const json& remote = (*doc)["remote"];
        if (!remote.is_object()) return fail(file, "remote", "must be an object with \"urls\"");
        if (auto ok = check_keys(file, "remote", remote, {"urls"}); !ok) return std::unexpected(ok.error());
        auto urls = string_list(file, "remote.urls", remote, "urls");
        if (!urls) return std::unexpected(urls.error());
        for (const std::string& url : *urls) {
            if (auto pattern = bridge::access::UrlPattern::parse(url); !pattern)
                return fail(file, "remote.urls", fmt::format("\"{}\" is not a URL pattern: {}", url, pattern.error()));
            grant.origins.push_back(RemoteOrigin{url});
        }
    }
    if (grant.origins.empty()) return fail(file, "local", "the grant admits no caller (not local and no remote URLs)");

    auto it = doc->find("permissions");
    if (it == doc->end() || !it->is_array()) return fail(file, "permissions", "must be a list");
    for (const json& item : *it) {
        if (item.is_string()) {
            grant.permissions.emplace_back(item.get<std::string>(), ScopeSet{});
            continue;
        }
        if (!item.is_object() || !item.contains("identifier") || !item["identifier"].is_string())
            return fail(file, "permissions", "each entry is a text or an object with an \"identifier\" text");
        std::string id = item["identifier"].get<std::string>();
        json scope = item;
        scope.erase("identifier");
        auto extra = read_scope(file, id, scope);
        if (!extra) return std::unexpected(extra.error());
        grant.permissions.emplace_back(std::move(id), std::move(*extra));
    }
    return grant;
}

void append(std::vector<json>& to, const std::vector<json>& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

GenResult<LoadedCatalogue> load_catalogue(const AccessInputs& in, Inputs& inputs) {
    LoadedCatalogue out;
    auto add = [&](const std::string& key, const fs::path& file) -> GenResult<void> {
        if (auto previous = out.file_of.find(key); previous != out.file_of.end())
            return fail(file, key, fmt::format("catalogue entry already defined by {}", previous->second));
        auto manifest = read_manifest(file, inputs);
        if (!manifest) return std::unexpected(manifest.error());
        out.catalogue.emplace(key, std::move(*manifest));
        out.file_of.emplace(key, file.string());
        return {};
    };
    for (const fs::path& dir : in.catalogue_dirs) {
        std::error_code ec;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            if (entry.path().extension() == ".json") files.push_back(entry.path());
        if (ec) return fail(dir, "", "cannot be listed");
        inputs.add(dir);  // a new manifest in the directory reruns the generator
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::string stem = file.stem().string();
            if (auto ok = add(stem == "core" ? "core" : "core:" + stem, file); !ok) return std::unexpected(ok.error());
        }
    }
    for (const auto& [key, file] : in.catalogue_files)
        if (auto ok = add(key, file); !ok) return std::unexpected(ok.error());

    // Every set member must resolve, used or not, so a typo fails the build.
    for (const auto& [key, manifest] : out.catalogue) {
        Expander expander(out, out.file_of[key]);
        std::vector<const PermissionSet*> sets;
        if (manifest.default_set) sets.push_back(&*manifest.default_set);
        for (const auto& [name, set] : manifest.sets) sets.push_back(&set);
        for (const PermissionSet* set : sets) {
            std::vector<Reached> reached;
            std::vector<std::string> trail{key + ":" + set->identifier};
            for (const std::string& member : set->members)
                if (auto ok = expander.expand(member, key, {}, reached, trail); !ok) return std::unexpected(ok.error());
        }
    }
    return out;
}

GenResult<AccessTables> resolve_access(const LoadedCatalogue& catalogue, const fs::path& capabilities_dir,
                                       Inputs& inputs) {
    AccessTables tables;
    tables.catalogue = catalogue.catalogue;
    tables.app_manifest = catalogue.catalogue.contains("__app-acl__");

    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::exists(capabilities_dir, ec)) {
        for (const auto& entry : fs::directory_iterator(capabilities_dir, ec))
            if (entry.path().extension() == ".json") files.push_back(entry.path());
        if (ec) return fail(capabilities_dir, "", "cannot be listed");
        inputs.add(capabilities_dir);
    }
    std::sort(files.begin(), files.end());

    std::uint64_t next_scope_id = 1;
    std::set<std::string> global_scopes_added;  // a scope-only permission granted twice adds its scope once
    for (const fs::path& file : files) {
        auto grant = read_grant(file, inputs);
        if (!grant) return std::unexpected(grant.error());
        Expander expander(catalogue, file);
        std::vector<Reached> reached;
        for (const auto& [reference, extra] : grant->permissions) {
            std::vector<std::string> trail;
            if (auto ok = expander.expand(reference, "", extra, reached, trail); !ok) return std::unexpected(ok.error());
        }
        for (const Reached& r : reached) {
            const Permission& p = *r.permission;
            ScopeSet scope{p.scope_allow, p.scope_deny};
            append(scope.allow, r.extra_scope.allow);
            append(scope.deny, r.extra_scope.deny);
            const bool has_scope = !scope.allow.empty() || !scope.deny.empty();
            std::optional<std::uint64_t> scope_id;
            if (has_scope && !p.commands_allow.empty()) {
                scope_id = next_scope_id++;
                tables.command_scopes.emplace(*scope_id, scope);
            } else if (has_scope && !p.commands_deny.empty()) {
                return fail(file, r.key + ":" + p.identifier, "a scope on a permission that only denies commands has no effect");
            } else if (has_scope) {
                std::string once = r.key + ":" + p.identifier + "\n" + json(scope.allow).dump() + json(scope.deny).dump();
                if (global_scopes_added.insert(once).second) {
                    ScopeSet& global = tables.global_scopes[r.key == "__app-acl__" ? r.key : service_name(r.key)];
                    append(global.allow, scope.allow);
                    append(global.deny, scope.deny);
                }
            }
            for (const OriginRule& origin : grant->origins) {
                for (const std::string& command : p.commands_allow)
                    add_entry(tables.allowed[command_key(r.key, command)],
                              AccessEntry{scope_id, grant->windows, grant->webviews, origin});
                for (const std::string& command : p.commands_deny)
                    add_entry(tables.denied[command_key(r.key, command)],
                              AccessEntry{std::nullopt, grant->windows, grant->webviews, origin});
            }
        }
    }
    return tables;
}

namespace {

// A C++ expression that builds the JSON value.
std::string json_expr(const json& value) {
    switch (value.type()) {
    case json::value_t::null: return "J(nullptr)";
    case json::value_t::boolean: return value.get<bool>() ? "J(true)" : "J(false)";
    case json::value_t::number_integer: return fmt::format("J(std::int64_t{{{}}})", value.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("J(std::uint64_t{{{}u}})", value.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("J(double{{{}}})", value.get<double>());  // shortest exact form
    case json::value_t::string: return fmt::format("J(std::string({}))", cpp_string_literal(value.get<std::string>()));
    case json::value_t::array: {
        std::string out = "J::array({";
        for (const json& item : value) out += json_expr(item) + ", ";
        return out + "})";
    }
    case json::value_t::object: {
        std::string out = "J::object({";
        for (const auto& [k, v] : value.items()) out += fmt::format("{{{}, {}}}, ", cpp_string_literal(k), json_expr(v));
        return out + "})";
    }
    default: return "J()";
    }
}

std::string json_list_expr(const std::vector<json>& values) {
    std::string out = "{";
    for (const json& v : values) out += json_expr(v) + ", ";
    return out + "}";
}

std::string strings_expr(const std::vector<std::string>& values) {
    std::string out = "{";
    for (const std::string& v : values) out += cpp_string_literal(v) + ", ";
    return out + "}";
}

std::string entry_expr(const AccessEntry& e) {
    std::string origin = std::holds_alternative<LocalOrigin>(e.origin)
                             ? "LocalOrigin{}"
                             : fmt::format("RemoteOrigin{{{}}}", cpp_string_literal(std::get<RemoteOrigin>(e.origin).url_pattern));
    std::string scope = e.scope_id ? fmt::format("std::uint64_t{{{}u}}", *e.scope_id) : "std::nullopt";
    return fmt::format("AccessEntry{{{}, {}, {}, {}}}", scope, strings_expr(e.window_patterns),
                       strings_expr(e.webview_patterns), origin);
}

std::string scope_expr(const ScopeSet& s) {
    return fmt::format("ScopeSet{{{}, {}}}", json_list_expr(s.allow), json_list_expr(s.deny));
}

}  // namespace

std::string emit_access_cpp(const AccessTables& t) {
    // One statement per entry, spread over small functions: a single huge one
    // makes the compiler's debug-info pass give up with a note on every build.
    std::vector<std::string> statements;
    for (const auto& [key, entries] : t.allowed)
        for (const AccessEntry& e : entries)
            statements.push_back(fmt::format("t.allowed[{}].push_back({});", cpp_string_literal(key), entry_expr(e)));
    for (const auto& [key, entries] : t.denied)
        for (const AccessEntry& e : entries)
            statements.push_back(fmt::format("t.denied[{}].push_back({});", cpp_string_literal(key), entry_expr(e)));
    for (const auto& [id, scope] : t.command_scopes)
        statements.push_back(fmt::format("t.command_scopes.emplace(std::uint64_t{{{}u}}, {});", id, scope_expr(scope)));
    for (const auto& [service, scope] : t.global_scopes)
        statements.push_back(fmt::format("t.global_scopes.emplace({}, {});", cpp_string_literal(service), scope_expr(scope)));
    for (const auto& [key, m] : t.catalogue) {
        const std::string manifest = fmt::format("t.catalogue[{}]", cpp_string_literal(key));
        statements.push_back(manifest + ";");  // a manifest with nothing in it still exists
        if (m.default_set)
            statements.push_back(fmt::format("{}.default_set = PermissionSet{{\"default\", {}}};", manifest,
                                             strings_expr(m.default_set->members)));
        for (const auto& [name, set] : m.sets)
            statements.push_back(fmt::format("{0}.sets.emplace({1}, PermissionSet{{{1}, {2}}});", manifest,
                                             cpp_string_literal(name), strings_expr(set.members)));
        for (const auto& [name, p] : m.permissions)
            statements.push_back(fmt::format("{0}.permissions.emplace({1}, Permission{{{1}, {2}, {3}, {4}, {5}}});",
                                             manifest, cpp_string_literal(name), strings_expr(p.commands_allow),
                                             strings_expr(p.commands_deny), json_list_expr(p.scope_allow),
                                             json_list_expr(p.scope_deny)));
    }

    constexpr std::size_t statements_per_part = 32;
    std::string parts;
    std::string calls;
    for (std::size_t first = 0, part = 0; first < statements.size(); first += statements_per_part, ++part) {
        parts += fmt::format("void part_{}(AccessTables& t) {{\n", part);
        for (std::size_t i = first; i < std::min(statements.size(), first + statements_per_part); ++i)
            parts += "    " + statements[i] + "\n";
        parts += "}\n\n";
        calls += fmt::format("    part_{}(t);\n", part);
    }
    return fmt::format(R"(// Generated from the permission catalogue and the access grants. Do not edit.
#include "context/generated_parts.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvanta::generated {{
namespace {{
using namespace quorvanta::bridge;
using J = nlohmann::json;

{}}}  // namespace

bridge::AccessTables access_tables() {{
    AccessTables t;
    t.app_manifest = {};
{}    return t;
}}

}}  // namespace quorvanta::generated
)",
                       parts, t.app_manifest, calls);
}

GenResult<void> write_access_data(const AccessInputs& in, const fs::path& out_cpp, Inputs& inputs) {
    auto catalogue = load_catalogue(in, inputs);
    if (!catalogue) return std::unexpected(catalogue.error());
    auto tables = resolve_access(*catalogue, in.capabilities_dir, inputs);
    if (!tables) return std::unexpected(tables.error());
    if (auto ok = write_if_changed(out_cpp, emit_access_cpp(*tables)); !ok) return fail(out_cpp, "", ok.error());
    return {};
}

}  // namespace quorvanta::codegen

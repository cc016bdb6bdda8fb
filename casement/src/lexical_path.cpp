#include <casement/lexical_path.hpp>

#include <vector>

namespace casement {

std::string lexically_absolute(std::string_view path, std::string_view cwd) {
    const std::string parts[] = {std::string(path)};
    return lexical::resolve(parts, cwd, native_path_style);
}

namespace lexical {
namespace {

bool is_separator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// A path text cut at its root.
struct Split {
    std::size_t root_length = 0;  // of the root as written, with one separator after a share or device
    std::string device;           // "C:", "\\server\share", "\\?\C:" ...: empty for none
    bool share = false;           // the device is a share or a device path, not a drive
    bool separator_after = false; // a share's or device's root was written with its separator
    bool rooted = false;          // the rest starts at the top of its device
    std::string_view rest;
};

// The end of the name starting at `from` (the next separator, or the end).
std::size_t name_end(std::string_view text, std::size_t from) {
    while (from < text.size() && !is_separator(text[from], PathStyle::windows)) ++from;
    return from;
}

// `count` names from `from`, one separator before each but the first; the
// end of the last, or npos when one is missing or empty.
std::size_t names_end(std::string_view text, std::size_t from, int count, std::string& device) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (from >= text.size()) return std::string_view::npos;
            ++from;  // the separator name_end stopped at
        }
        const std::size_t end = name_end(text, from);
        if (end == from) return std::string_view::npos;
        if (i > 0) device += '\\';
        device.append(text.substr(from, end - from));
        from = end;
    }
    return from;
}

// "\\server\share" and "\\?\..." roots; false when the text has neither in full.
bool split_share_or_device(std::string_view text, Split& out) {
    std::string device = "\\\\";
    std::size_t end = std::string_view::npos;
    if (text.size() >= 4 && (text[2] == '?' || text[2] == '.') && is_separator(text[3], PathStyle::windows)) {
        device += text[2];
        device += '\\';
        const std::string_view after = text.substr(4);
        if (after.size() >= 4 && same_ascii_case_blind(after.substr(0, 3), "UNC") &&
            is_separator(after[3], PathStyle::windows)) {
            device += "UNC\\";
            end = names_end(text, 8, 2, device);
        } else {
            end = names_end(text, 4, 1, device);
        }
    } else {
        end = names_end(text, 2, 2, device);
    }
    if (end == std::string_view::npos) return false;
    out.separator_after = end < text.size();
    if (out.separator_after) ++end;  // the separator after the root belongs to it
    out.root_length = end;
    out.device = std::move(device);
    out.share = true;
    out.rooted = true;
    out.rest = text.substr(end);
    return true;
}

Split split(std::string_view text, PathStyle style) {
    Split out;
    if (style == PathStyle::windows) {
        if (text.size() >= 2 && is_separator(text[0], style) && is_separator(text[1], style) &&
            split_share_or_device(text, out))
            return out;
        if (text.size() >= 2 && is_letter(text[0]) && text[1] == ':') {
            out.device = std::string(text.substr(0, 2));
            out.rooted = text.size() > 2 && is_separator(text[2], style);
            out.root_length = out.rooted ? 3 : 2;
            out.rest = text.substr(out.root_length);
            return out;
        }
    }
    // A bare separator: the root (of the current drive, on Windows). Any run
    // of them is one root; a share with a name missing is no share.
    std::size_t end = 0;
    while (end < text.size() && is_separator(text[end], style)) ++end;
    out.root_length = end;
    out.rooted = end > 0;
    out.rest = text.substr(end);
    return out;
}

// The root as it is written out. A share or a device keeps the separator
// after it only as written or before a name: "\\.\C:" (the volume) and
// "\\.\C:\" (its top folder) are two things.
std::string root_text(const Split& root, bool has_names, PathStyle style) {
    const bool separator_follows = root.share ? root.separator_after || has_names : root.rooted;
    return root.device + (separator_follows ? std::string(separator(style)) : std::string());
}

// The names of `rest` in order, "." dropped and ".." folded: above the root
// it is dropped, in a relative path it stays at the front.
void fold_names(std::string_view rest, bool rooted, PathStyle style, std::vector<std::string_view>& names) {
    std::size_t at = 0;
    while (at < rest.size()) {
        while (at < rest.size() && is_separator(rest[at], style)) ++at;
        std::size_t end = at;
        while (end < rest.size() && !is_separator(rest[end], style)) ++end;
        const std::string_view name = rest.substr(at, end - at);
        at = end;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!names.empty() && names.back() != "..") names.pop_back();
            else if (!rooted) names.push_back(name);
            continue;
        }
        names.push_back(name);
    }
}

std::string assemble(const Split& root, const std::vector<std::string_view>& names, PathStyle style) {
    std::string out = root_text(root, !names.empty(), style);
    // "x\..\C:\a" is the folder "C:" here, not drive C: it stays relative.
    if (style == PathStyle::windows && root.device.empty() && !root.rooted && !names.empty() &&
        names.front().size() >= 2 && is_letter(names.front()[0]) && names.front()[1] == ':')
        out += ".\\";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += separator(style);
        out.append(names[i]);
    }
    if (names.empty() && !root.rooted) out += '.';
    return out;
}

// The rest of the text after its root, trailing separators dropped.
std::string_view trimmed_rest(std::string_view path, const Split& parts, PathStyle style) {
    std::string_view rest = path.substr(parts.root_length);
    while (!rest.empty() && is_separator(rest.back(), style)) rest.remove_suffix(1);
    return rest;
}

}  // namespace

std::string_view separator(PathStyle style) { return style == PathStyle::windows ? "\\" : "/"; }

std::string_view delimiter(PathStyle style) { return style == PathStyle::windows ? ";" : ":"; }

bool is_absolute(std::string_view path, PathStyle style) {
    const Split parts = split(path, style);
    return parts.rooted && (style == PathStyle::posix || !parts.device.empty());
}

std::string normalize(std::string_view path, PathStyle style) {
    const Split parts = split(path, style);
    std::vector<std::string_view> names;
    fold_names(parts.rest, parts.rooted, style, names);
    return assemble(parts, names, style);
}

std::string join(std::span<const std::string> parts, PathStyle style) {
    std::string text;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        // "C:" + "a" is "C:a", the folder "a" of drive C's current folder, not "C:\a".
        const bool bare_drive = style == PathStyle::windows && text.size() == 2 && text[1] == ':' && is_letter(text[0]);
        if (!text.empty() && !is_separator(text.back(), style) && !bare_drive) text += separator(style);
        text += part;
    }
    return normalize(text, style);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd, PathStyle style) {
    Split root;                           // the device of the first part that has one, rooted once one is
    std::vector<std::string_view> tails;  // right to left
    // Takes one part; true once the path is complete.
    auto take = [&](std::string_view part) {
        if (part.empty()) return false;
        const Split each = split(part, style);
        if (!each.device.empty()) {
            if (root.device.empty()) {
                root.device = each.device;
                root.share = each.share;
                root.separator_after = each.separator_after;
            } else if (!same_ascii_case_blind(root.device, each.device)) {
                return false;  // another drive's
            }
        }
        if (!root.rooted) {
            tails.push_back(each.rest);
            root.rooted = each.rooted;
        }
        return root.rooted && (style == PathStyle::posix || !root.device.empty());
    };
    bool complete = false;
    for (auto part = parts.rbegin(); part != parts.rend() && !complete; ++part) complete = take(*part);
    if (!complete) take(cwd);
    // A drive whose current folder is unknown here: its root.
    if (!root.device.empty()) root.rooted = true;

    std::vector<std::string_view> names;
    for (auto tail = tails.rbegin(); tail != tails.rend(); ++tail) fold_names(*tail, root.rooted, style, names);
    return assemble(root, names, style);
}

std::string dirname(std::string_view path, PathStyle style) {
    const Split parts = split(path, style);
    const std::string root(path.substr(0, parts.root_length));
    const std::string_view rest = trimmed_rest(path, parts, style);
    std::size_t end = rest.size();
    while (end > 0 && !is_separator(rest[end - 1], style)) --end;  // the last name
    while (end > 0 && is_separator(rest[end - 1], style)) --end;   // the separators before it
    if (end == 0) return root.empty() ? std::string(".") : root;
    return root + std::string(rest.substr(0, end));
}

std::string basename(std::string_view path, std::optional<std::string_view> ext, PathStyle style) {
    const std::string_view rest = trimmed_rest(path, split(path, style), style);
    std::size_t start = rest.size();
    while (start > 0 && !is_separator(rest[start - 1], style)) --start;
    std::string_view name = rest.substr(start);
    if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) name.remove_suffix(ext->size());
    return std::string(name);
}

Result<std::string> extname(std::string_view path, PathStyle style) {
    const std::string name = basename(path, std::nullopt, style);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return fail("path has no extension: " + std::string(path));
    return name.substr(dot + 1);
}

Result<std::string> join_inside(std::string_view base, std::string_view relative, PathStyle style) {
    const Split parts = split(relative, style);
    if (parts.root_length > 0) return fail("the path must be relative: " + std::string(relative));
    std::vector<std::string_view> names;
    fold_names(parts.rest, false, style, names);
    if (!names.empty() && names.front() == "..") return fail("the path leaves its folder: " + std::string(relative));
    const Split base_parts = split(base, style);
    std::vector<std::string_view> all;
    fold_names(base_parts.rest, base_parts.rooted, style, all);
    all.insert(all.end(), names.begin(), names.end());
    return assemble(base_parts, all, style);
}

}  // namespace lexical
}  // namespace casement

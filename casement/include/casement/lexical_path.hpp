#pragma once
// Lexical path arithmetic: touches no file system, follows no link.
#include <casement/error.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace casement {

// "/a/./b/../c/" -> "/a/c": "." and ".." folded, repeated and trailing
// separators dropped, ".." above the root staying at the root; a relative path
// is taken against `cwd`. Lexical only, so that the text an opener's scope
// check sees is exactly the one that gets opened, and the file manager is
// asked for an item by the name it was given, not by a link's target on the
// way. The platform's own rules: lexical::resolve of the one path.
std::string lexically_absolute(std::string_view path, std::string_view cwd);

// Whose path texts: POSIX ("/" only) or Windows ("\" and "/"; drives, UNC
// shares and device paths). Both are plain rules, so each can be checked on
// any machine.
enum class PathStyle { posix, windows };

#ifdef _WIN32
inline constexpr PathStyle native_path_style = PathStyle::windows;
#else
inline constexpr PathStyle native_path_style = PathStyle::posix;
#endif

// The path rules pages see. Roots:
//   posix:   "/" (any run of leading separators is one root).
//   windows: "C:\" (drive), "\\server\share\" (UNC), "\\?\C:\", "\\?\UNC\server\share\",
//            "\\?\name\" and "\\.\name\" (device) are absolute; "C:" (the current
//            folder of drive C) and "\" (the root of the current drive) are not.
// Either separator is read on Windows and "\" is written. A root is never
// climbed above: "/.." is "/", "C:\..\a" is "C:\a"; a relative path keeps its
// leading "..". Trailing separators are dropped ("a/b/" is "a/b"), except
// that of a root; a share or device root keeps one only as written
// ("\\.\C:" is a volume, "\\.\C:\" its top folder). A share with a name
// missing ("\\server") is no share: a path from the root of the current drive.
namespace lexical {

// The separator written, and the one between the entries of a search path (PATH).
std::string_view separator(PathStyle style = native_path_style);
std::string_view delimiter(PathStyle style = native_path_style);

// Whether the path names one place whatever the current folder and drive.
// "" is not; "\a" and "C:a" are not.
bool is_absolute(std::string_view path, PathStyle style = native_path_style);

// Separators made one, "." and ".." folded. "" -> ".", "a/.." -> ".",
// "/" -> "/", "C:" -> "C:.", "//server/share/" -> "\\server\share\"; a
// relative path never becomes a drive's: "x\..\C:\a" -> ".\C:\a".
std::string normalize(std::string_view path, PathStyle style = native_path_style);

// The parts one after the other, then normalised: an absolute part in the
// middle is one more part ("a" + "/b" -> "a/b"); empty parts are skipped; no
// parts, or only empty ones, -> ".".
std::string join(std::span<const std::string> parts, PathStyle style = native_path_style);

// The absolute path the parts lead to, read right to left up to the last
// absolute one, the rest taken against `cwd` (which must be absolute). Empty
// parts are skipped; no parts -> `cwd`, normalised. On Windows a part on
// another drive than one already taken is skipped, "\a" takes the drive found
// further left (or the current folder's) and "C:a" the current folder when it
// is on C, else C's root.
std::string resolve(std::span<const std::string> parts, std::string_view cwd, PathStyle style = native_path_style);

// The text before the last name, as written (nothing is folded): trailing
// separators are ignored, then the last name and the separators before it
// dropped. "" -> ".", "a" -> ".", "/a" -> "/", "/" -> "/", "a/b/" -> "a",
// "C:\a" -> "C:\", "C:a" -> "C:", "\\server\share\a" -> "\\server\share\".
std::string dirname(std::string_view path, PathStyle style = native_path_style);

// The last name, as written, trailing separators ignored; with `ext`, less
// that ending when the name is longer than it ("a.txt", ".txt" -> "a";
// ".txt", ".txt" -> ".txt"). A root and "" -> "".
std::string basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt,
                     PathStyle style = native_path_style);

// The last name's extension, after its last dot and without it ("a.tar.gz" ->
// "gz"). A name with no dot, whose only dot leads (".bashrc"), that ends in a
// dot ("a."), "." and ".." fail: "path has no extension: <path>".
Result<std::string> extname(std::string_view path, PathStyle style = native_path_style);

// `base` (absolute) joined with `relative` and normalised, never leaving
// `base`: a `relative` with a root of any kind fails ("the path must be
// relative: <relative>"), as does one whose ".." climbs above `base` ("the
// path leaves its folder: <relative>"). "" and "." give `base` itself.
Result<std::string> join_inside(std::string_view base, std::string_view relative,
                                PathStyle style = native_path_style);

}  // namespace lexical
}  // namespace casement

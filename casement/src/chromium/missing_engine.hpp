#pragma once
// What the user is told when no Chromium can be found.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace casement::chromium {

inline constexpr const char* engine_download_page = "https://www.chromium.org/getting-involved/download-chromium/";

// The dialog's text: three paragraphs separated by blank lines, ending in a line break.
std::string missing_engine_text();

// Pango markup of the text (every character escaped) in which each occurrence
// of the link is a clickable link to it; for zenity, whose labels open links.
std::string markup_with_link(std::string_view text, std::string_view link);

// Finds the engine: the override when given (tests), else the usual places.
std::optional<std::filesystem::path> locate_engine(const std::optional<std::filesystem::path>& override_path);

// Writes the text to standard error and, when a desktop is there and a dialog
// program is installed, shows it in a dialog and waits until it is closed.
void report_missing_engine(bool allow_dialog);

}  // namespace casement::chromium

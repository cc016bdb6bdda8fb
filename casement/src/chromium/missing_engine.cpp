/*
 * Finds an engine binary to start and, when there is none, tells the user. The report goes to
 * standard error first and then, if allowed and a display exists, to the first dialog program
 * found. The same text serves both, with markup added only for the dialog that is given a
 * clickable link.
 */
#include "chromium/missing_engine.hpp"

#include "os/process.hpp"

#include <casement/os.hpp>

#include <cstdio>

namespace casement::chromium {

std::string missing_engine_text() {
    return std::string("Could not find the Chromium web engine.\n\n") +
           "Make sure it is installed (sudo apt install chromium) or download it from " + engine_download_page +
           "\n\n" + "You may have it installed on another user account, but it is not available for this one.\n";
}

namespace {

// Working one character at a time keeps the ampersands it adds from being escaped again; a<b grows
// from three characters to six.
std::string escape_markup(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string markup_with_link(std::string_view text, std::string_view link) {
    // An empty link would match at position 0 forever without shortening the text, so the loop
    // below would not end.
    if (link.empty()) return escape_markup(text);
    std::string out;
    auto anchor = "<a href=\"" + escape_markup(link) + "\">" + escape_markup(link) + "</a>";
    // The search runs on the raw text and the pieces are escaped afterwards, so a link containing
    // an ampersand still matches. What follows the last match is added after the loop.
    for (std::size_t at; (at = text.find(link)) != std::string_view::npos;) {
        out += escape_markup(text.substr(0, at)) + anchor;
        text.remove_prefix(at + link.size());
    }
    return out + escape_markup(text);
}

std::optional<std::filesystem::path> locate_engine(const std::optional<std::filesystem::path>& override_path) {
    // An explicit path is the only candidate: if it is not found, the result is empty and the
    // installed engines are not tried.
    if (override_path) return os::find_executable(override_path->string());
    // Debian's /usr/bin/chromium is a shell wrapper that adds switches of its
    // own; the binary behind it starts with exactly the switches we give.
    for (const char* name : {"/usr/lib/chromium/chromium", "chromium", "chromium-browser", "google-chrome-stable",
                             "google-chrome"})
        if (auto found = os::find_executable(name)) return found;
    return std::nullopt;
}

void report_missing_engine(bool allow_dialog) {
    auto text = missing_engine_text();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    if (!allow_dialog) return;
    // Without an X11 or Wayland display no dialog could open, so the text on standard error has to
    // do.
    if (!os::environment_variable("DISPLAY") && !os::environment_variable("WAYLAND_DISPLAY")) return;
    if (auto zenity = os::find_executable("zenity")) {
        (void)os::run_and_wait(
            {zenity->string(), "--error", "--title=Error", "--text=" + markup_with_link(text, engine_download_page)});
    } else if (auto kdialog = os::find_executable("kdialog")) {
        (void)os::run_and_wait({kdialog->string(), "--title", "Error", "--error", text});
    } else if (auto xmessage = os::find_executable("xmessage")) {
        (void)os::run_and_wait({xmessage->string(), "-title", "Error", "-buttons", "OK", "-default", "OK",
                                "-center", text});
    }
}

}  // namespace casement::chromium

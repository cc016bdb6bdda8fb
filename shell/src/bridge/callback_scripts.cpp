/*
 * Builds JavaScript source as text. Strings that must become literals go through dump_lossy, while
 * values and functions that are already source are spliced in as they are.
 */
#include "bridge/callback_scripts.hpp"

#include "bridge/page_texts.hpp"
#include "bridge/wire.hpp"

#include <fmt/format.h>

namespace quorvanta::bridge::scripts {

// value_json is not escaped or checked, so it must already be a complete expression; a raw text
// would break the script.
std::string run_callback(std::uint32_t id, std::string_view value_json) {
    return fmt::format("window.__SHELL_INTERNALS__.runCallback({}, {})", id, value_json);
}

std::string bytes_as_json_array(const Bytes& bytes) {
    std::string out;
    // A byte takes at most three digits and a comma, plus two brackets, so the text does not
    // regrow.
    out.reserve(bytes.size() * 4 + 2);
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ',';
        fmt::format_to(std::back_inserter(out), "{}", bytes[i]);
    }
    out += ']';
    return out;
}

std::string bytes_as_array_buffer(const Bytes& bytes) {
    return fmt::format("new Uint8Array({}).buffer", bytes_as_json_array(bytes));
}

// The id travels as a quoted header value. The final catch also logs errors thrown by deliver
// itself.
std::string fetch_then(std::uint32_t data_id, std::string_view deliver) {
    return fmt::format(
        "window.__SHELL_INTERNALS__.callCommand({}, null, {{headers: {{{}: \"{}\"}}}})"
        ".then({}).catch((e) => console.error(e))",
        dump_lossy(Json(texts::channel_fetch_command)), dump_lossy(Json(texts::channel_id_header)), data_id, deliver);
}

std::string console_error(std::string_view text) {
    return fmt::format("console.error({})", dump_lossy(Json(std::string(text))));
}

}  // namespace quorvanta::bridge::scripts

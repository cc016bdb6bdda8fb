#include "chromium/fetch_translation.hpp"

#include <array>

namespace casement::chromium {

namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The offsets follow the order of the alphabet above: 'a' is 26 and '0' is 52. The padding sign
// has no value and gives -1, so the decoder handles it before calling this.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64_encode(const Bytes& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, read back as four groups of six: "Man" is 0x4D616E, giving 19,
        // 22, 5 and 46, or "TWFu".
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (auto rest = bytes.size() - i; rest > 0) {
        // Missing bytes count as zero bits and padding fills the group to four characters: "M"
        // becomes "TQ==" and "Ma" becomes "TWE=".
        std::uint32_t v = bytes[i] << 16;
        if (rest == 2) v |= bytes[i + 1] << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Result<Bytes> base64_decode(std::string_view text) {
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        int v = sextet(c);
        // Padding may only stand at the end, so a character after it is rejected, as is
        // whitespace.
        if (v < 0 || padding > 0) return fail("invalid base64");
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // For "TQ==" the values 19 and 16 make 1232 in 12 bits; shifting out the 4 spare bits
        // leaves 77, which is "M". Bits already used drop off the top of acc harmlessly, because
        // it is unsigned and the output is masked.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
        }
    }
    if (padding > 2) return fail("invalid base64");
    return out;
}

std::vector<std::string> fetch_patterns(const std::vector<std::string>& scheme_names) {
    std::vector<std::string> patterns;
    // The engine matches patterns against its canonical URL text, host
    // lower-cased and percent-decoded.
    for (const auto& name : scheme_names) patterns.push_back("*" + name + ".localhost*");
    return patterns;
}

bool is_service_worker_script(const cdp::fetch::Request& request) {
    return request.headers.get("Service-Worker") == "script";
}

std::size_t post_data_size(const cdp::fetch::Request& request) {
    std::size_t size = 0;
    if (request.post_data_entries) {
        for (const auto& bytes : *request.post_data_entries) size += bytes.size() / 4 * 3;
    } else if (request.post_data) {
        size = request.post_data->size();
    }
    return size;
}

SchemeRequest scheme_request_from_paused(const cdp::fetch::RequestPaused& paused) {
    SchemeRequest request;
    const auto& paused_request = paused.request;
    request.method = paused_request.method;
    request.url = paused_request.url;
    request.document = paused.resource_type == "Document";
    request.headers = paused_request.headers;
    if (paused_request.post_data_entries) {
        for (const auto& bytes : *paused_request.post_data_entries)
            if (auto decoded = base64_decode(bytes))
                request.body.insert(request.body.end(), decoded->begin(), decoded->end());
    } else if (paused_request.post_data) {
        request.body.assign(paused_request.post_data->begin(), paused_request.post_data->end());
    }
    return request;
}

cdp::fetch::Answer fetch_answer(const std::string& request_id, const SchemeOutcome& outcome) {
    const auto* response = std::get_if<SchemeResponse>(&outcome);
    if (!response) return cdp::fetch::FailRequest{request_id};
    return cdp::fetch::FulfillRequest{request_id, response->status, response->headers.list(),
                                      base64_encode(response->body)};
}

}  // namespace casement::chromium

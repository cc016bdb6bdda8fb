#include "chromium/fetch_translation.hpp"

#include <array>

namespace casement::chromium {

namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (auto rest = bytes.size() - i; rest > 0) {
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
        if (v < 0 || padding > 0) return fail("invalid base64");
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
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

bool is_service_worker_script(const nlohmann::json& params) {
    const auto request = params.find("request");
    if (request == params.end() || !request->is_object()) return false;
    const auto headers = request->find("headers");
    if (headers == request->end() || !headers->is_object()) return false;
    for (const auto& [name, value] : headers->items())
        if (header_name_equals(name, "Service-Worker")) return value == "script";
    return false;
}

std::size_t post_data_size(const nlohmann::json& params) {
    std::size_t size = 0;
    // Looked at in place: value() would copy the whole request, body and all.
    const auto found = params.find("request");
    if (found == params.end() || !found->is_object()) return 0;
    const auto& request = *found;
    if (auto entries = request.find("postDataEntries"); entries != request.end() && entries->is_array()) {
        for (const auto& entry : *entries)
            if (auto bytes = entry.find("bytes"); bytes != entry.end() && bytes->is_string())
                size += bytes->get_ref<const std::string&>().size() / 4 * 3;
    } else if (auto text = request.find("postData"); text != request.end() && text->is_string()) {
        size = text->get_ref<const std::string&>().size();
    }
    return size;
}

SchemeRequest scheme_request_from_paused(const nlohmann::json& params) {
    SchemeRequest request;
    const auto& req = params.at("request");
    request.method = req.value("method", std::string("GET"));
    request.url = req.value("url", std::string());
    request.document = params.value("resourceType", std::string()) == "Document";
    if (auto headers = req.find("headers"); headers != req.end() && headers->is_object())
        for (const auto& [name, value] : headers->items())
            request.headers.add(name, value.is_string() ? value.get<std::string>() : value.dump());
    if (auto entries = req.find("postDataEntries"); entries != req.end() && entries->is_array()) {
        for (const auto& entry : *entries) {
            auto bytes = entry.find("bytes");
            if (bytes == entry.end() || !bytes->is_string()) continue;
            if (auto decoded = base64_decode(bytes->get<std::string>()))
                request.body.insert(request.body.end(), decoded->begin(), decoded->end());
        }
    } else if (auto text = req.find("postData"); text != req.end() && text->is_string()) {
        const auto& s = text->get_ref<const std::string&>();
        request.body.assign(s.begin(), s.end());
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

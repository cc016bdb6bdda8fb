#include <casement/http.hpp>

#include <algorithm>

namespace casement {

bool header_name_equals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

void Headers::set(std::string name, std::string value) {
    std::erase_if(list_, [&](const auto& h) { return header_name_equals(h.first, name); });
    list_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const auto& [n, v] : list_)
        if (header_name_equals(n, name)) return std::string_view(v);
    return std::nullopt;
}

SchemeResponder::SchemeResponder(Sink sink) : sink_(std::move(sink)) {}

SchemeResponder& SchemeResponder::operator=(SchemeResponder&& other) noexcept {
    if (this != &other) {
        if (sink_) respond(SchemeResponse{500, {{"Content-Type", "text/plain"}}, {}});
        sink_ = std::move(other.sink_);
        other.sink_ = nullptr;
    }
    return *this;
}

SchemeResponder::~SchemeResponder() {
    if (sink_) respond(SchemeResponse{500, {{"Content-Type", "text/plain"}}, {}});
}

void SchemeResponder::respond(SchemeResponse response) {
    if (!sink_) return;
    auto sink = std::move(sink_);
    sink_ = nullptr;
    sink(std::move(response));
}

void SchemeResponder::drop() {
    // Status 0 tells the backend to fail the request without a response.
    respond(SchemeResponse{0, {}, {}});
}

}  // namespace casement

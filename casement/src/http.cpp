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
    // Removes each entry whose name differs at most in case, so setting "content-type" replaces
    // "Content-Type" and moves it to the end of the list.
    std::erase_if(list_, [&](const auto& h) { return header_name_equals(h.first, name); });
    list_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const auto& [n, v] : list_)
        if (header_name_equals(n, name)) return std::string_view(v);
    return std::nullopt;
}

namespace {
SchemeOutcome unanswered_response() { return SchemeResponse{500, {{"Content-Type", "text/plain"}}, {}}; }
}  // namespace

SchemeResponder::SchemeResponder(Sink sink) : once_(std::move(sink), unanswered_response) {}

void SchemeResponder::answer(SchemeOutcome outcome) {
    // A status HTTP cannot carry would reach the page as a transport failure;
    // it is a fault of the handler, answered like any other.
    if (auto* response = std::get_if<SchemeResponse>(&outcome); response && (response->status < 100 || response->status > 599))
        outcome = unanswered_response();
    once_(std::move(outcome));
}

}  // namespace casement

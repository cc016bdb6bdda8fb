#pragma once
// Requests and responses of the private schemes that casement serves to pages
// (http://<name>.localhost/...). A handler answers exactly once, possibly
// later and from any thread.
#include <casement/answer_once.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace casement {

using Bytes = std::vector<std::uint8_t>;

// Header list in arrival order; names compare case-insensitively.
class Headers {
public:
    Headers() = default;
    Headers(std::initializer_list<std::pair<std::string, std::string>> list) : list_(list) {}

    void add(std::string name, std::string value) { list_.emplace_back(std::move(name), std::move(value)); }
    // Replaces every header of that name with one entry.
    void set(std::string name, std::string value);
    std::optional<std::string_view> get(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }
    const std::vector<std::pair<std::string, std::string>>& list() const { return list_; }
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }
    std::size_t size() const { return list_.size(); }

private:
    std::vector<std::pair<std::string, std::string>> list_;
};

bool header_name_equals(std::string_view a, std::string_view b);

struct SchemeRequest {
    std::string method;  // upper case, e.g. "POST", "OPTIONS"
    std::string url;     // as the page addressed it: http://<name>.localhost/path?query
    Headers headers;     // as the engine sends them; a page cannot set Origin
    Bytes body;
    // Made by the web view's top document (or a worker of it), as the engine
    // states it; false for requests of subframes.
    bool from_main_frame = true;
    // Loads a frame's document (a navigation), not a resource of one.
    bool document = false;
};

struct SchemeResponse {
    int status = 200;  // 100 to 599; anything else is answered 500
    Headers headers;
    Bytes body;
};

// A request ended on purpose without a response: the engine's request fails
// with an empty network error, so the page learns nothing.
struct SchemeDrop {};

// How a request ends: exactly one of these reaches the backend.
using SchemeOutcome = std::variant<SchemeResponse, SchemeDrop>;

// Answers one request. Move-only; respond(), drop() or answer() may be called
// from any thread, and the first call wins. A responder destroyed or
// overwritten unanswered answers 500, so no request hangs.
class SchemeResponder {
public:
    // Receives the one outcome, on the thread that answered.
    using Sink = std::function<void(SchemeOutcome)>;

    SchemeResponder() = default;
    explicit SchemeResponder(Sink sink);
    SchemeResponder(SchemeResponder&&) noexcept = default;
    SchemeResponder& operator=(SchemeResponder&&) noexcept = default;
    SchemeResponder(const SchemeResponder&) = delete;
    SchemeResponder& operator=(const SchemeResponder&) = delete;

    void respond(SchemeResponse response) { answer(std::move(response)); }
    void drop() { answer(SchemeDrop{}); }
    // Passes on an outcome as it is, for handlers that wrap another one.
    void answer(SchemeOutcome outcome);
    bool answered() const { return once_.answered(); }

private:
    AnswerOnce<SchemeOutcome> once_;
};

class WebView;
// Runs on the main thread, with the web view whose page made the request.
using SchemeHandler = std::function<void(WebView& webview, SchemeRequest request, SchemeResponder responder)>;

}  // namespace casement

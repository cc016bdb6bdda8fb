#include "chromium/page_model.hpp"

#include <string_view>

namespace casement::chromium {

namespace {
// True when the URL lies on the serialised origin ("http://host:port"),
// user info aside: the application decides what a URL with user info may do.
bool url_has_origin(std::string_view url, std::string_view origin) {
    std::string_view plain = url;
    std::string without_user_info;
    if (auto authority = url.find("://"); authority != std::string_view::npos) {
        authority += 3;
        const auto end = url.find_first_of("/?#", authority);
        const auto at = url.substr(authority, end == std::string_view::npos ? url.npos : end - authority).rfind('@');
        if (at != std::string_view::npos) {
            without_user_info = std::string(url.substr(0, authority)).append(url.substr(authority + at + 1));
            plain = without_user_info;
        }
    }
    return !origin.empty() && origin != "null" && plain.starts_with(origin) &&
           (plain.size() == origin.size() || plain[origin.size()] == '/');
}
}  // namespace

bool PageModel::owns_session(const std::string& session) const {
    return !session.empty() && (session == page_session_ || frame_sessions_.contains(session));
}

void PageModel::context_created(const std::string& session, const cdp::runtime::ExecutionContextCreated& event) {
    if (event.frame_id.empty() || event.unique_id.empty()) return;
    // Only the top frame's contexts are ever addressed (its page world sends,
    // replies and measures go there), so only those are kept: a page cannot
    // grow this by making frames.
    if (!is_top_frame(session, event.frame_id)) return;
    // A back/forward-cache return reports the document's context again, so
    // this always follows the document the top frame shows.
    if (event.is_default) top_document_ = event.unique_id;
    contexts_[{session, event.id}] =
        ScriptContext{event.frame_id, event.origin, event.unique_id, event.is_default, event.name};
}

void PageModel::context_destroyed(const std::string& session, const cdp::runtime::ExecutionContextDestroyed& event) {
    auto found = contexts_.find({session, event.id});
    if (!event.unique_id.empty() && found != contexts_.end() && found->second.unique_id != event.unique_id) {
        // The id was given again to the context that replaced this one.
        found = std::ranges::find_if(contexts_, [&](const auto& entry) { return entry.second.unique_id == event.unique_id; });
    }
    if (found == contexts_.end()) return;
    if (found->second.unique_id == top_document_) top_document_.clear();
    contexts_.erase(found);
}

void PageModel::contexts_cleared(const std::string& session) {
    std::erase_if(contexts_, [&](const auto& entry) { return entry.first.first == session; });
    if (session == page_session_) top_document_.clear();
}

void PageModel::frame_navigated(const std::string& session, const cdp::page::FrameNavigated& event) {
    // Only the top frame's address is kept: subframes come and go by the
    // thousand, and none of theirs is ever asked for.
    if (is_top_frame(session, event.frame_id)) top_frame_url_ = event.url + event.url_fragment;
}

void PageModel::navigated_within_document(const std::string& session,
                                          const cdp::page::NavigatedWithinDocument& event) {
    if (is_top_frame(session, event.frame_id)) top_frame_url_ = event.url;
}

const PageModel::ScriptContext* PageModel::context(const std::string& session, long id) const {
    auto found = contexts_.find({session, id});
    return found == contexts_.end() ? nullptr : &found->second;
}

const PageModel::ScriptContext* PageModel::context_by_unique_id(const std::string& unique_id) const {
    if (unique_id.empty()) return nullptr;
    for (const auto& [key, context] : contexts_)
        if (context.unique_id == unique_id) return &context;
    return nullptr;
}

std::optional<MessageSender> PageModel::sender(const std::string& session, long context_id) const {
    if (session != page_session_) return std::nullopt;
    const auto* context = this->context(session, context_id);
    if (!context || !context->page_world || context->frame != target_id_ || context->unique_id != top_document_)
        return std::nullopt;
    return MessageSender{context->origin, context->unique_id};
}

std::string PageModel::page_url_for(const std::string& origin) const {
    // The frame's URL names this document only while it is of the same origin.
    return url_has_origin(top_frame_url_, origin) ? top_frame_url_ : origin + "/";
}

}  // namespace casement::chromium

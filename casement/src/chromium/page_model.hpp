#pragma once
// What a web view knows of its page from the engine's events: its sessions,
// the top frame's address, the top frame's live script contexts and which of
// them is the top document. Plain bookkeeping, testable without an engine.
#include "chromium/cdp/page.hpp"
#include "chromium/cdp/runtime.hpp"
#include "chromium/cdp/target.hpp"

#include <casement/webview.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace casement::chromium {

class PageModel {
public:
    // What the engine told of a script context when it was created.
    struct ScriptContext {
        std::string frame;
        std::string origin;
        std::string unique_id;
        bool page_world = false;  // the page's own world, not an isolated one
        std::string world;        // an isolated world's name
    };

    // The page target, whose id is also its top frame's.
    void set_target(std::string target_id) { target_id_ = std::move(target_id); }
    const std::string& target_id() const { return target_id_; }
    void set_page_session(std::string session) { page_session_ = std::move(session); }
    const std::string& page_session() const { return page_session_; }
    // The sessions of out-of-process subframes, attached below the page's.
    void add_frame_session(std::string session) { frame_sessions_.insert(std::move(session)); }
    void detached(const cdp::target::DetachedFromTarget& event) { frame_sessions_.erase(event.session_id); }
    bool owns_session(const std::string& session) const;

    void context_created(const std::string& session, const cdp::runtime::ExecutionContextCreated& event);
    void context_destroyed(const std::string& session, const cdp::runtime::ExecutionContextDestroyed& event);
    void contexts_cleared(const std::string& session);
    void frame_navigated(const std::string& session, const cdp::page::FrameNavigated& event);
    void navigated_within_document(const std::string& session, const cdp::page::NavigatedWithinDocument& event);

    // A live context of the top frame, by the id the session's engine process gave it.
    const ScriptContext* context(const std::string& session, long id) const;
    const ScriptContext* context_by_unique_id(const std::string& unique_id) const;
    // The page world of the top frame's current document; empty between documents.
    const std::string& top_document() const { return top_document_; }
    // The top frame's address, with its fragment.
    const std::string& top_frame_url() const { return top_frame_url_; }
    // Whether a frame of that session is the top frame.
    bool is_top_frame(const std::string& session, const std::string& frame_id) const {
        return session == page_session_ && frame_id == target_id_;
    }

    // The document that made a call from that context, when it may send: only
    // the top document's own page world may.
    std::optional<MessageSender> sender(const std::string& session, long context_id) const;
    // The URL a message of the top document is said to come from: the top
    // frame's while it is of the sender's origin, else the origin's root.
    std::string page_url_for(const std::string& origin) const;

private:
    std::string target_id_;
    std::string page_session_;
    std::set<std::string> frame_sessions_;
    // By session and context id: ids repeat across renderer processes, so the
    // engine's unique id is what evaluations address.
    std::map<std::pair<std::string, long>, ScriptContext> contexts_;
    std::string top_document_;
    std::string top_frame_url_;
};

}  // namespace casement::chromium

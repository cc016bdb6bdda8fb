#pragma once
// A bridge wired as in the program, with a web view that records what would
// be evaluated in its page, for tests that need no engine.
#include "bridge/access/access_control.hpp"
#include "bridge/bridge.hpp"
#include "bridge/ipc_handler.hpp"
#include "lib/command_table.hpp"

#include <casement/webview.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvanta::bridge::testing {

inline constexpr std::string_view test_token = "0123456789abcdefghij";

class RecordingWebView : public casement::WebView {
public:
    RecordingWebView() : casement::WebView(NoLoop{}, "main", "main") {}
    std::vector<std::string> scripts() const {
        std::lock_guard lock(mutex_);
        return scripts_;
    }
    // Whom each script was addressed to; empty origins for plain evaluations.
    std::vector<casement::MessageSender> senders() const {
        std::lock_guard lock(mutex_);
        return senders_;
    }
    // As when the window is closed.
    void close() { mark_closed(); }

protected:
    void evaluate_impl(std::string script, std::function<void(casement::Result<std::string>)>) override {
        std::lock_guard lock(mutex_);
        senders_.emplace_back();
        scripts_.push_back(std::move(script));
    }
    bool holds_document_impl(const casement::MessageSender&) const override { return true; }
    std::optional<casement::MessageSender> top_document_impl() const override { return std::nullopt; }
    void evaluate_in_impl(const casement::MessageSender& sender, std::string script,
                           std::function<void(casement::Result<std::string>)>) override {
        std::lock_guard lock(mutex_);
        senders_.push_back(std::move(sender));
        scripts_.push_back(std::move(script));
    }
    void navigate_impl(std::string) override {}

private:
    mutable std::mutex mutex_;
    std::vector<std::string> scripts_;
    std::vector<casement::MessageSender> senders_;
};

// Answers "body" with the call's body (JSON or bytes) and "headers" with the
// request headers it saw; anything else is unknown.
class EchoService : public Service {
public:
    std::string_view name() const override { return "echo"; }
    bool handle(std::string_view command, CommandCall& call, const CallScopes&) override {
        if (command == "body") {
            if (call.has_bytes()) call.respond(ReplyBytes{std::get<Bytes>(call.body)});
            else call.respond.resolve(*call.json());
            return true;
        }
        return false;
    }
};

inline AccessTables echo_tables() {
    AccessTables tables;
    for (const char* key : {"plugin:echo|body", "plugin:echo|nope", "plugin:echo|body|extra", "plugin:missing|x",
                            "plugin:echo"})
        tables.allowed[key] = {AccessEntry{std::nullopt, {"main"}, {}, LocalOrigin{}}};
    return tables;
}

inline std::shared_ptr<Bridge> make_bridge() {
    auto access = std::make_shared<const access::AccessControl>(echo_tables(), access::OriginSetup{});
    auto token = CallToken::from_text(casement::make_test_key(), std::string(test_token));
    auto bridge = std::make_shared<Bridge>(std::move(token), access, lib::command_table);
    bridge->add_service(std::make_shared<EchoService>());
    return bridge;
}

}  // namespace quorvanta::bridge::testing

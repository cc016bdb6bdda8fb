#pragma once
// A bridge wired as the program wires it, over the program's generated access
// tables, with services and a command handler that answer every call by
// echoing its body, and a web view that records the scripts it is given.
#include "bridge/access/access_control.hpp"
#include "bridge/bridge.hpp"
#include "bridge/call_token.hpp"
#include "context/generated_parts.hpp"

#include <casement/webview.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvanta::fuzz {

inline constexpr std::string_view call_token = "0123456789abcdefghij";

class RecordingWebView : public casement::WebView {
public:
    RecordingWebView() : casement::WebView(NoLoop{}, "main", "main") {}
    std::vector<std::string> scripts;

protected:
    void evaluate_impl(std::string script, std::function<void(casement::Result<std::string>)>) override {
        scripts.push_back(std::move(script));
    }
    bool holds_document_impl(const casement::MessageSender&) const override { return true; }
    std::optional<casement::MessageSender> top_document_impl() const override { return std::nullopt; }
    void evaluate_in_impl(const casement::MessageSender&, std::string script,
                           std::function<void(casement::Result<std::string>)> done) override {
        evaluate_impl(std::move(script), std::move(done));
    }
    void navigate_impl(std::string) override {}
};

inline void echo(bridge::CommandCall& call) {
    if (call.has_bytes()) call.respond(bridge::ReplyBytes{std::get<bridge::Bytes>(call.body)});
    else call.respond.resolve(*call.json());
}

// Stands in for one of the program's services: takes every command.
class EchoService : public bridge::Service {
public:
    explicit EchoService(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    bool handle(std::string_view, bridge::CommandCall& call, const bridge::CallScopes&) override {
        echo(call);
        return true;
    }

private:
    std::string name_;
};

inline const bridge::AccessTables& program_tables() {
    static const bridge::AccessTables tables = generated::access_tables();
    return tables;
}

inline std::shared_ptr<const bridge::access::AccessControl> program_access() {
    static const auto access = [] {
        bridge::access::OriginSetup origins;
        origins.local_scheme = "shell";
        origins.private_schemes = {"shell", "ipc"};
        return std::make_shared<const bridge::access::AccessControl>(program_tables(), origins);
    }();
    return access;
}

// A fresh bridge per input, so parked channel data never outlives it.
// `wrong_tokens` counts calls dropped for their token.
inline std::shared_ptr<bridge::Bridge> make_bridge(int& wrong_tokens) {
    auto token = bridge::CallToken::from_text(casement::make_test_key(), std::string(call_token));
    auto b = std::make_shared<bridge::Bridge>(std::move(token), program_access(), [](bridge::CommandCall& call) {
        echo(call);
        return true;
    });
    std::set<std::string, std::less<>> names;
    for (const auto& [key, entries] : program_tables().allowed) {
        std::string_view k = key;
        if (!k.starts_with("plugin:")) continue;
        k.remove_prefix(7);
        names.emplace(k.substr(0, k.find('|')));
    }
    for (const auto& name : names) b->add_service(std::make_shared<EchoService>(name));
    b->set_error_line(casement::make_test_key(), [&wrong_tokens](std::string_view) { ++wrong_tokens; });
    return b;
}

}  // namespace quorvanta::fuzz

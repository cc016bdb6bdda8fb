#pragma once
// The common dispatch of page calls, shared by both transports and every web
// view: token check, access decision, routing to a service or the
// application's command handler.
#include "bridge/access/access_control.hpp"
#include "bridge/call_token.hpp"
#include "bridge/channel.hpp"
#include "bridge/command_call.hpp"
#include "bridge/service.hpp"
#include "bridge/wrong_token_report.hpp"

#include <casement/webview.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::bridge {

class Bridge {
public:
    // Receives the one line written for a call with a wrong token.
    using ErrorLine = std::function<void(std::string_view line)>;
    // Sees a call that passed the token check and access control, right before it runs.
    using CallObserver = std::function<void(const CommandCall& call)>;

    Bridge(CallToken token, std::shared_ptr<const access::AccessControl> access, CommandHandler handler);

    // Services are registered before the first window; names are unique.
    void add_service(std::shared_ptr<Service> service);
    // The services' page scripts, in registration order.
    std::vector<casement::InitScript> service_init_scripts() const;
    // Tests only: where the wrong-token line goes (standard error by default).
    void set_error_line(casement::TestKey, ErrorLine sink) { error_line_ = std::move(sink); }
    // Tests only: the native side's own record of what ran (any thread).
    void set_call_observer(casement::TestKey, CallObserver observer) { call_observer_ = std::move(observer); }

    // Runs one call; it is answered exactly once through call.respond, or
    // dropped without a reply when its token is wrong.
    void dispatch(CommandCall call) const;

    const CallToken& token() const { return token_; }
    const std::shared_ptr<PendingData>& pending_data() const { return pending_; }

private:
    void route(CommandCall& call, const CallScopes& scopes) const;

    CallToken token_;
    std::shared_ptr<const access::AccessControl> access_;
    CommandHandler handler_;
    std::shared_ptr<PendingData> pending_ = std::make_shared<PendingData>();
    std::vector<std::shared_ptr<Service>> services_;
    std::map<std::string, Service*, std::less<>> by_name_;
    ErrorLine error_line_;
    CallObserver call_observer_;
    mutable WrongTokenReport wrong_token_report_;
};

}  // namespace quorvanta::bridge

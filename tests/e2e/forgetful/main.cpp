// The program as it ships, plus one test service whose command takes a call
// and lets it go without replying: the page must still get an answer.
#include "bridge/service.hpp"
#include "lib/run.hpp"

#include <memory>

namespace {

class ForgetfulService final : public quorvanta::bridge::Service {
public:
    std::string_view name() const override { return "forgetful"; }
    bool handle(std::string_view command, quorvanta::bridge::CommandCall&,
                const quorvanta::bridge::CallScopes&) override {
        // Taken, and its responder dropped unanswered with the call.
        return command == "forget";
    }
};

}  // namespace

int main() {
    quorvanta::lib::run([](quorvanta::lib::ShellBuilder& builder) {
        builder.register_service(std::make_unique<ForgetfulService>());
    });
    return 101;  // run() ends the process itself; reaching here means a fatal error
}

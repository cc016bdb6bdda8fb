// The engine's session-bus filter and its watch for notification clicks: the
// input is a run of messages, each going one way or the other (the first byte
// of each step says which), as any peer on the bus or the engine could send them. Whatever it passes on,
// rewrites or answers must be one whole, readable message.
#include "os/dbus_message.hpp"
#include "os/hidden_bus_name.hpp"
#include "os/notification_clicks.hpp"
#include "harness/fuzz_support.hpp"

#include <span>

using namespace casement::os::dbus;
using namespace quorvanta;

namespace {

void check_whole(const std::vector<std::uint8_t>& message, std::string_view what) {
    const auto length = message_length(message);
    fuzz::check(length && *length == message.size(), what);
    fuzz::check(read_header(message).has_value(), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HiddenBusName filter(appmenu_registrar_name);
    NotificationClicks clicks;
    std::span<const std::uint8_t> rest(data, size);
    while (rest.size() > 1) {
        const bool to_bus = rest[0] & 1;
        rest = rest.subspan(1);
        const auto length = message_length(rest);
        // A message not yet whole, or one no peer following the protocol sends, ends the run.
        if (!length || *length == 0 || *length > rest.size()) break;
        const auto message = rest.first(*length);
        rest = rest.subspan(*length);
        if (auto header = read_header(message)) {
            (void)first_string(message, *header);
            (void)without_string(message, *header, appmenu_registrar_name);
            (void)first_u32(message, *header);
            (void)u32_and_string(message, *header);
        }
        if (to_bus)
            clicks.to_bus(message);
        else
            (void)clicks.to_client(message);
        const Verdict verdict = to_bus ? filter.to_bus(message) : filter.to_client(message);
        if (verdict.replaced) check_whole(*verdict.replaced, "a rewritten message is whole and readable");
        if (verdict.answer) check_whole(*verdict.answer, "an answer is whole and readable");
    }
    return 0;
}

#pragma once
// What the protocol's method functions share: the session a call goes to and
// the shapes their replies are handed back in.
#include "chromium/devtools_connection.hpp"

#include <casement/error.hpp>

#include <functional>
#include <string_view>
#include <utility>

namespace casement::chromium::cdp {

// The browser's own session, for calls that address the browser itself.
inline constexpr std::string_view browser_session{};

// The outcome of a call whose result carries nothing the caller reads.
using Done = std::function<void(Result<void>)>;

// A reply handler that hands on only success or the error; none without done,
// so a call nobody waits for stays a call without a handler.
inline DevToolsConnection::ReplyHandler outcome_only(Done done) {
    if (!done) return nullptr;
    return [done = std::move(done)](Result<Json> reply) {
        if (!reply) return done(std::unexpected(std::move(reply.error())));
        done({});
    };
}

// A reply handler that reads the call's typed result out of the reply object.
template <class T, class Read>
DevToolsConnection::ReplyHandler reading(std::function<void(Result<T>)> done, Read read) {
    if (!done) return nullptr;
    return [done = std::move(done), read = std::move(read)](Result<Json> reply) {
        if (reply) return done(read(*reply));
        done(std::unexpected(std::move(reply.error())));
    };
}

}  // namespace casement::chromium::cdp

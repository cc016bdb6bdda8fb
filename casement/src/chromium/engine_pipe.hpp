#pragma once
// The engine's end of the DevTools pipe on the event loop: framed writes in
// order, reads split into messages, one notice when the pipe closes.
#include "chromium/pipe_framing.hpp"

#include <asio.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace casement::chromium {

class EnginePipe : public std::enable_shared_from_this<EnginePipe> {
public:
    using MessageHandler = std::function<void(std::string)>;
    using ClosedHandler = std::function<void(std::string reason)>;
    using OversizedHandler = std::function<void(const OversizedMessage&)>;

    // Takes ownership of both descriptors. Messages longer than message_limit
    // bytes go to the oversized handler with only their ends kept.
    EnginePipe(asio::io_context& io, int write_fd, int read_fd, std::size_t message_limit);
    void start(MessageHandler on_message, ClosedHandler on_closed, OversizedHandler on_oversized = {});
    void send(std::string message);
    void close();

private:
    void read_more();
    void write_next();
    void closed(const std::string& reason);

    asio::posix::stream_descriptor writer_;
    asio::posix::stream_descriptor reader_;
    MessageFramer framer_;
    std::array<char, 65536> buffer_{};
    // Messages sent while a write is under way go out together in the next one.
    std::vector<std::string> outbox_;
    std::vector<std::string> writing_;
    MessageHandler on_message_;
    ClosedHandler on_closed_;
    OversizedHandler on_oversized_;
    bool open_ = true;
};

}  // namespace casement::chromium

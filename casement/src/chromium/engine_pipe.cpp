/*
 * Moves framed messages over two descriptors on the event loop. Reading is a chain in which a
 * completed read delivers its messages and starts the next, while writing alternates between a
 * queue and the batch under way. Both completions hold a shared pointer to the pipe, so it must be
 * owned by one before start or send is called. The open flag turns late completions into no-ops
 * once the pipe is closed.
 */
#include "chromium/engine_pipe.hpp"

namespace casement::chromium {

EnginePipe::EnginePipe(asio::io_context& io, int write_fd, int read_fd, std::size_t message_limit)
    : writer_(io, write_fd), reader_(io, read_fd), framer_(message_limit) {}

void EnginePipe::start(MessageHandler on_message, ClosedHandler on_closed, OversizedHandler on_oversized) {
    on_message_ = std::move(on_message);
    on_closed_ = std::move(on_closed);
    on_oversized_ = std::move(on_oversized);
    read_more();
}

void EnginePipe::read_more() {
    reader_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
        // Closing cancels the outstanding read, which still completes with an error; this test
        // keeps a deliberate close() from being reported as a failure.
        if (!self->open_) return;
        if (ec) {
            self->closed(ec == asio::error::eof ? "the web engine closed its DevTools pipe"
                                                 : "reading the DevTools pipe failed: " + ec.message());
            return;
        }
        for (auto& message : self->framer_.feed(std::string_view(self->buffer_.data(), n))) {
            self->on_message_(std::move(message));
            // The handler may have closed the pipe, so the rest of the chunk is dropped.
            if (!self->open_) return;
        }
        for (auto& message : self->framer_.take_oversized()) {
            if (self->on_oversized_) self->on_oversized_(message);
            if (!self->open_) return;
        }
        self->read_more();
    });
}

void EnginePipe::send(std::string message) {
    if (!open_) return;
    outbox_.push_back(MessageFramer::frame(message));
    // A non-empty writing_ marks a write under way, whose completion picks up this message.
    if (writing_.empty()) write_next();
}

void EnginePipe::write_next() {
    // One gathered write for everything queued behind the last one: replies
    // made in one turn of the loop need not wait for each other's completion.
    writing_.swap(outbox_);
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(writing_.size());
    // These buffers only point into the strings of writing_, which must stay untouched until the
    // write completes.
    for (const auto& m : writing_) buffers.emplace_back(asio::buffer(m));
    asio::async_write(writer_, buffers, [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
        if (!self->open_) return;
        // A failed write means the engine is gone; the read side reports it.
        if (ec) return;
        self->writing_.clear();
        if (!self->outbox_.empty()) self->write_next();
    });
}

void EnginePipe::closed(const std::string& reason) {
    open_ = false;
    asio::error_code ignored;
    writer_.close(ignored);
    reader_.close(ignored);
    // Moving the handler out first means it runs at most once.
    if (auto handler = std::move(on_closed_)) handler(reason);
}

void EnginePipe::close() {
    open_ = false;
    asio::error_code ignored;
    writer_.close(ignored);
    reader_.close(ignored);
}

}  // namespace casement::chromium

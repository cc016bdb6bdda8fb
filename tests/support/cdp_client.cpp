/*
 * Speaks the DevTools protocol over a hand-written WebSocket client. connect() does the handshake
 * synchronously and then starts one io thread, which from then on reads, writes and closes the
 * socket. Callers queue frames with send() and sleep on a condition variable. The io thread cuts
 * incoming bytes into frames, joins them into messages and files each as a reply by id or as a
 * buffered event. The mutex guards what both sides touch, and once fail() has set closed, waiting
 * callers wake up and get its reason.
 */
#include "support/cdp_client.hpp"

#include <asio.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace quorvanta::testing {

namespace {

// Enough for a busy page; older events are dropped first.
constexpr std::size_t max_buffered_events = 20000;
// Engine messages (script sources, large results) stay far below this.
constexpr std::uint64_t max_message_size = 512ull << 20;

// The low four bits of a frame's first byte. Values from 0x8 up are control frames, which may
// arrive between the fragments of a message.
enum Opcode : std::uint8_t { continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA };

// Base64 gives four characters for every started group of three bytes: 16 bytes become 24
// characters, a 20-byte SHA-1 digest becomes 28. EVP_EncodeBlock also writes a terminating zero,
// which lands on the string's own terminator.
std::string base64(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// The server's proof that it read our key (RFC 6455, section 4.2.2).
std::string expected_accept(const std::string& key) {
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return base64(digest.data(), digest.size());
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold.
std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Everything the io thread's handlers use. They capture a raw pointer to it, so it must stay at
// one address and outlive the thread, which the destructor's join ensures.
struct CdpClient::State {
    asio::io_context io;
    // Declared after io, so it is destroyed first. A socket must not outlive its io_context.
    asio::ip::tcp::socket socket{io};
    std::thread thread;
    std::mt19937 random{std::random_device{}()};

    // Reader side (io thread only).
    std::string incoming;
    // Target of the one read in progress. Its bytes are appended to incoming before the next read
    // starts.
    std::array<char, 64 * 1024> chunk{};
    std::string message;  // a fragmented message being assembled
    // Writer side (io thread only).
    std::deque<std::string> outgoing;

    // Shared with callers.
    mutable std::mutex mutex;
    // Notified on each new reply, event or closure. Waiters share it, so each must recheck its own
    // condition after waking.
    std::condition_variable changed;
    bool closed = false;
    // Set by the first failure only and meaningful once closed is true.
    std::string close_reason;
    std::uint64_t next_id = 0;
    // Ids of calls still waiting. deliver() keeps a reply only if its id is here, so late replies
    // don't pile up in replies.
    std::set<std::uint64_t> waiting;
    std::map<std::uint64_t, Json> replies;
    std::deque<CdpEvent> events;

    // Builds one complete, final frame. The top bit of the first byte marks it as final, and that
    // of the second says a mask follows. A 5-byte text payload starts 0x81 0x85. With 300 bytes
    // the start is 0x81 0xFE 0x01 0x2C, where 126 announces a two-byte length, high byte first.
    std::string frame(Opcode opcode, const std::string& payload) {
        std::string out;
        out += static_cast<char>(0x80 | opcode);
        const std::uint64_t size = payload.size();
        if (size < 126) {
            out += static_cast<char>(0x80 | size);
        } else if (size <= 0xFFFF) {
            out += static_cast<char>(0x80 | 126);
            for (int shift = 8; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
        } else {
            out += static_cast<char>(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
        }
        // Clients must mask every frame.
        std::array<char, 4> mask{};
        for (auto& m : mask) m = static_cast<char>(random() & 0xFF);
        out.append(mask.data(), mask.size());
        const std::size_t start = out.size();
        out += payload;
        // Only the payload is masked, so the XOR starts behind the header and the mask, while the
        // mask index counts from the payload's first byte.
        for (std::size_t i = 0; i < size; ++i) out[start + i] = static_cast<char>(out[start + i] ^ mask[i % 4]);
        return out;
    }

    // Any thread: queues the frame on the io thread.
    void send(Opcode opcode, const std::string& payload) {
        asio::post(io, [this, bytes = frame(opcode, payload)]() mutable {
            outgoing.push_back(std::move(bytes));
            // A size of one means no write was in progress. Otherwise the running write's handler
            // goes on to this frame, so two writes never overlap and mix their bytes.
            if (outgoing.size() == 1) write_next();
        });
    }

    // The buffer points into the front string, so that string is removed only when the write has
    // finished. Adding to the back of a deque leaves it in place.
    void write_next() {
        asio::async_write(socket, asio::buffer(outgoing.front()), [this](const asio::error_code& ec, std::size_t) {
            if (ec) return fail("write failed: " + ec.message());
            outgoing.pop_front();
            if (!outgoing.empty()) write_next();
        });
    }

    // Keeps one read outstanding by starting the next from its own handler. When the connection
    // ends it starts none, which lets io.run() return.
    void read_next() {
        socket.async_read_some(asio::buffer(chunk), [this](const asio::error_code& ec, std::size_t size) {
            if (ec) return fail("connection closed: " + ec.message());
            incoming.append(chunk.data(), size);
            if (!take_frames()) return;
            read_next();
        });
    }

    // Handles every complete frame in `incoming`; false when the connection ended.
    bool take_frames() {
        std::size_t at = 0;
        for (;;) {
            // Too few bytes for a header leaves the loop with the rest kept in incoming. The same
            // holds for each length check below, and parsing restarts at that frame's first byte
            // after the next read.
            if (incoming.size() - at < 2) break;
            const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(incoming[at + i]); };
            const bool fin = byte(0) & 0x80;
            const auto opcode = static_cast<Opcode>(byte(0) & 0x0F);
            const bool masked = byte(1) & 0x80;
            std::uint64_t size = byte(1) & 0x7F;
            std::size_t header = 2;
            if (size == 126 || size == 127) {
                const std::size_t extra = size == 126 ? 2 : 8;
                if (incoming.size() - at < header + extra) break;
                size = 0;
                // Reads the extended length high byte first: after a 126, the bytes 0x01 0x00 give
                // 256 and the header grows to 4 bytes.
                for (std::size_t i = 0; i < extra; ++i) size = (size << 8) | byte(header + i);
                header += extra;
            }
            // Checked before waiting for the payload, so a huge announced length neither fills
            // memory nor overflows the sum of header and size.
            if (size > max_message_size) return fail("frame too large"), false;
            std::array<std::uint8_t, 4> mask{};
            if (masked) {
                if (incoming.size() - at < header + 4) break;
                for (std::size_t i = 0; i < 4; ++i) mask[i] = byte(header + i);
                header += 4;
            }
            if (incoming.size() - at < header + size) break;
            std::string payload = incoming.substr(at + header, size);
            if (masked)
                for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
            at += header + size;

            switch (opcode) {
                case text:
                case binary:
                case continuation:
                    message += payload;
                    if (message.size() > max_message_size) return fail("message too large"), false;
                    // Fragments gather in message until one has the final bit. std::exchange then
                    // empties message for the next one.
                    if (fin) deliver(std::exchange(message, {}));
                    break;
                // The pong must return the ping's payload. message is left alone, since a ping may
                // come between two fragments.
                case ping: send(pong, payload); break;
                case close: return fail("closed by the engine"), false;
                default: break;
            }
        }
        // Removes all handled frames in one step. Erasing after each frame would shift the
        // remaining bytes every time.
        incoming.erase(0, at);
        return true;
    }

    void deliver(const std::string& text) {
        // Parses without exceptions and before taking the lock, so bad JSON is simply dropped and
        // a large message doesn't hold up callers.
        Json parsed = Json::parse(text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) return;
        std::lock_guard lock(mutex);
        if (auto id = parsed.find("id"); id != parsed.end() && id->is_number_unsigned()) {
            const auto number = id->get<std::uint64_t>();
            // Replies to calls that gave up waiting are dropped.
            if (waiting.contains(number)) replies[number] = std::move(parsed);
        } else if (auto method = parsed.find("method"); method != parsed.end() && method->is_string()) {
            events.push_back({method->get<std::string>(), parsed.value("params", Json::object()),
                              parsed.value("sessionId", std::string{})});
            if (events.size() > max_buffered_events) events.pop_front();
        }
        changed.notify_all();
    }

    // Takes the mutex, so it must not be called with it held. Later failures, such as operations
    // aborted by this close, don't replace the first reason.
    void fail(const std::string& reason) {
        asio::error_code ignored;
        socket.close(ignored);
        std::lock_guard lock(mutex);
        if (!closed) close_reason = reason;
        closed = true;
        changed.notify_all();
    }
};

// Runs on the caller's thread until the last step. Any failure before that returns an error text
// and destroys the State, whose thread has not been started yet.
std::expected<std::unique_ptr<CdpClient>, std::string> CdpClient::connect(std::uint16_t port, const std::string& path) {
    auto state = std::make_unique<State>();
    asio::error_code ec;
    state->socket.connect({asio::ip::address_v4::loopback(), port}, ec);
    if (ec) return std::unexpected("cannot connect to port " + std::to_string(port) + ": " + ec.message());

    std::array<unsigned char, 16> nonce{};
    for (auto& b : nonce) b = static_cast<unsigned char>(state->random() & 0xFF);
    const std::string key = base64(nonce.data(), nonce.size());
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                                "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    asio::write(state->socket, asio::buffer(request), ec);
    if (ec) return std::unexpected("handshake write failed: " + ec.message());
    asio::streambuf head;
    // read_until may read past the blank line. head_size ends at that line and splits the HTTP
    // answer from bytes that already belong to frames.
    const std::size_t head_size = asio::read_until(state->socket, head, "\r\n\r\n", ec);
    if (ec) return std::unexpected("handshake read failed: " + ec.message());
    const std::string response(asio::buffers_begin(head.data()), asio::buffers_begin(head.data()) + head_size);
    // Frames the engine sent right after its answer.
    state->incoming.assign(asio::buffers_begin(head.data()) + head_size, asio::buffers_end(head.data()));
    if (!response.starts_with("HTTP/1.1 101"))
        return std::unexpected("no upgrade: " + response.substr(0, response.find("\r\n")));
    // Both sides are lowered because the server may write the header name in any case.
    if (lower(response).find("sec-websocket-accept: " + lower(expected_accept(key))) == std::string::npos)
        return std::unexpected("wrong Sec-WebSocket-Accept in: " + response);

    auto* raw = state.get();
    // Frames that came with the answer are handled now, otherwise they would wait until more bytes
    // arrived. No other thread is running yet.
    if (!raw->take_frames()) return std::unexpected(raw->close_reason);
    // Started before the thread, because io.run() returns at once when it has no work.
    raw->read_next();
    raw->thread = std::thread([raw] { raw->io.run(); });
    return std::unique_ptr<CdpClient>(new CdpClient(std::move(state)));
}

CdpClient::CdpClient(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The socket is closed on the io thread, since it may not be used from two threads at once.
// Closing aborts the outstanding read, io.run() runs out of work and join() returns, so no handler
// is left when State is freed. If the connection had already ended, the thread is finished and
// join() returns immediately.
CdpClient::~CdpClient() {
    asio::post(state_->io, [state = state_.get()] {
        asio::error_code ignored;
        state->socket.close(ignored);
    });
    state_->thread.join();
}

bool CdpClient::connected() const {
    std::lock_guard lock(state_->mutex);
    return !state_->closed;
}

std::expected<Json, std::string> CdpClient::call(const std::string& method, Json params, const std::string& session,
                                                 std::chrono::milliseconds timeout) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return std::unexpected(method + ": " + state_->close_reason);
        id = ++state_->next_id;
        // Registered before sending. A reply that arrived before its id was listed would be
        // dropped, and the call would run into its time-out.
        state_->waiting.insert(id);
    }
    Json message{{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    state_->send(text, message.dump());

    std::unique_lock lock(state_->mutex);
    // Sleeps until this id has a reply or the connection has closed. The lock is released while
    // waiting, so several threads can have calls open at once.
    const bool answered = state_->changed.wait_for(lock, timeout, [&] { return state_->replies.contains(id) || state_->closed; });
    state_->waiting.erase(id);
    // Looked up whatever ended the wait, so a reply that came just before the connection closed is
    // still returned. The extracted node keeps answer valid below.
    auto reply = state_->replies.extract(id);
    if (!reply) {
        if (!answered) return std::unexpected(method + ": no answer within " + std::to_string(timeout.count()) + " ms");
        return std::unexpected(method + ": " + state_->close_reason);
    }
    Json& answer = reply.mapped();
    if (auto error = answer.find("error"); error != answer.end())
        return std::unexpected(method + ": " + error->value("message", std::string{"error"}) +
                               (error->contains("data") ? " (" + (*error)["data"].dump() + ")" : ""));
    return answer.value("result", Json::object());
}

std::expected<std::string, std::string> CdpClient::attach(const std::string& target_id) {
    auto result = call("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}});
    if (!result) return std::unexpected(result.error());
    return result->value("sessionId", std::string{});
}

// Fails in two ways: the command itself can fail, or it succeeds and reports that the script
// threw. An expression without a value, such as undefined, gives a null Json.
std::expected<Json, std::string> CdpClient::evaluate(const std::string& session, const std::string& expression,
                                                     std::chrono::milliseconds timeout) {
    auto result = call("Runtime.evaluate",
                       {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, session, timeout);
    if (!result) return std::unexpected(result.error());
    if (auto thrown = result->find("exceptionDetails"); thrown != result->end()) {
        const Json exception = thrown->value("exception", Json::object());
        return std::unexpected(exception.value("description", thrown->value("text", std::string{"exception"})));
    }
    return result->value("result", Json::object()).value("value", Json());
}

// Scans the buffer first, so an event from before the call also matches. Call clear_events() first
// when only new ones count. matches runs with the mutex held and must not call this client, or it
// would deadlock.
std::expected<CdpEvent, std::string> CdpClient::wait_for_event(const std::function<bool(const CdpEvent&)>& matches,
                                                               std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(state_->mutex);
    for (;;) {
        auto& events = state_->events;
        if (auto it = std::find_if(events.begin(), events.end(), matches); it != events.end()) {
            CdpEvent found = std::move(*it);
            events.erase(it);
            return found;
        }
        if (state_->closed) return std::unexpected("event not seen: " + state_->close_reason);
        if (state_->changed.wait_until(lock, end) == std::cv_status::timeout && std::chrono::steady_clock::now() >= end)
            return std::unexpected("event not seen within " + std::to_string(timeout.count()) + " ms");
    }
}

// Splits the buffer in one pass, and both parts keep their order of arrival. As in
// wait_for_event(), matches runs under the lock.
std::vector<CdpEvent> CdpClient::take_events(const std::function<bool(const CdpEvent&)>& matches) {
    std::lock_guard lock(state_->mutex);
    std::vector<CdpEvent> taken;
    std::deque<CdpEvent> kept;
    for (auto& event : state_->events) (matches(event) ? taken.emplace_back(std::move(event)) : kept.emplace_back(std::move(event)));
    state_->events = std::move(kept);
    return taken;
}

void CdpClient::clear_events() {
    std::lock_guard lock(state_->mutex);
    state_->events.clear();
}

}  // namespace quorvanta::testing

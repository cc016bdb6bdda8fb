/*
 * Runs a small HTTP/1.1 server on one io_context thread for the pages that tests load. An accepted
 * socket becomes a Connection that goes through start(), read_head() and answer(), kept alive by
 * the shared pointer in its pending handler. Tests call serve() and requests() from their own
 * threads while the io thread looks up routes and records requests, so both sides take one mutex.
 * The constructor binds, queues the first accept and then starts the thread; the destructor stops
 * and joins it before it lets go of the unfinished connections.
 */
#include "engine_harness.hpp"

#include <asio.hpp>

#include <map>
#include <sstream>

namespace casement::testing {

struct HttpServer::Impl {
    // Declared before the acceptor that is built on it, so it is destroyed after it.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    std::thread thread;
    std::mutex mutex;
    std::map<std::string, Response> routes;
    std::vector<Request> requests;
    std::vector<std::shared_ptr<void>> held;  // the connections of unfinished answers

    void accept() {
        acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
            // An error ends the chain; otherwise the accept queued below keeps io.run() from
            // running out of work.
            if (ec) return;
            std::make_shared<Connection>(*this, std::move(socket))->start();
            accept();
        });
    }

    // One request per connection, answered with Connection: close. Reads are
    // asynchronous because the engine opens spare connections it may never use.
    struct Connection : std::enable_shared_from_this<Connection> {
        Connection(Impl& server, asio::ip::tcp::socket socket) : server(server), socket(std::move(socket)) {}
        Impl& server;
        asio::ip::tcp::socket socket;
        asio::streambuf buffer;
        Request request;
        std::size_t length = 0;

        void start() {
            // shared_from_this() needs an existing shared_ptr, so accept() makes the object first
            // and calls start() on it. The read may pull in bytes past the blank line; they stay
            // in buffer as the start of the body.
            asio::async_read_until(socket, buffer, "\r\n\r\n",
                                   [self = shared_from_this()](const asio::error_code& ec, std::size_t head_size) {
                                       if (!ec) self->read_head(head_size);
                                   });
        }

        void read_head(std::size_t head_size) {
            std::string head(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + head_size);
            buffer.consume(head_size);
            std::istringstream lines(head);
            std::string line;
            std::getline(lines, line);
            std::istringstream first(line);
            first >> request.method >> request.target;
            while (std::getline(lines, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                auto colon = line.find(':');
                if (colon == std::string::npos) continue;
                auto name = line.substr(0, colon);
                auto value = line.substr(colon + 1);
                // A value of spaces only gives npos here, which erases it whole.
                value.erase(0, value.find_first_not_of(' '));
                if (header_name_equals(name, "content-length")) length = std::stoul(value);
                request.headers.emplace_back(name, value);
            }
            // Allows for body bytes that came in with the head: with Content-Length 10 and 4 bytes
            // buffered, 6 are still to be read.
            auto missing = length > buffer.size() ? length - buffer.size() : 0;
            asio::async_read(socket, buffer, asio::transfer_exactly(missing),
                             [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                                 if (!ec) self->answer();
                             });
        }

        void answer() {
            request.body.assign(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + length);
            Response response{404, "text/plain", "not found", {}};
            {
                std::lock_guard lock(server.mutex);
                // Without a '?' find() gives npos and the whole target is kept; "/a?x=1" looks up
                // "/a".
                auto path = request.target.substr(0, request.target.find('?'));
                if (auto found = server.routes.find(path); found != server.routes.end()) response = found->second;
                // Recorded before the reply is written, and for a 404 too, so a test that has seen
                // the answer finds its request in requests().
                server.requests.push_back(request);
            }
            auto reply = std::make_shared<std::string>(
                "HTTP/1.1 " + std::to_string(response.status) + " X\r\nContent-Type: " + response.content_type +
                "\r\nContent-Length: " + std::to_string(response.body.size() * (response.unfinished ? 2 : 1)) +
                "\r\nConnection: close\r\n");
            for (const auto& [name, value] : response.headers) *reply += name + ": " + value + "\r\n";
            *reply += "\r\n" + response.body;
            // Once the write handler has returned, held is what keeps this connection; destroying
            // it would close the socket.
            if (response.unfinished) {
                std::lock_guard lock(server.mutex);
                server.held.push_back(shared_from_this());
            }
            // asio::buffer does not own the text, so the handler holds reply until the write is
            // over.
            asio::async_write(socket, asio::buffer(*reply), [self = shared_from_this(), reply, unfinished = response.unfinished](
                                                                const asio::error_code&, std::size_t) {
                if (unfinished) return;
                asio::error_code ignored;
                self->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            });
        }
    };
};

HttpServer::HttpServer(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
    asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    asio::error_code ec;
    // port_ stays 0 and no thread starts, which the destructor's joinable() check allows for.
    if (impl_->acceptor.bind(endpoint, ec); ec) return;
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    // Queued before the thread starts, because run() returns when it has no work.
    impl_->accept();
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

HttpServer::~HttpServer() {
    impl_->io.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    // Needs the join above: until then the io thread may still be adding to held.
    impl_->held.clear();
}

void HttpServer::serve(const std::string& path, Response response) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[path] = std::move(response);
}

std::string HttpServer::url(const std::string& path, const std::string& host) const {
    return "http://" + host + ":" + std::to_string(port_) + path;
}

std::vector<HttpServer::Request> HttpServer::requests() {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

}  // namespace casement::testing

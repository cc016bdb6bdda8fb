#include "engine_harness.hpp"

#include <asio.hpp>

#include <map>

namespace casement::testing {

struct HttpServer::Impl {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    std::thread thread;
    std::mutex mutex;
    std::map<std::string, Response> routes;
    std::vector<Request> requests;

    void accept() {
        acceptor.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
            if (ec) return;
            serve(std::move(socket));
            accept();
        });
    }

    // One request per connection, answered with Connection: close; the
    // server only has to be correct, not fast.
    void serve(asio::ip::tcp::socket socket) {
        asio::error_code ec;
        asio::streambuf buffer;
        asio::read_until(socket, buffer, "\r\n\r\n", ec);
        if (ec) return;
        std::string head(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
        auto head_end = head.find("\r\n\r\n");
        std::string body = head.substr(head_end + 4);
        head.resize(head_end);

        Request request;
        std::istringstream lines(head);
        std::string line;
        std::getline(lines, line);
        std::istringstream first(line);
        first >> request.method >> request.target;
        std::size_t length = 0;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            auto name = line.substr(0, colon);
            auto value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            if (header_name_equals(name, "content-length")) length = std::stoul(value);
            request.headers.emplace_back(name, value);
        }
        if (body.size() < length) {
            std::string rest(length - body.size(), '\0');
            asio::read(socket, asio::buffer(rest), ec);
            body += rest;
        }
        request.body = body;

        Response response{404, "text/plain", "not found", {}};
        {
            std::lock_guard lock(mutex);
            auto path = request.target.substr(0, request.target.find('?'));
            if (auto found = routes.find(path); found != routes.end()) response = found->second;
            requests.push_back(request);
        }
        std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " X\r\nContent-Type: " +
                            response.content_type + "\r\nContent-Length: " + std::to_string(response.body.size()) +
                            "\r\nConnection: close\r\n";
        for (const auto& [name, value] : response.headers) reply += name + ": " + value + "\r\n";
        reply += "\r\n" + response.body;
        asio::write(socket, asio::buffer(reply), ec);
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
    asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    impl_->accept();
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

HttpServer::~HttpServer() {
    impl_->io.stop();
    impl_->thread.join();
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

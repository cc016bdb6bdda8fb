// A Unix stream socket named after the folder and the user: a file in the
// user's runtime folder where there is one, else in the abstract namespace.
// Either way each side checks that the other runs as the same user (an
// abstract socket has no file mode).
#include "os/instance_channel.hpp"
#include "os/instance_channel_linux.hpp"

#include "event_loop_impl.hpp"

#include <casement/os.hpp>

#include <asio.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace casement::os {

namespace {

// The whole protocol: one request, one answer.
constexpr std::string_view request = "show\n";
constexpr std::string_view answer = "shown\n";
// The real second start sends its request as it connects: a peer still
// silent after this long is someone else's.
constexpr auto request_patience = std::chrono::seconds(2);
// Peers served at once; past it the oldest silent one goes, so that idle
// connections cannot crowd out a second start.
constexpr std::size_t peer_limit = 32;
// Out of descriptors with no peer to drop: how long before the next accept.
constexpr auto accept_pause = std::chrono::milliseconds(100);

// Sole owner of a raw descriptor, closed on every early return; -1 means nothing is owned.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

struct Address {
    sockaddr_un un{};
    socklen_t size = 0;
    bool file = false;  // a socket file, not an abstract name
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&un); }
};

Address address_of(const std::filesystem::path& folder) {
    Address address;
    address.un.sun_family = AF_UNIX;
    if (auto file = instance_channel_file(folder)) {
        const auto& path = file->native();
        std::memcpy(address.un.sun_path, path.c_str(), path.size() + 1);
        address.size = sizeof(address.un);
        address.file = true;
        return address;
    }
    const auto name = instance_channel_name(folder);
    // An abstract name: a leading NUL, and the address's length says where it ends.
    std::memcpy(address.un.sun_path + 1, name.data(), name.size());
    address.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

bool peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    // The kernel supplies these credentials, so the peer cannot choose them; a failed lookup
    // counts as a different user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Waits for the descriptor until the deadline; false on timeout.
bool wait_until(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Recomputed on every pass, so interrupted polls do not extend the wait. Rounding is down:
        // with 0.4 ms left this gives 0 and counts as a timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        // Errors and hangups also make poll return a positive count, so true means "try the call
        // now", not that data is there.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// Listens and serves on the loop. Its handlers hold it, so that it outlives
// them; once stopped they do nothing.
class Channel : public std::enable_shared_from_this<Channel> {
public:
    Channel(asio::io_context& io, std::function<void()> on_show)
        : io_(io), acceptor_(io), pause_(io), on_show_(std::move(on_show)) {}

    Result<void> open(const Address& address) {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.fd < 0) return fail(std::string("cannot make the instance socket: ") + std::strerror(errno));
        // A crashed instance leaves no name behind, but its socket file stays:
        // nobody answered there, and the folder is the user's alone.
        if (address.file) ::unlink(address.un.sun_path);
        if (::bind(fd.fd, address.get(), address.size) != 0)
            return fail(std::string("cannot bind the instance socket: ") + std::strerror(errno));
        if (address.file && ::chmod(address.un.sun_path, 0600) != 0)
            return fail(std::string("cannot restrict the instance socket: ") + std::strerror(errno));
        if (::listen(fd.fd, 4) != 0) return fail(std::string("cannot listen on the instance socket: ") + std::strerror(errno));
        asio::error_code ec;
        acceptor_.assign(asio::local::stream_protocol(), fd.fd, ec);
        if (ec) return fail("cannot watch the instance socket: " + ec.message());
        fd.fd = -1;
        return {};
    }

    void accept() {
        acceptor_.async_accept([self = shared_from_this()](const asio::error_code& ec,
                                                           asio::local::stream_protocol::socket socket) {
            if (self->stopped_) return;
            if (!ec) {
                if (peer_is_this_user(socket.native_handle())) self->serve(std::move(socket));
                return self->accept();
            }
            // The pending connection stays queued, so an accept tried again at
            // once fails again at once: out of descriptors a silent peer makes
            // room; with none, or on any other error, the next try waits.
            const bool out_of_descriptors = ec == asio::error::no_descriptors ||
                                            ec == std::error_code(ENFILE, asio::error::get_system_category()) ||
                                            ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
            if (out_of_descriptors && self->drop_oldest_silent()) return self->accept();
            self->pause_.expires_after(accept_pause);
            self->pause_.async_wait([self](const asio::error_code& waited) {
                if (!waited && !self->stopped_) self->accept();
            });
        });
    }

    void stop() {
        stopped_ = true;
        on_show_ = nullptr;
        asio::error_code ignored;
        acceptor_.close(ignored);
        pause_.cancel();
        for (const auto& peer : std::vector(peers_)) finish(*peer);
    }

private:
    struct Peer {
        explicit Peer(asio::io_context& io) : socket(io), timer(io) {}
        asio::local::stream_protocol::socket socket;
        asio::steady_timer timer;
        std::array<char, 16> buffer{};
        std::size_t received = 0;
        bool answering = false;
        bool finished = false;
    };

    void serve(asio::local::stream_protocol::socket socket) {
        if (peers_.size() >= peer_limit) drop_oldest_silent();
        auto peer = std::make_shared<Peer>(io_);
        peer->socket = std::move(socket);
        peers_.push_back(peer);
        peer->timer.expires_after(request_patience);
        peer->timer.async_wait([self = shared_from_this(), peer](const asio::error_code& ec) {
            if (!ec) self->finish(*peer);
        });
        read(peer);
    }

    void read(const std::shared_ptr<Peer>& peer) {
        peer->socket.async_read_some(
            asio::buffer(peer->buffer.data() + peer->received, peer->buffer.size() - peer->received),
            [self = shared_from_this(), peer](const asio::error_code& ec, std::size_t count) {
                if (ec || self->stopped_) return self->finish(*peer);
                peer->received += count;
                std::string_view got(peer->buffer.data(), peer->received);
                if (got.size() < request.size() && request.starts_with(got)) return self->read(peer);
                if (got != request) return self->finish(*peer);
                peer->answering = true;
                self->on_show_();
                asio::async_write(peer->socket, asio::buffer(answer),
                                  [self, peer](const asio::error_code&, std::size_t) { self->finish(*peer); });
            });
    }

    // Closes the peer's connection at once, freeing its descriptor.
    void finish(Peer& peer) {
        if (peer.finished) return;
        peer.finished = true;
        peer.timer.cancel();
        asio::error_code ignored;
        peer.socket.close(ignored);
        std::erase_if(peers_, [&](const auto& held) { return held.get() == &peer; });
    }

    bool drop_oldest_silent() {
        auto oldest = std::ranges::find_if(peers_, [](const auto& peer) { return !peer->answering; });
        if (oldest == peers_.end()) return false;
        finish(**oldest);
        return true;
    }

    asio::io_context& io_;
    asio::local::stream_protocol::acceptor acceptor_;
    asio::steady_timer pause_;
    std::function<void()> on_show_;
    std::vector<std::shared_ptr<Peer>> peers_;  // oldest first
    bool stopped_ = false;
};

class SocketListener final : public InstanceListener {
public:
    explicit SocketListener(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    ~SocketListener() override { channel_->stop(); }

private:
    std::shared_ptr<Channel> channel_;
};

}  // namespace

std::string instance_channel_name(const std::filesystem::path& folder) {
    auto path = folder.lexically_normal();
    if (!path.has_filename()) path = path.parent_path();
    std::error_code ec;
    if (auto absolute = std::filesystem::absolute(path, ec); !ec)
        if (auto canonical = std::filesystem::weakly_canonical(absolute, ec); !ec) path = canonical;
    // FNV-1a: the name only tells this user's folders apart; the peer check guards it.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char c : path.native()) hash = (hash ^ c) * 0x100000001b3u;
    return fmt::format("casement-instance-{}-{:016x}", ::geteuid(), hash);
}

std::optional<std::filesystem::path> instance_channel_file(const std::filesystem::path& folder) {
    const auto runtime = environment_variable("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty() || runtime->front() != '/') return std::nullopt;
    struct stat info{};
    if (::lstat(runtime->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0)
        return std::nullopt;
    // The abstract name carries the user already; the folder is theirs alone.
    auto file = std::filesystem::path(*runtime) / instance_channel_name(folder);
    if (file.native().size() >= sizeof(sockaddr_un::sun_path)) return std::nullopt;
    return file;
}

Handover ask_running_instance_to_show(const std::filesystem::path& folder, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto address = address_of(folder);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0) return Handover::no_instance;
    // A local socket's connect does not go on in the background: with the
    // backlog full a blocking one waits for room, for up to the send timeout.
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(timeout);
    const timeval patience{static_cast<time_t>(whole.count() / 1000000), static_cast<suseconds_t>(whole.count() % 1000000)};
    if (::setsockopt(fd.fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof(patience)) != 0) return Handover::no_answer;
    if (::connect(fd.fd, address.get(), address.size) != 0) {
        // Nobody holds the name, or no instance made the file (or left it, crashed).
        if (errno == ECONNREFUSED || errno == ENOENT) return Handover::no_instance;
        // Still no room in time, or another failure.
        return Handover::no_answer;
    }
    if (!peer_is_this_user(fd.fd)) return Handover::no_answer;
    if (::send(fd.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return Handover::no_answer;
    std::string got;
    while (got.size() < answer.size()) {
        if (!wait_until(fd.fd, POLLIN, deadline)) return Handover::no_answer;
        char buffer[16];
        ssize_t count = ::recv(fd.fd, buffer, sizeof(buffer), 0);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) return Handover::no_answer;
        got.append(buffer, static_cast<std::size_t>(count));
    }
    return got == answer ? Handover::shown : Handover::no_answer;
}

Result<std::unique_ptr<InstanceListener>> InstanceListener::listen(const std::filesystem::path& folder, EventLoop& loop,
                                                                   std::function<void()> on_show) {
    auto channel = std::make_shared<Channel>(loop.impl().io, std::move(on_show));
    if (auto opened = channel->open(address_of(folder)); !opened) return std::unexpected(opened.error());
    channel->accept();
    return std::unique_ptr<InstanceListener>(std::make_unique<SocketListener>(std::move(channel)));
}

}  // namespace casement::os

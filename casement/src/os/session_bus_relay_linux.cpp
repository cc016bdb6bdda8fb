#include "os/session_bus_relay.hpp"

#include "os/dbus_message.hpp"
#include "os/hidden_bus_name.hpp"
#include "os/notification_clicks.hpp"

#include <casement/os.hpp>
#include <casement/thread.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string_view>
#include <vector>

namespace casement::os {

namespace {

// D-Bus addresses escape bytes outside a few safe ones as %XX.
std::optional<std::string> unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out.push_back(value[i]);
            continue;
        }
        if (i + 2 >= value.size()) return std::nullopt;
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = hex(value[i + 1]), lo = hex(value[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

struct SocketAddress {
    sockaddr_un un{};
    socklen_t size = 0;
};

// The first entry of an address list that names a unix socket directly.
std::optional<SocketAddress> socket_of(std::string_view address) {
    while (!address.empty()) {
        const auto end = address.find(';');
        std::string_view entry = address.substr(0, end);
        address = end == std::string_view::npos ? std::string_view{} : address.substr(end + 1);
        if (!entry.starts_with("unix:")) continue;
        entry.remove_prefix(5);
        while (!entry.empty()) {
            const auto comma = entry.find(',');
            std::string_view pair = entry.substr(0, comma);
            entry = comma == std::string_view::npos ? std::string_view{} : entry.substr(comma + 1);
            const bool path = pair.starts_with("path="), abstract = pair.starts_with("abstract=");
            if (!path && !abstract) continue;
            auto value = unescape(pair.substr(pair.find('=') + 1));
            if (!value || value->empty() || value->size() + 2 > sizeof(sockaddr_un::sun_path)) break;
            SocketAddress a;
            a.un.sun_family = AF_UNIX;
            if (path) {
                std::memcpy(a.un.sun_path, value->c_str(), value->size() + 1);
                a.size = sizeof(a.un);
            } else {
                std::memcpy(a.un.sun_path + 1, value->data(), value->size());
                a.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + value->size());
            }
            return a;
        }
    }
    return std::nullopt;
}

void close_all(std::deque<int>& fds) {
    for (int fd : fds) ::close(fd);
    fds.clear();
}

struct Outgoing {
    std::vector<std::uint8_t> bytes;
    std::deque<int> fds;  // sent with the first byte, then closed
    std::size_t sent = 0;
};

// One direction's socket: what came in and is not yet whole, and what waits to go out.
struct Side {
    int fd = -1;
    std::vector<std::uint8_t> in;
    std::deque<int> in_fds;
    std::deque<Outgoing> out;
    std::size_t out_bytes = 0;
    bool messages = false;  // past the authentication lines

    void queue(std::vector<std::uint8_t> bytes, std::deque<int> fds = {}) {
        out_bytes += bytes.size();
        out.push_back({std::move(bytes), std::move(fds), 0});
    }
    void release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        close_all(in_fds);
        for (auto& o : out) close_all(o.fds);
        out.clear();
    }
};

// Reading stops while the other side has this much left to write.
constexpr std::size_t backlog_limit = std::size_t{32} << 20;

struct Link {
    Side client, bus;
    dbus::HiddenBusName filter;
    dbus::NotificationClicks clicks;
    const std::function<void()>* on_click;
    bool nul_passed = false;
    std::size_t client_commands = 0;  // each gets one line back from the bus
    std::size_t bus_lines = 0;
    bool broken = false;

    Link(std::string hidden, const std::function<void()>* clicked) : filter(std::move(hidden)), on_click(clicked) {}
    ~Link() {
        client.release();
        bus.release();
    }

    // Authentication is lines of text; only the client's BEGIN ends it, and
    // the bus answers every other line with one of its own.
    void client_lines() {
        if (!nul_passed && !client.in.empty()) {
            bus.queue({client.in.front()});
            client.in.erase(client.in.begin());
            nul_passed = true;
        }
        while (nul_passed && !client.messages) {
            auto eol = std::search(client.in.begin(), client.in.end(), crlf.begin(), crlf.end());
            if (eol == client.in.end()) {
                if (client.in.size() > 16384) broken = true;
                return;
            }
            std::vector<std::uint8_t> line(client.in.begin(), eol + 2);
            client.in.erase(client.in.begin(), eol + 2);
            if (std::string_view(reinterpret_cast<const char*>(line.data()), line.size()) == "BEGIN\r\n")
                client.messages = true;
            else
                ++client_commands;
            bus.queue(std::move(line));
        }
    }
    void bus_lines_in() {
        while (!bus.messages) {
            if (client.messages && bus_lines == client_commands) {
                bus.messages = true;
                return;
            }
            if (bus_lines == client_commands) return;
            auto eol = std::search(bus.in.begin(), bus.in.end(), crlf.begin(), crlf.end());
            if (eol == bus.in.end()) {
                if (bus.in.size() > 16384) broken = true;
                return;
            }
            std::vector<std::uint8_t> line(bus.in.begin(), eol + 2);
            bus.in.erase(bus.in.begin(), eol + 2);
            ++bus_lines;
            client.queue(std::move(line));
        }
    }

    // Whole messages from `from`, judged, go to `to`; answers go back to `from`.
    template <typename Judge>
    void messages(Side& from, Side& to, Judge judge) {
        std::size_t used = 0;
        while (!broken) {
            std::span<const std::uint8_t> rest(from.in.data() + used, from.in.size() - used);
            auto length = dbus::message_length(rest);
            if (!length) break;
            if (*length == 0) {
                broken = true;
                break;
            }
            if (rest.size() < *length) break;
            auto message = rest.first(*length);
            used += *length;
            const auto header = dbus::read_header(message);
            const std::size_t fd_count = header ? header->unix_fds : 0;
            if (from.in_fds.size() < fd_count) {
                broken = true;
                break;
            }
            std::deque<int> fds(from.in_fds.begin(), from.in_fds.begin() + static_cast<std::ptrdiff_t>(fd_count));
            from.in_fds.erase(from.in_fds.begin(), from.in_fds.begin() + static_cast<std::ptrdiff_t>(fd_count));
            dbus::Verdict verdict = judge(message);
            if (verdict.answer) from.queue(std::move(*verdict.answer));
            if (!verdict.forward) {
                close_all(fds);
                continue;
            }
            to.queue(verdict.replaced ? std::move(*verdict.replaced)
                                      : std::vector<std::uint8_t>(message.begin(), message.end()),
                     std::move(fds));
        }
        from.in.erase(from.in.begin(), from.in.begin() + static_cast<std::ptrdiff_t>(used));
    }

    void process() {
        if (!client.messages) client_lines();
        if (client.messages) messages(client, bus, [&](auto m) {
            clicks.to_bus(m);
            return filter.to_bus(m);
        });
        if (!bus.messages) bus_lines_in();
        if (bus.messages) messages(bus, client, [&](auto m) {
            if (clicks.to_client(m) && *on_click) (*on_click)();
            return filter.to_client(m);
        });
    }

    static constexpr std::string_view crlf = "\r\n";
};

// Reads what is there, descriptors included; false once the peer is gone.
bool read_into(Side& side) {
    std::uint8_t buffer[65536];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 253)];
    iovec iov{buffer, sizeof(buffer)};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    const ssize_t got = ::recvmsg(side.fd, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            side.in_fds.push_back(fd);
        }
    }
    if (got == 0 || (msg.msg_flags & MSG_CTRUNC)) return false;
    side.in.insert(side.in.end(), buffer, buffer + got);
    return true;
}

// Writes what the socket takes; false on an error.
bool write_out(Side& side) {
    while (!side.out.empty()) {
        auto& o = side.out.front();
        iovec iov{o.bytes.data() + o.sent, o.bytes.size() - o.sent};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 253)];
        if (o.sent == 0 && !o.fds.empty()) {
            if (o.fds.size() > 253) return false;
            msg.msg_control = control;
            msg.msg_controllen = CMSG_SPACE(sizeof(int) * o.fds.size());
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * o.fds.size());
            for (std::size_t i = 0; i < o.fds.size(); ++i)
                std::memcpy(CMSG_DATA(c) + i * sizeof(int), &o.fds[i], sizeof(int));
        }
        const ssize_t sent = ::sendmsg(side.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) return errno == EAGAIN || errno == EINTR;
        close_all(o.fds);
        o.sent += static_cast<std::size_t>(sent);
        side.out_bytes -= static_cast<std::size_t>(sent);
        if (o.sent == o.bytes.size()) side.out.pop_front();
    }
    return true;
}

bool connected_by_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

int connect_to(const SocketAddress& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.un), address.size) != 0 ||
        ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

[[noreturn]] void relay(int listener, SocketAddress bus, std::string hidden, std::function<void()> on_click) {
    std::list<Link> links;
    std::vector<pollfd> polled;
    for (;;) {
        polled.assign(1, pollfd{listener, POLLIN, 0});
        for (auto& link : links) {
            const short client_in = link.bus.out_bytes < backlog_limit ? POLLIN : 0;
            const short bus_in = link.client.out_bytes < backlog_limit ? POLLIN : 0;
            polled.push_back({link.client.fd, static_cast<short>(client_in | (link.client.out.empty() ? 0 : POLLOUT)), 0});
            polled.push_back({link.bus.fd, static_cast<short>(bus_in | (link.bus.out.empty() ? 0 : POLLOUT)), 0});
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) continue;
        std::size_t i = 1;
        for (auto link = links.begin(); link != links.end(); i += 2) {
            const auto& c = polled[i];
            const auto& b = polled[i + 1];
            bool alive = true;
            if (c.revents & (POLLIN | POLLHUP | POLLERR)) alive = read_into(link->client) && alive;
            if (b.revents & (POLLIN | POLLHUP | POLLERR)) alive = read_into(link->bus) && alive;
            link->process();
            alive = alive && !link->broken && write_out(link->client) && write_out(link->bus);
            if (alive)
                ++link;
            else
                link = links.erase(link);
        }
        if (polled[0].revents & POLLIN) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) continue;
            // The bus takes whoever reaches it through here for this user.
            if (!connected_by_this_user(fd)) {
                ::close(fd);
                continue;
            }
            const int upstream = connect_to(bus);
            if (upstream < 0) {
                ::close(fd);
                continue;
            }
            auto& link = links.emplace_back(hidden, &on_click);
            link.client.fd = fd;
            link.bus.fd = upstream;
        }
    }
}

}  // namespace

std::optional<std::string> session_bus_socket_address() {
    if (auto address = environment_variable("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty())
        return socket_of(*address) ? address : std::nullopt;
    auto runtime = environment_variable("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty()) return std::nullopt;
    const std::string path = *runtime + "/bus";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
    return "unix:path=" + path;
}

Result<std::string> start_session_bus_relay(const std::string& bus_address, std::string hidden_name,
                                            std::function<void()> on_notification_click) {
    auto bus = socket_of(bus_address);
    if (!bus) return fail("the session bus address names no unix socket: " + bus_address);

    std::uint8_t random[8];
    secure_random(random);
    std::string name = "casement-bus-";
    for (auto byte : random) {
        constexpr char digits[] = "0123456789abcdef";
        name.push_back(digits[byte >> 4]);
        name.push_back(digits[byte & 15]);
    }
    SocketAddress own;
    own.un.sun_family = AF_UNIX;
    std::memcpy(own.un.sun_path + 1, name.data(), name.size());
    own.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return fail("socket: " + describe_os_error(errno));
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&own.un), own.size) != 0 || ::listen(listener, 64) != 0) {
        const int error = errno;
        ::close(listener);
        return fail("cannot listen for the session bus relay: " + describe_os_error(error));
    }
    auto thread = NamedThread::spawn("session-bus", 256 * 1024,
                                     [listener, bus = *bus, hidden = std::move(hidden_name),
                                      clicked = std::move(on_notification_click)] {
                                         relay(listener, bus, hidden, clicked);
                                     });
    if (!thread) {
        ::close(listener);
        return fail(thread.error().message);
    }
    // It relays until the process ends, so exit must not wait to join it:
    // kept where nothing destroys it, and reachable for leak checkers.
    static auto* relays = new std::vector<NamedThread>();
    relays->push_back(std::move(*thread));
    return "unix:abstract=" + name;
}

}  // namespace casement::os

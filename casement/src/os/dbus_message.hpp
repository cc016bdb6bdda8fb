#pragma once
// Just enough of the D-Bus wire format to route messages by their header and
// first argument, and to answer a call without asking the bus: framing, the
// header fields, a leading string or string array, and replies built anew.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace casement::os::dbus {

enum class MessageType : std::uint8_t { invalid = 0, method_call = 1, method_return = 2, error = 3, signal = 4 };
inline constexpr std::uint8_t no_reply_expected = 0x1;

// The whole message's length once its fixed header and field array length are
// in; nothing while fewer than 16 bytes are, and 0 for a header no peer
// following the protocol would send (the connection is then beyond repair).
std::optional<std::size_t> message_length(std::span<const std::uint8_t> bytes);

struct Header {
    bool big_endian = false;
    MessageType type = MessageType::invalid;
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;
    std::string path, interface, member, error_name, destination, sender, signature;
    std::optional<std::uint32_t> reply_serial;
    std::uint32_t unix_fds = 0;
    std::size_t body_offset = 0;  // where the body starts in the message
};

// Reads the header of one whole message (as message_length framed it).
std::optional<Header> read_header(std::span<const std::uint8_t> message);

// The body's first argument when the signature starts with a string.
std::optional<std::string> first_string(std::span<const std::uint8_t> message, const Header& header);
// The first argument when it is a uint32, and with it the second when that is a string.
std::optional<std::uint32_t> first_u32(std::span<const std::uint8_t> message, const Header& header);
std::optional<std::pair<std::uint32_t, std::string>> u32_and_string(std::span<const std::uint8_t> message,
                                                                     const Header& header);

// A method return whose body is an array of strings, with `name` left out;
// nothing when the body is not such an array.
std::optional<std::vector<std::uint8_t>> without_string(std::span<const std::uint8_t> message, const Header& header,
                                                         std::string_view name);

// Replies as the bus sends them (from org.freedesktop.DBus); the destination
// is left out when empty.
std::vector<std::uint8_t> boolean_reply(std::uint32_t serial, std::uint32_t reply_serial, std::string_view destination,
                                        bool value);
std::vector<std::uint8_t> error_reply(std::uint32_t serial, std::uint32_t reply_serial, std::string_view destination,
                                      std::string_view error_name, std::string_view text);

// A method call, for tests and tools that speak to a bus themselves.
std::vector<std::uint8_t> method_call(std::uint32_t serial, std::string_view destination, std::string_view path,
                                      std::string_view interface, std::string_view member,
                                      const std::vector<std::string>& string_arguments);
// A signal with string arguments (NameOwnerChanged and the like).
std::vector<std::uint8_t> signal(std::uint32_t serial, std::string_view sender, std::string_view path,
                                 std::string_view interface, std::string_view member,
                                 const std::vector<std::string>& string_arguments);
// A method return with an array of strings as its body (ListNames).
std::vector<std::uint8_t> string_array_reply(std::uint32_t serial, std::uint32_t reply_serial,
                                             std::string_view destination, const std::vector<std::string>& strings);

}  // namespace casement::os::dbus

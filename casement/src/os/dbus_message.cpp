/*
 * Reads and writes D-Bus messages in memory, with no input or output of its own. message_length
 * tells from the first 16 bytes how many belong to a message, read_header parses the whole of it,
 * and the body readers then take the byte order and body offset from that Header. Reader remembers
 * its first failure, after which its reads give zero or empty values, so callers can test ok()
 * once at the end. Messages are made by build, which writes through a Writer and fills in the two
 * lengths once they are known.
 */
#include "os/dbus_message.hpp"

namespace casement::os::dbus {

namespace {

// D-Bus's own limits: 128 MiB a message, 64 MiB an array.
constexpr std::size_t max_message = std::size_t{128} << 20;
constexpr std::size_t max_array = std::size_t{64} << 20;

// For example align(13, 8) is (13 + 7) / 8 * 8 = 16, and 16 stays 16.
constexpr std::size_t align(std::size_t at, std::size_t to) { return (at + to - 1) / to * to; }

// Reads values at offsets counted from the message's start, where the
// format's alignment is counted from.
class Reader {
public:
    // bytes is viewed, not copied, and must begin at the message's first byte, or the padding
    // comes out wrong.
    Reader(std::span<const std::uint8_t> bytes, bool big_endian, std::size_t at)
        : bytes_(bytes), big_(big_endian), at_(at) {}

    bool ok() const { return ok_; }
    std::size_t at() const { return at_; }

    bool pad(std::size_t to) {
        at_ = align(at_, to);
        return check(0);
    }
    std::uint8_t byte() {
        if (!check(1)) return 0;
        return bytes_[at_++];
    }
    std::uint32_t u32() {
        if (!pad(4) || !check(4)) return 0;
        // In big-endian order the bytes 0, 0, 1, 2 read as 258; little-endian has the same number
        // as 2, 1, 0, 0.
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint32_t b = bytes_[at_ + static_cast<std::size_t>(i)];
            v |= big_ ? b << (8 * (3 - i)) : b << (8 * i);
        }
        at_ += 4;
        return v;
    }
    std::string text(std::size_t length) {
        // length leaves out the terminating zero, which must be there too. The check comes first
        // so that this byte is inside bytes_ when it is looked at.
        if (!check(length + 1) || bytes_[at_ + length] != 0) {
            ok_ = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(bytes_.data() + at_), length);
        at_ += length + 1;
        return s;
    }
    std::string string() {
        auto length = u32();
        if (!ok_) return {};
        return text(length);
    }
    std::string signature() {
        // A signature's length is one unaligned byte, where a string's is an aligned u32.
        auto length = byte();
        if (!ok_) return {};
        return text(length);
    }
    bool skip(std::size_t n) {
        if (!check(n)) return false;
        at_ += n;
        return true;
    }

    // Skips one complete type at the front of `sig`, which loses it.
    bool skip_value(std::string_view& sig, int depth = 0) {
        // Variants in the data can nest as deep as the sender likes, so the limit bounds the
        // recursion. The assignment returns false and also leaves the reader failed.
        if (sig.empty() || depth > 64) return ok_ = false;
        const char code = sig.front();
        sig.remove_prefix(1);
        switch (code) {
            case 'y': return skip(1);
            case 'n': case 'q': return pad(2) && skip(2);
            case 'b': case 'i': case 'u': case 'h': return pad(4) && skip(4);
            case 'x': case 't': case 'd': return pad(8) && skip(8);
            case 's': case 'o': string(); return ok_;
            case 'g': signature(); return ok_;
            case 'v': {
                // A variant brings its own signature, which must be one complete type: "ii" leaves
                // an i in view and fails. inner has to stay alive because view looks into it.
                auto inner = signature();
                std::string_view view = inner;
                return ok_ && skip_value(view, depth + 1) && view.empty();
            }
            case 'a': {
                const auto length = u32();
                if (!ok_ || length > max_array || sig.empty()) return ok_ = false;
                const char element = sig.front();
                // The gap before the first element depends on the element's type, is there even
                // for an empty array, and is not counted in length. For "ax" with its length of 8
                // at offset 0, reading the length reaches 4, the padding goes to 8 and the array
                // ends at 16.
                if (!pad(element == '(' || element == '{' || element == 'x' || element == 't' || element == 'd' ? 8
                         : element == 'n' || element == 'q'                                                   ? 2
                         : element == 'y' || element == 'g' || element == 'v'                                 ? 1
                                                                                                              : 4))
                    return false;
                const std::size_t end = at_ + length;
                std::string_view element_sig = sig;
                if (!skip_one_signature(sig)) return ok_ = false;
                // Keeps the part that skip_one_signature took off: from "(iu)s" with "s" left
                // over, "(iu)".
                element_sig = element_sig.substr(0, element_sig.size() - sig.size());
                if (!check(length)) return false;
                while (at_ < end) {
                    // skip_value uses up the signature it is given, so each element starts from a
                    // new copy.
                    std::string_view each = element_sig;
                    const std::size_t before = at_;
                    if (!skip_value(each, depth + 1)) return false;
                    // An element of no bytes would never reach the end.
                    if (at_ == before) return ok_ = false;
                }
                return at_ == end || (ok_ = false);
            }
            case '(': case '{': {
                const char close = code == '(' ? ')' : '}';
                if (!pad(8)) return false;
                // The format has no empty structs or dictionary entries.
                if (sig.empty() || sig.front() == close) return ok_ = false;
                // The members are taken from sig itself, which then stands at the closing bracket;
                // running out first means the bracket is missing.
                while (!sig.empty() && sig.front() != close)
                    if (!skip_value(sig, depth + 1)) return false;
                if (sig.empty()) return ok_ = false;
                sig.remove_prefix(1);
                return true;
            }
            default: return ok_ = false;
        }
    }

private:
    // Moves past one complete type in a signature without reading values.
    static bool skip_one_signature(std::string_view& sig) {
        int depth = 0;
        do {
            if (sig.empty()) return false;
            const char c = sig.front();
            sig.remove_prefix(1);
            if (c == '(' || c == '{') ++depth;
            else if (c == ')' || c == '}') --depth;
            else if (c == 'a') continue;
        } while (depth > 0);
        return depth == 0;
    }
    bool check(std::size_t n) {
        // at_ is compared first because pad can put it past the end, where the subtraction would
        // wrap around. Once ok_ is false it stays so.
        if (!ok_ || at_ > bytes_.size() || bytes_.size() - at_ < n) ok_ = false;
        return ok_;
    }

    std::span<const std::uint8_t> bytes_;
    bool big_;
    std::size_t at_;
    bool ok_ = true;
};

// Does no range check of its own: the callers have made sure of the 16 bytes of the fixed header.
std::uint32_t load32(std::span<const std::uint8_t> bytes, std::size_t at, bool big) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint32_t b = bytes[at + i];
        v |= big ? b << (8 * (3 - i)) : b << (8 * i);
    }
    return v;
}

// Writes little-endian messages, aligned from the message's start.
class Writer {
public:
    // Offsets count from the start of out, so one Writer must hold the whole message.
    void pad(std::size_t to) { out.resize(align(out.size(), to), 0); }
    void byte(std::uint8_t b) { out.push_back(b); }
    void u32(std::uint32_t v) {
        pad(4);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // Overwrites four bytes already written, for lengths known only afterwards.
    void put32_at(std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void string(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    void signature(std::string_view s) {
        byte(static_cast<std::uint8_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    // A header field is a struct of a code and a variant, hence the 8-byte boundary and the
    // one-letter signature. Types s and o share one encoding, while g has the one-byte length.
    void field(std::uint8_t code, char type, std::string_view value) {
        pad(8);
        byte(code);
        signature(std::string_view(&type, 1));
        if (type == 'g')
            signature(value);
        else
            string(value);
    }
    void field(std::uint8_t code, std::uint32_t value) {
        pad(8);
        byte(code);
        signature("u");
        u32(value);
    }
    std::vector<std::uint8_t> out;
};

constexpr std::string_view bus_name = "org.freedesktop.DBus";

// The views borrow their text, which must live until build returns. An empty one means the field
// is left out. without_string fills the members by position, so their order matters.
struct Fields {
    std::string_view path, interface, member, error_name, destination, sender, signature;
    std::optional<std::uint32_t> reply_serial;
};

// The header of a reply from the bus itself.
Fields from_bus(std::uint32_t reply_serial, std::string_view destination, std::string_view signature) {
    Fields f;
    f.destination = destination;
    f.sender = bus_name;
    f.signature = signature;
    f.reply_serial = reply_serial;
    return f;
}

Fields addressed(std::string_view path, std::string_view interface, std::string_view member,
                 std::string_view signature) {
    Fields f;
    f.path = path;
    f.interface = interface;
    f.member = member;
    f.signature = signature;
    return f;
}

// A message: the fixed header, the fields, then the body the callback writes.
template <typename Body>
std::vector<std::uint8_t> build(MessageType type, std::uint8_t flags, std::uint32_t serial, const Fields& fields,
                                Body&& body) {
    Writer w;
    // The fixed part is 16 bytes: byte order, type, flags and protocol version, then the body
    // length at 4, the serial at 8 and the field array length at 12.
    w.byte('l');
    w.byte(static_cast<std::uint8_t>(type));
    w.byte(flags);
    w.byte(1);
    w.u32(0);  // body length, below
    w.u32(serial);
    w.u32(0);  // field array length, below
    const std::size_t fields_start = w.out.size();
    if (!fields.path.empty()) w.field(1, 'o', fields.path);
    if (!fields.interface.empty()) w.field(2, 's', fields.interface);
    if (!fields.member.empty()) w.field(3, 's', fields.member);
    if (!fields.error_name.empty()) w.field(4, 's', fields.error_name);
    if (fields.reply_serial) w.field(5, *fields.reply_serial);
    if (!fields.destination.empty()) w.field(6, 's', fields.destination);
    if (!fields.sender.empty()) w.field(7, 's', fields.sender);
    if (!fields.signature.empty()) w.field(8, 'g', fields.signature);
    // Taken before the padding, which the format does not count here: fields ending at offset 61
    // give 45, and the body starts at 64.
    w.put32_at(12, static_cast<std::uint32_t>(w.out.size() - fields_start));
    w.pad(8);
    const std::size_t body_start = w.out.size();
    body(w);
    w.put32_at(4, static_cast<std::uint32_t>(w.out.size() - body_start));
    return std::move(w.out);
}

void strings_body(Writer& w, const std::vector<std::string>& strings) {
    for (const auto& s : strings) w.string(s);
}

void string_array_body(Writer& w, const std::vector<std::string>& strings) {
    w.u32(0);
    // Counted back from the end since u32 may have padded first. The length covers the gaps
    // between strings: "ab" and "c" take 7 bytes, 1 of padding and 6, so 14.
    const std::size_t length_at = w.out.size() - 4;
    const std::size_t start = w.out.size();
    for (const auto& s : strings) w.string(s);
    w.put32_at(length_at, static_cast<std::uint32_t>(w.out.size() - start));
}

}  // namespace

// Looks only at the first 16 bytes, so the input may hold less or more than the message. No value
// means more bytes must arrive, 0 means this cannot be a message, and anything else is the full
// size: 45 bytes of fields and 4 of body give align(61, 8) + 4 = 68.
std::optional<std::size_t> message_length(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 16) return std::nullopt;
    if ((bytes[0] != 'l' && bytes[0] != 'B') || bytes[3] != 1) return 0;
    const bool big = bytes[0] == 'B';
    const std::size_t body = load32(bytes, 4, big);
    const std::size_t fields = load32(bytes, 12, big);
    if (fields > max_array || body > max_message) return 0;
    const std::size_t total = align(16 + fields, 8) + body;
    if (total > max_message) return 0;
    return total;
}

std::optional<Header> read_header(std::span<const std::uint8_t> message) {
    auto length = message_length(message);
    // Takes exactly one whole message, so the caller must have cut it to the size message_length
    // gave.
    if (!length || *length == 0 || *length != message.size()) return std::nullopt;
    Header h;
    h.big_endian = message[0] == 'B';
    h.type = static_cast<MessageType>(message[1]);
    h.flags = message[2];
    h.serial = load32(message, 8, h.big_endian);
    const std::size_t fields_end = 16 + load32(message, 12, h.big_endian);
    Reader r(message, h.big_endian, 16);
    while (r.ok() && r.at() < fields_end) {
        if (!r.pad(8)) break;
        const auto code = r.byte();
        const auto sig = r.signature();
        if (!r.ok()) break;
        auto expect = [&](const char* type) { return sig == type; };
        switch (code) {
            case 1: if (expect("o")) h.path = r.string(); break;
            case 2: if (expect("s")) h.interface = r.string(); break;
            case 3: if (expect("s")) h.member = r.string(); break;
            case 4: if (expect("s")) h.error_name = r.string(); break;
            case 5: if (expect("u")) h.reply_serial = r.u32(); break;
            case 6: if (expect("s")) h.destination = r.string(); break;
            case 7: if (expect("s")) h.sender = r.string(); break;
            case 8: if (expect("g")) h.signature = r.signature(); break;
            case 9: if (expect("u")) h.unix_fds = r.u32(); break;
            default: break;
        }
        // A known field of the wrong type, or an unknown one: skipped whole.
        bool known = (code == 1 && sig == "o") || ((code == 2 || code == 3 || code == 4 || code == 6 || code == 7) &&
                                                     sig == "s") ||
                     ((code == 5 || code == 9) && sig == "u") || (code == 8 && sig == "g");
        // The condition must name the same pairs as the switch: a case added there alone would
        // have its value read and then skipped again.
        if (!known) {
            std::string_view view = sig;
            if (!r.skip_value(view) || !view.empty()) return std::nullopt;
        }
    }
    // The fields must end exactly where their length says; a value running past that point makes
    // the message invalid.
    if (!r.ok() || r.at() != fields_end) return std::nullopt;
    // message_length already counted this gap, so the offset is within the message or, with no
    // body, at its end.
    h.body_offset = align(fields_end, 8);
    if (h.type == MessageType::invalid) return std::nullopt;
    return h;
}

std::optional<std::string> first_string(std::span<const std::uint8_t> message, const Header& header) {
    // More arguments may follow the string. header must come from this same message, as it gives
    // the byte order and where the body starts.
    if (header.signature.empty() || header.signature.front() != 's') return std::nullopt;
    Reader r(message, header.big_endian, header.body_offset);
    auto s = r.string();
    if (!r.ok()) return std::nullopt;
    return s;
}

std::optional<std::uint32_t> first_u32(std::span<const std::uint8_t> message, const Header& header) {
    if (header.signature.empty() || header.signature.front() != 'u') return std::nullopt;
    Reader r(message, header.big_endian, header.body_offset);
    const auto value = r.u32();
    if (!r.ok()) return std::nullopt;
    return value;
}

std::optional<std::pair<std::uint32_t, std::string>> u32_and_string(std::span<const std::uint8_t> message,
                                                                     const Header& header) {
    if (!header.signature.starts_with("us")) return std::nullopt;
    Reader r(message, header.big_endian, header.body_offset);
    const auto value = r.u32();
    auto text = r.string();
    // One test covers both reads, since a failure in the first sticks.
    if (!r.ok()) return std::nullopt;
    return std::pair{value, std::move(text)};
}

// Removes each occurrence of name and keeps the order of the others: "a", "b", "a" without "a"
// leaves "b". No value comes back unless the signature is a single string array and its strings
// end exactly at its length.
std::optional<std::vector<std::uint8_t>> without_string(std::span<const std::uint8_t> message, const Header& header,
                                                         std::string_view name) {
    if (header.signature != "as") return std::nullopt;
    Reader r(message, header.big_endian, header.body_offset);
    const auto length = r.u32();
    if (!r.ok()) return std::nullopt;
    const std::size_t end = r.at() + length;
    std::vector<std::string> kept;
    bool found = false;
    while (r.ok() && r.at() < end) {
        auto s = r.string();
        if (s == name)
            found = true;
        else
            kept.push_back(std::move(s));
    }
    if (!r.ok() || r.at() != end) return std::nullopt;
    // Nothing to take out: the bytes go back as they came, in their own byte order.
    if (!found) return std::vector<std::uint8_t>(message.begin(), message.end());
    // Rebuilt from the fields read, little-endian: every message names its own byte order.
    return build(header.type, header.flags, header.serial,
                 Fields{header.path, header.interface, header.member, header.error_name, header.destination,
                        header.sender, header.signature, header.reply_serial},
                 [&](Writer& w) { string_array_body(w, kept); });
}

std::vector<std::uint8_t> boolean_reply(std::uint32_t serial, std::uint32_t reply_serial, std::string_view destination,
                                        bool value) {
    // A D-Bus boolean is a u32 of 0 or 1, not a single byte.
    return build(MessageType::method_return, no_reply_expected, serial,
                 from_bus(reply_serial, destination, "b"),
                 [&](Writer& w) { w.u32(value ? 1 : 0); });
}

std::vector<std::uint8_t> error_reply(std::uint32_t serial, std::uint32_t reply_serial, std::string_view destination,
                                      std::string_view error_name, std::string_view text) {
    auto fields = from_bus(reply_serial, destination, "s");
    fields.error_name = error_name;
    return build(MessageType::error, no_reply_expected, serial, fields, [&](Writer& w) { w.string(text); });
}

std::vector<std::uint8_t> method_call(std::uint32_t serial, std::string_view destination, std::string_view path,
                                      std::string_view interface, std::string_view member,
                                      const std::vector<std::string>& string_arguments) {
    // One s for each argument, so two give "ss"; none give an empty signature, and build then
    // writes no signature field. sig must outlive the call to build, as Fields only views it.
    const std::string sig(string_arguments.size(), 's');
    auto fields = addressed(path, interface, member, sig);
    fields.destination = destination;
    // Flags of 0 leave a reply expected, unlike in signal.
    return build(MessageType::method_call, 0, serial, fields, [&](Writer& w) { strings_body(w, string_arguments); });
}

std::vector<std::uint8_t> signal(std::uint32_t serial, std::string_view sender, std::string_view path,
                                 std::string_view interface, std::string_view member,
                                 const std::vector<std::string>& string_arguments) {
    const std::string sig(string_arguments.size(), 's');
    auto fields = addressed(path, interface, member, sig);
    // No destination is set: a D-Bus signal without one is a broadcast.
    fields.sender = sender;
    return build(MessageType::signal, no_reply_expected, serial, fields,
                 [&](Writer& w) { strings_body(w, string_arguments); });
}

std::vector<std::uint8_t> string_array_reply(std::uint32_t serial, std::uint32_t reply_serial,
                                             std::string_view destination, const std::vector<std::string>& strings) {
    // With no strings the body is still the four zero bytes of the array's length.
    return build(MessageType::method_return, no_reply_expected, serial,
                 from_bus(reply_serial, destination, "as"),
                 [&](Writer& w) { string_array_body(w, strings); });
}

}  // namespace casement::os::dbus

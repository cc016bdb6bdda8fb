/*
 * Reads compiled Windows resources so that tests can look into them. read_res walks a .res file
 * entry by entry, and the bytes of a version entry can then go to read_version_info, which builds
 * a tree of nodes searched with child. The helpers share one convention: a position passed by
 * reference moves past what was read, and input that ends too early gives nullopt.
 */
#include "res_reader.hpp"

namespace quorvanta::testing {

// Bytes go through uint8_t because char may be signed, and 0xFF would otherwise spread ones over
// the high byte. Callers check that at + 2 is within the data.
std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::uint32_t le32(std::string_view b, std::size_t at) {
    return le16(b, at) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

namespace {

// Rounds up to a multiple of four: 5 becomes 8, 8 stays 8. Offsets count from the start of the
// buffer, so a version block must begin at offset 0.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// A type or name field: 0xFFFF + id, or a NUL-terminated UTF-16 string.
struct ResId {
    bool numeric = false;  // false: a name, which these tests do not need
    std::uint16_t id = 0;
};

std::optional<ResId> read_id(std::string_view b, std::size_t& at) {
    if (at + 2 > b.size()) return std::nullopt;
    if (le16(b, at) == 0xFFFF) {
        if (at + 4 > b.size()) return std::nullopt;
        const auto id = le16(b, at + 2);
        at += 4;
        return ResId{true, id};
    }
    // A name is skipped up to and including its terminator, so the next field is still found.
    while (true) {
        if (at + 2 > b.size()) return std::nullopt;
        const auto c = le16(b, at);
        at += 2;
        if (c == 0) return ResId{};
    }
}

std::optional<std::string> read_utf16_ascii(std::string_view b, std::size_t& at, std::size_t end) {
    std::string out;
    while (true) {
        if (at + 2 > end) return std::nullopt;
        const auto c = le16(b, at);
        at += 2;
        if (c == 0) return out;
        // A unit outside ASCII becomes one question mark, so a surrogate pair gives two.
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
}

// The length in the header covers the whole node, children included, so next is set from it and
// not from where parsing stopped.
std::optional<VersionNode> read_node(std::string_view b, std::size_t at, std::size_t& next) {
    if (at + 6 > b.size()) return std::nullopt;
    const std::size_t length = le16(b, at);
    const std::size_t value_length = le16(b, at + 2);
    const auto type = le16(b, at + 4);
    const std::size_t end = at + length;
    if (length < 6 || end > b.size()) return std::nullopt;
    VersionNode node;
    node.text = type == 1;
    std::size_t p = at + 6;
    auto key = read_utf16_ascii(b, p, end);
    if (!key) return std::nullopt;
    node.key = *key;
    p = align4(p);
    // Text values are counted in UTF-16 units, binary ones in bytes: "1.0" with its terminator has
    // length 4 and takes 8 bytes.
    const std::size_t value_bytes = node.text ? value_length * 2 : value_length;
    if (p + value_bytes > end) return std::nullopt;
    if (node.text) {
        std::size_t q = p;
        auto text = read_utf16_ascii(b, q, p + value_bytes);
        // A text value of length zero has no terminator to find and reads as empty.
        node.value = text.value_or("");
    } else {
        node.value = std::string(b.substr(p, value_bytes));
    }
    p = align4(p + value_bytes);
    // Children fill the rest of the node. Each is at least 6 bytes long, so the loop moves
    // forward.
    while (p < end) {
        std::size_t after = 0;
        auto child = read_node(b, p, after);
        if (!child) return std::nullopt;
        node.children.push_back(std::move(*child));
        p = align4(after);
    }
    next = end;
    return node;
}

}  // namespace

std::optional<std::vector<ResEntry>> read_res(std::string_view b) {
    std::vector<ResEntry> out;
    std::size_t at = 0;
    while (at < b.size()) {
        if (at + 8 > b.size()) return std::nullopt;
        const std::size_t data_size = le32(b, at);
        const std::size_t header_size = le32(b, at + 4);
        std::size_t p = at + 8;
        auto type = read_id(b, p);
        if (!type) return std::nullopt;
        auto name = read_id(b, p);
        if (!name) return std::nullopt;
        p = align4(p);
        if (p + 16 > b.size()) return std::nullopt;
        // The language follows a 4-byte data version and 2 bytes of memory flags, hence offset 6.
        const auto language = le16(b, p + 6);
        const std::size_t data_at = at + header_size;
        if (data_at + data_size > b.size()) return std::nullopt;
        // Drops the empty type-0 entry that opens a 32-bit .res file, and entries identified by
        // name.
        if (type->numeric && name->numeric && !(data_size == 0 && type->id == 0))
            out.push_back(ResEntry{type->id, name->id, language, std::string(b.substr(data_at, data_size))});
        at = align4(data_at + data_size);
    }
    return out;
}

// Looks at direct children only and returns the first match. The pointer is valid only while this
// node and its list stay unchanged.
const VersionNode* VersionNode::child(std::string_view k) const {
    for (const auto& c : children)
        if (c.key == k) return &c;
    return nullptr;
}

std::optional<VersionNode> read_version_info(std::string_view bytes) {
    std::size_t next = 0;
    return read_node(bytes, 0, next);
}

}  // namespace quorvanta::testing

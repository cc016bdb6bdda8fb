// A client's clicks on its desktop notifications, seen in its session-bus
// traffic: only the server that showed one may report its click.
#include "os/notification_clicks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace casement::os::dbus;

// A little-endian message with the header fields given and a body of a
// uint32 and, optionally, a string.
struct Field {
    // The D-Bus header field code. Those used below are 1 path, 2 interface, 3 member, 5 reply
    // serial, 6 destination, 7 sender and 8 signature.
    std::uint8_t code;
    char type;
    std::string value;  // for 'u': the number in decimal
};

// Writes the message front to back with zeros where the two lengths belong, then fills them in
// once the sizes are known: the body's at byte 4, the fields' at byte 12.
std::vector<std::uint8_t> message(MessageType type, std::uint32_t serial, const std::vector<Field>& fields,
                                  std::uint32_t number, const std::string* text = nullptr) {
    std::vector<std::uint8_t> m{'l', static_cast<std::uint8_t>(type), 0, 1, 0, 0, 0, 0};
    // D-Bus aligns a uint32 to 4 bytes from the start of the message; the low byte goes first, as
    // the leading 'l' announces.
    auto u32 = [&](std::uint32_t v) {
        while (m.size() % 4) m.push_back(0);
        for (int i = 0; i < 4; ++i) m.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // The length leaves out the closing zero byte, which is written all the same.
    auto str = [&](const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        m.insert(m.end(), s.begin(), s.end());
        m.push_back(0);
    };
    u32(serial);
    u32(0);  // the fields' length, below
    const auto fields_start = m.size();
    for (const auto& f : fields) {
        while (m.size() % 8) m.push_back(0);
        // Each value is a variant, so its one-letter signature comes first: length 1, the type, a
        // zero byte.
        m.insert(m.end(), {f.code, 1, static_cast<std::uint8_t>(f.type), 0});
        if (f.type == 'u')
            u32(static_cast<std::uint32_t>(std::stoul(f.value)));
        else if (f.type == 'g') {
            // A signature's length is a single byte and needs no alignment, unlike a string's.
            m.push_back(static_cast<std::uint8_t>(f.value.size()));
            m.insert(m.end(), f.value.begin(), f.value.end());
            m.push_back(0);
        } else
            str(f.value);
    }
    // Measured before the padding to 8 that follows, because the header's length field does not
    // count that padding.
    const auto fields_length = static_cast<std::uint32_t>(m.size() - fields_start);
    for (int i = 0; i < 4; ++i) m[12 + i] = static_cast<std::uint8_t>(fields_length >> (8 * i));
    while (m.size() % 8) m.push_back(0);
    const auto body_start = m.size();
    u32(number);
    if (text) str(*text);
    // For an action with the key "default" this is 4 for the id, 4 for the string's length, 7
    // letters and a zero byte: 16.
    const auto body_length = static_cast<std::uint32_t>(m.size() - body_start);
    for (int i = 0; i < 4; ++i) m[4 + i] = static_cast<std::uint8_t>(body_length >> (8 * i));
    return m;
}

const std::string iface = "org.freedesktop.Notifications";
const std::string path = "/org/freedesktop/Notifications";

std::vector<std::uint8_t> notify_call(std::uint32_t serial) {
    return message(MessageType::method_call, serial,
                   {{1, 'o', path}, {2, 's', iface}, {3, 's', "Notify"}, {6, 's', iface}, {8, 'g', "u"}}, 0);
}
// The reply serial ties this to the Notify call it answers, and the body carries the id the server
// gave.
std::vector<std::uint8_t> notify_reply(std::uint32_t reply_to, const std::string& server, std::uint32_t id) {
    return message(MessageType::method_return, 90, {{5, 'u', std::to_string(reply_to)}, {7, 's', server}, {8, 'g', "u"}},
                   id);
}
std::vector<std::uint8_t> action(const std::string& sender, std::uint32_t id, const std::string& key) {
    return message(MessageType::signal, 91,
                   {{1, 'o', path}, {2, 's', iface}, {3, 's', "ActionInvoked"}, {7, 's', sender}, {8, 'g', "us"}}, id,
                   &key);
}

TEST(NotificationClicks, OnlyTheDefaultActionFromTheServerThatShowedItIsAClick) {
    NotificationClicks clicks;
    clicks.to_bus(notify_call(7));
    // The reply is no click itself, but it links id 42 to the server :1.5, which the cases below
    // depend on.
    EXPECT_FALSE(clicks.to_client(notify_reply(7, ":1.5", 42)));
    const struct {
        const char* name;
        std::vector<std::uint8_t> message;
        bool click;
    } cases[] = {
        {"the server's click", action(":1.5", 42, "default"), true},
        {"another action", action(":1.5", 42, "settings"), false},
        {"another peer's signal", action(":1.9", 42, "default"), false},
        {"a notification of someone else's", action(":1.5", 43, "default"), false},
    };
    // The cases share one object, and each refused one differs from the real click in a single
    // thing: the key, the sender or the id.
    for (const auto& c : cases) EXPECT_EQ(clicks.to_client(c.message), c.click) << c.name;
}

TEST(NotificationClicks, AReplyToNoNotifyShowsNothing) {
    NotificationClicks clicks;
    // The same reply as in the test above, but with no Notify call of serial 7 seen before it, so
    // the action that follows must not count.
    EXPECT_FALSE(clicks.to_client(notify_reply(7, ":1.5", 42)));
    EXPECT_FALSE(clicks.to_client(action(":1.5", 42, "default")));
}

}  // namespace

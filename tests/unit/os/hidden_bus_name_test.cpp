// The session bus as the engine is shown it: one name taken out, read and
// judged message by message, the rest untouched.
#include "os/dbus_message.hpp"
#include "os/hidden_bus_name.hpp"

#include <gtest/gtest.h>

namespace {

using namespace casement::os::dbus;

// Builds D-Bus messages as bytes and checks first the functions that frame, read and edit them,
// then the filter that hides one name. The filter sees both directions: to_bus judges what the
// client sends, to_client what the bus sends back. Each verdict says whether the message goes on,
// and may carry an answer for the sender or a replacement for the message. The filter keeps state
// between calls: it learns the client's own name from the reply to Hello, and a list's reply is
// edited only after the call that asked for it went through to_bus.
constexpr const char* hidden = "com.canonical.AppMenu.Registrar";
constexpr const char* bus = "org.freedesktop.DBus";

// The bus's name serves as both destination and interface; the arguments all go in as strings.
std::vector<std::uint8_t> to_daemon(std::uint32_t serial, const char* member, std::vector<std::string> args = {}) {
    return method_call(serial, bus, "/org/freedesktop/DBus", bus, member, args);
}

// The bus's reply to Hello, which names the client.
std::vector<std::uint8_t> hello_reply() { return string_array_reply(1, 1, ":1.7", {}); }

TEST(DbusMessage, FramesOnlyWholeMessages) {
    const auto call = to_daemon(3, "NameHasOwner", {hidden});
    // The fixed part of a header is 16 bytes and holds both lengths the total is worked out from.
    // With 15 the answer is "not yet known"; with 16 the whole size is known though the rest has
    // not arrived.
    EXPECT_EQ(message_length(std::span(call).first(15)), std::nullopt);
    EXPECT_EQ(message_length(call), call.size());
    EXPECT_EQ(message_length(std::span(call).first(16)), call.size());
    auto broken = call;
    broken[3] = 2;  // a protocol version nobody speaks
    // Zero means the bytes can never become a message, as opposed to nullopt, which asks for more
    // of them.
    EXPECT_EQ(message_length(broken), 0u);
}

TEST(DbusMessage, ReadsTheHeaderAndTheFirstArgument) {
    const auto call = to_daemon(9, "GetNameOwner", {hidden});
    auto h = read_header(call);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->type, MessageType::method_call);
    EXPECT_EQ(h->serial, 9u);
    EXPECT_EQ(h->destination, bus);
    EXPECT_EQ(h->path, "/org/freedesktop/DBus");
    EXPECT_EQ(h->member, "GetNameOwner");
    EXPECT_EQ(h->signature, "s");
    EXPECT_EQ(first_string(call, *h), hidden);
}

TEST(DbusMessage, ReadsBigEndianMessages) {
    // Ping to org.freedesktop.DBus, serial 5, as a big-endian peer writes it.
    std::vector<std::uint8_t> m{'B', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0};
    // Appends one header field: padding to 8 bytes, the code, a one-letter signature with its
    // length and final zero, then the value with a four-byte length that leaves out the closing
    // zero.
    auto field = [&](std::uint8_t code, char type, const std::string& value) {
        while (m.size() % 8) m.push_back(0);
        m.insert(m.end(), {code, 1, static_cast<std::uint8_t>(type), 0});
        const auto n = value.size();
        m.insert(m.end(), {0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        m.insert(m.end(), value.begin(), value.end());
        m.push_back(0);
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(3, 's', "Ping");
    field(6, 's', bus);
    // Taken before the last padding, which the length of the field array does not count: here the
    // fields end at byte 93, so the length is 77 and the padded message has 96 bytes.
    const auto fields = m.size() - 16;
    // Only the lowest byte of the big-endian length is written, so the fields must stay under 256
    // bytes.
    m[15] = static_cast<std::uint8_t>(fields);
    while (m.size() % 8) m.push_back(0);
    ASSERT_EQ(message_length(m), m.size());
    auto h = read_header(m);
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->big_endian);
    EXPECT_EQ(h->serial, 5u);
    EXPECT_EQ(h->member, "Ping");
    EXPECT_EQ(h->destination, bus);
}

// A header field of a type no reader knows is skipped by its signature; one
// whose elements take no bytes must be refused, not walked for ever.
TEST(DbusMessage, RefusesAnUnknownFieldWhoseArrayElementsTakeNoBytes) {
    for (const std::string sig : {"a()", "a{}", "a(())"}) {
        SCOPED_TRACE(sig);
        std::vector<std::uint8_t> m{'l', 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        m.push_back(20);  // no field has this code
        m.push_back(static_cast<std::uint8_t>(sig.size()));
        m.insert(m.end(), sig.begin(), sig.end());
        m.push_back(0);
        while (m.size() % 4) m.push_back(0);
        // The length leaves out the padding up to the first element, which structs and dictionary
        // entries need to start on 8 bytes.
        m.insert(m.end(), {8, 0, 0, 0});  // eight bytes of array
        while (m.size() % 8) m.push_back(0);
        m.insert(m.end(), 8, 0);
        m[12] = static_cast<std::uint8_t>(m.size() - 16);
        // The framing must hold first, so that the refusal below comes from reading the field and
        // not from a wrong length: 24 bytes of fields, 40 in all, for each of the three
        // signatures.
        ASSERT_EQ(message_length(m), m.size());
        EXPECT_EQ(read_header(m), std::nullopt);
    }
}

TEST(DbusMessage, LeavesOneNameOutOfAList) {
    const auto list = string_array_reply(4, 2, ":1.7", {bus, hidden, ":1.3"});
    auto h = read_header(list);
    ASSERT_TRUE(h);
    auto kept = without_string(list, *h, hidden);
    ASSERT_TRUE(kept);
    // Comparing with a list built without the name also checks that the lengths were worked out
    // anew and that the serials and destination were kept.
    EXPECT_EQ(*kept, string_array_reply(4, 2, ":1.7", {bus, ":1.3"}));
}

TEST(HiddenBusName, CallsToTheNameAreAnsweredAsIfNobodyOwnedIt) {
    HiddenBusName filter(hidden);
    // The array in this reply is empty, so the client's name, expected below as the answer's
    // destination, can only come from the header.
    filter.to_client(hello_reply());
    auto verdict = filter.to_bus(method_call(5, hidden, "/com/canonical/AppMenu/Registrar", hidden, "RegisterWindow",
                                             {}));
    EXPECT_FALSE(verdict.forward);
    ASSERT_TRUE(verdict.answer);
    auto h = read_header(*verdict.answer);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->type, MessageType::error);
    EXPECT_EQ(h->error_name, "org.freedesktop.DBus.Error.ServiceUnknown");
    EXPECT_EQ(h->reply_serial, 5u);
    EXPECT_EQ(h->destination, ":1.7");
    EXPECT_EQ(h->sender, bus);
}

TEST(HiddenBusName, TheBusSaysNobodyOwnsTheName) {
    HiddenBusName filter(hidden);
    filter.to_client(hello_reply());
    auto has_owner = filter.to_bus(to_daemon(6, "NameHasOwner", {hidden}));
    EXPECT_FALSE(has_owner.forward);
    ASSERT_TRUE(has_owner.answer);
    // The filter picks the serial of its own answers, so it is read back from the answer; every
    // other byte is fixed by the test.
    EXPECT_EQ(*has_owner.answer, boolean_reply(read_header(*has_owner.answer)->serial, 6, ":1.7", false));

    // Having no owner is a plain "false" to NameHasOwner but an error to GetNameOwner, and
    // starting the service fails with yet another error.
    auto owner = filter.to_bus(to_daemon(7, "GetNameOwner", {hidden}));
    EXPECT_FALSE(owner.forward);
    ASSERT_TRUE(owner.answer);
    EXPECT_EQ(read_header(*owner.answer)->error_name, "org.freedesktop.DBus.Error.NameHasNoOwner");

    auto start = filter.to_bus(to_daemon(8, "StartServiceByName", {hidden}));
    EXPECT_FALSE(start.forward);
    ASSERT_TRUE(start.answer);
    EXPECT_EQ(read_header(*start.answer)->error_name, "org.freedesktop.DBus.Error.ServiceUnknown");
}

TEST(HiddenBusName, ListsOfNamesLeaveItOut) {
    HiddenBusName filter(hidden);
    for (const char* member : {"ListNames", "ListActivatableNames"}) {
        // The call must pass through first: its serial, 10, is what marks the reply below as a
        // list to edit. The second round uses the same serial again.
        EXPECT_TRUE(filter.to_bus(to_daemon(10, member)).forward);
        auto verdict = filter.to_client(string_array_reply(20, 10, ":1.7", {bus, hidden}));
        EXPECT_TRUE(verdict.forward);
        ASSERT_TRUE(verdict.replaced) << member;
        EXPECT_EQ(*verdict.replaced, string_array_reply(20, 10, ":1.7", {bus}));
    }
    // A reply to another call is left as it is, whatever it holds.
    auto other = filter.to_client(string_array_reply(21, 11, ":1.7", {hidden}));
    EXPECT_TRUE(other.forward);
    EXPECT_FALSE(other.replaced);
}

TEST(HiddenBusName, OwnerChangesOfTheNameNeverReachTheClient) {
    HiddenBusName filter(hidden);
    // The arguments are the name, its old owner and its new one; an empty old owner means the name
    // has just been taken.
    auto changed = [](const char* name) {
        return signal(30, bus, "/org/freedesktop/DBus", bus, "NameOwnerChanged", {name, "", ":1.9"});
    };
    EXPECT_FALSE(filter.to_client(changed(hidden)).forward);
    EXPECT_TRUE(filter.to_client(changed("org.kde.StatusNotifierWatcher")).forward);
}

TEST(HiddenBusName, EverythingElsePassesUntouched) {
    HiddenBusName filter(hidden);
    // The match rule holds the hidden name only inside its text, and still passes: the signals it
    // would bring are stopped on their way back.
    for (const auto& message :
         {to_daemon(1, "Hello"), to_daemon(2, "NameHasOwner", {"org.freedesktop.Notifications"}),
          to_daemon(3, "AddMatch", {"type='signal',arg0='com.canonical.AppMenu.Registrar'"}),
          method_call(4, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                      "org.freedesktop.portal.Settings", "Read", {"org.freedesktop.appearance", "color-scheme"})}) {
        auto verdict = filter.to_bus(message);
        EXPECT_TRUE(verdict.forward);
        EXPECT_FALSE(verdict.replaced);
        EXPECT_FALSE(verdict.answer);
    }
    // A call that wants no reply gets none.
    auto quiet = method_call(5, hidden, "/com/canonical/AppMenu/Registrar", hidden, "RegisterWindow", {});
    // Byte 2 of the header holds the flags. The call is still held back, but an answer would be a
    // reply the client said it does not expect.
    quiet[2] |= no_reply_expected;
    auto verdict = filter.to_bus(quiet);
    EXPECT_FALSE(verdict.forward);
    EXPECT_FALSE(verdict.answer);
}

}  // namespace

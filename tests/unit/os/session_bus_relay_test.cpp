// The relay the engine's session bus goes through, on a private bus of the
// test's own (dbus-run-session): a client connected through it has the whole
// bus, descriptors included, except the global menu registrar.
#include "os/hidden_bus_name.hpp"
#include "os/session_bus_relay.hpp"
#include "support/appmenu_registrar.hpp"

#include "support/bus_serving.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <optional>
#include <thread>

namespace {

using quorvanta::testing::StandInRegistrar;

constexpr const char* registrar_name = "com.canonical.AppMenu.Registrar";

// Returns null on failure, with the half-made connection released; otherwise the caller owns the
// result. Being a bus client and passing descriptors must both be set before the start, as they
// are part of the handshake.
sd_bus* connect(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_negotiate_fds(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// Another service on the bus, reached directly: tells the inode of a descriptor it is sent.
class InodeService {
public:
    explicit InodeService(const std::string& address) : bus_(connect(address)) {
        // The object goes up before the name is requested, so whoever finds the name finds the
        // object too.
        if (!bus_ || sd_bus_add_object_vtable(bus_, nullptr, "/org/example/Inode", "org.example.Inode", vtable, nullptr) < 0 ||
            sd_bus_request_name(bus_, "org.example.Inode", 0) < 0)
            return;
        // Reached only when both the object and the name are in place. On the early return nothing
        // serves the connection and ready() stays false.
        ready_ = true;
        serving_.emplace(bus_);
    }
    ~InodeService() {
        // Serving must end before the connection it uses is closed. Closing also gives up the
        // name, which the bus announces as an owner change.
        serving_.reset();
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    bool ready() const { return ready_; }

private:
    static int inode(sd_bus_message* m, void*, sd_bus_error*) {
        int fd = -1;
        // The descriptor still belongs to the message, so it is not closed here.
        if (int r = sd_bus_message_read(m, "h", &fd); r < 0) return r;
        struct stat info {};
        // sd-bus turns a negative errno from a handler into an error reply.
        if (::fstat(fd, &info) != 0) return -errno;
        // The value goes through variadic arguments, where "t" takes exactly 64 bits, hence the
        // cast.
        return sd_bus_reply_method_return(m, "t", static_cast<std::uint64_t>(info.st_ino));
    }
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inode", "h", "t", inode, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    sd_bus* bus_;
    bool ready_ = false;
    // Optional, so that serving can begin after the setup and end before the connection closes.
    std::optional<quorvanta::testing::BusServing> serving_;
};

class SessionBusRelay : public testing::Test {
protected:
    void SetUp() override {
        // Only a bus made for this run: a desktop's real registrar must never see test calls.
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // A skip leaves SetUp here, with client still null; TearDown allows for that.
        if (!std::getenv("OS_TEST_PRIVATE_BUS") || !address) GTEST_SKIP() << "needs a private session bus (dbus-run-session)";
        bus_address = address;
        auto started = StandInRegistrar::start(bus_address);
        ASSERT_TRUE(started) << started.error();
        registrar = std::move(*started);
        auto relay = casement::os::start_session_bus_relay(bus_address, registrar_name);
        ASSERT_TRUE(relay) << relay.error().message;
        client = connect(*relay);
        ASSERT_NE(client, nullptr) << "cannot connect through " << *relay;
    }
    void TearDown() override {
        if (client) sd_bus_flush_close_unref(client);
    }

    std::string bus_address;
    std::unique_ptr<StandInRegistrar> registrar;
    sd_bus* client = nullptr;
};

// Asks in each way a client could notice the name: whether it is owned, who owns it, the list of
// names, and a call straight to it.
TEST_F(SessionBusRelay, TheRegistrarIsNowhereToBeSeen) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    ASSERT_GE(sd_bus_call_method(client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "NameHasOwner", &error, &reply, "s", registrar_name),
              0);
    // sd-bus reads a boolean into an int. Starting from -1 keeps an unread value apart from a
    // false one.
    int owned = -1;
    ASSERT_GE(sd_bus_message_read(reply, "b", &owned), 0);
    EXPECT_EQ(owned, 0);
    reply = sd_bus_message_unref(reply);

    EXPECT_LT(sd_bus_call_method(client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetNameOwner", &error, nullptr, "s", registrar_name),
              0);
    EXPECT_TRUE(sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.NameHasNoOwner")) << error.name;
    // Freed so that the same error variable can take the next call's failure.
    sd_bus_error_free(&error);

    // Both the array and each string in it are the caller's to free.
    char** names = nullptr;
    ASSERT_GE(sd_bus_list_names(client, &names, nullptr), 0);
    // Finding the bus's own name shows that a real list came back, so the registrar's absence from
    // it means something.
    bool daemon = false, hidden = false;
    for (char** n = names; n && *n; ++n) {
        daemon = daemon || std::string(*n) == "org.freedesktop.DBus";
        hidden = hidden || std::string(*n) == registrar_name;
        free(*n);
    }
    free(names);
    EXPECT_TRUE(daemon);
    EXPECT_FALSE(hidden) << "ListNames names the registrar";

    EXPECT_LT(sd_bus_call_method(client, registrar_name, "/com/canonical/AppMenu/Registrar", registrar_name,
                                 "RegisterWindow", &error, nullptr, "uo", 42u, "/com/canonical/menu/2A"),
              0);
    // The error a bus gives for a name that nobody owns, so the call tells the client nothing
    // either.
    EXPECT_TRUE(sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.ServiceUnknown")) << error.name;
    sd_bus_error_free(&error);
    // The round trip comes first so that a registration still on its way is not missed.
    ASSERT_TRUE(registrar->round_trip());
    EXPECT_TRUE(registrar->registrations().empty());
}

TEST_F(SessionBusRelay, OtherServicesAnswerAndDescriptorsPass) {
    InodeService service(bus_address);
    ASSERT_TRUE(service.ready());
    // A descriptor's number may change on its way to another connection, but the inode stays the
    // same, so it identifies the pipe at both ends.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fds[0], &info), 0);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    ASSERT_GE(sd_bus_call_method(client, "org.example.Inode", "/org/example/Inode", "org.example.Inode", "Inode",
                                 &error, &reply, "h", fds[0]),
              0)
        << error.message;
    std::uint64_t inode = 0;
    ASSERT_GE(sd_bus_message_read(reply, "t", &inode), 0);
    EXPECT_EQ(inode, static_cast<std::uint64_t>(info.st_ino));
    sd_bus_message_unref(reply);
    ::close(fds[0]);
    ::close(fds[1]);
}

// The registrar leaving, then another name: the client hears of the second
// only, and would have heard of the first before it.
TEST_F(SessionBusRelay, OwnerChangesOfTheRegistrarAreNotHeard) {
    // Filled only by on_change, which runs inside sd_bus_process on this thread, so it needs no
    // lock.
    std::vector<std::string> changed;
    auto on_change = [](sd_bus_message* m, void* userdata, sd_bus_error*) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) >= 0) static_cast<std::vector<std::string>*>(userdata)->push_back(name);
        return 0;
    };
    // This returns once the bus has accepted the match, so the registrar's departure below can't
    // come too early to be heard.
    ASSERT_GE(sd_bus_match_signal(client, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameOwnerChanged", on_change, &changed),
              0);
    registrar.reset();
    {
        // The service takes its name and drops it again at the end of the block; either change is
        // enough for the loop below.
        InodeService later(bus_address);
        ASSERT_TRUE(later.ready());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto heard = [&](const std::string& name) { return std::find(changed.begin(), changed.end(), name) != changed.end(); };
    while (!heard("org.example.Inode") && std::chrono::steady_clock::now() < deadline) {
        // Handles whatever has already arrived before waiting again; each wait is at most 100'000
        // microseconds, so the deadline is looked at ten times a second.
        if (sd_bus_process(client, nullptr) > 0) continue;
        sd_bus_wait(client, 100'000);
    }
    ASSERT_TRUE(heard("org.example.Inode"));
    EXPECT_FALSE(heard(registrar_name));
}

}  // namespace

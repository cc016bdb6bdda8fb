// The session-bus connection served on the main loop, on a private bus of the
// test's own: calls to it are answered there, its own calls' replies and
// timeouts arrive there, and work posted from a callback runs after it.
#include "bus_loop_fixture.hpp"

#include <atomic>
#include <chrono>
#include <string>

namespace casement::os::testing {
namespace {

using quorvanta::testing::BusServing;
using quorvanta::testing::connect_to_bus;

// Checks that a bus connection served by a main loop does its work on the loop's thread. The tests
// hand setup and calls to that thread with on_loop, while blocking or silent peers on connections
// of their own play the other side. Callbacks note the thread they ran on, and each test compares
// that with loop_thread once an answer has come back. Slots belonging to the served connection are
// released before it goes, either in the before_the_bus_goes hook or by an on_loop task at the end
// of a test.
class LoopBusTest : public BusLoop {
protected:
    // Posts first and looks at posted_ran straight after, while still inside the callback: a true
    // value there would mean that post ran the work inline instead of queueing it.
    static int echo(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<LoopBusTest*>(userdata);
        self->handler_thread = std::this_thread::get_id();
        self->bus->post([self] { self->posted_ran = true; });
        self->posted_before_reply = self->posted_ran.load();
        const char* text = nullptr;
        if (int r = sd_bus_message_read(m, "s", &text); r < 0) return r;
        return sd_bus_reply_method_return(m, "s", text);
    }
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Echo", "s", "s", echo, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    // The slot holds the vtable registration on the connection, so it is dropped while the
    // connection still exists. In tests that registered nothing it is null, which
    // sd_bus_slot_unref accepts.
    void before_the_bus_goes() override { sd_bus_slot_unref(slot); }

    sd_bus_slot* slot = nullptr;
    std::thread::id handler_thread;
    // Atomic because the loop thread sets it and the test thread reads it.
    std::atomic<bool> posted_ran{false};
    // Starts as true so that the test's EXPECT_FALSE can pass only if the handler ran and stored
    // what it saw.
    bool posted_before_reply = true;
};

TEST_F(LoopBusTest, ACallToItIsAnsweredOnTheLoopThread) {
    // Registered from the loop thread, since that thread serves the connection. Passing this as
    // userdata is what lets the static echo reach the fixture.
    on_loop([&] { ASSERT_GE(sd_bus_add_object_vtable(bus->get(), &slot, "/test", "org.example.Test", vtable, this), 0); });
    auto client = connect_to_bus(bus_address);
    ASSERT_TRUE(client) << client.error();
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Blocks the test thread until the reply comes, so the answer has to be given by another
    // thread.
    ASSERT_GE(sd_bus_call_method(*client, unique_name.c_str(), "/test", "org.example.Test", "Echo", &error, &reply, "s",
                                 "hello"),
              0)
        << (error.message ? error.message : "");
    // The text points into the reply message, so it must be compared before the message is
    // released.
    const char* text = nullptr;
    ASSERT_GE(sd_bus_message_read(reply, "s", &text), 0);
    EXPECT_STREQ(text, "hello");
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(*client);

    // The handler stores its thread and flag before it replies, so both are settled once the call
    // above has returned.
    EXPECT_EQ(handler_thread, loop_thread.get_id());
    EXPECT_FALSE(posted_before_reply) << "posted work ran inside the callback";
    on_loop([] {});  // the posted task went into the loop before this one
    EXPECT_TRUE(posted_ran);
}

// A peer that answers Echo on its own thread.
struct EchoPeer {
    static int echo(sd_bus_message* m, void*, sd_bus_error*) {
        const char* text = nullptr;
        if (int r = sd_bus_message_read(m, "s", &text); r < 0) return r;
        return sd_bus_reply_method_return(m, "s", text);
    }
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Echo", "s", "s", echo, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
};

struct Outcome {
    std::promise<std::string> answer;  // the reply's text, or the error's name
    std::thread::id thread;
};

// Serves both outcomes: a timeout also arrives here, as an error message, and yields the error's
// name. The thread is stored before set_value, because the test reads it as soon as the future is
// ready.
int on_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* outcome = static_cast<Outcome*>(userdata);
    outcome->thread = std::this_thread::get_id();
    if (const sd_bus_error* error = sd_bus_message_get_error(m)) {
        outcome->answer.set_value(error->name);
        return 0;
    }
    const char* text = nullptr;
    sd_bus_message_read(m, "s", &text);
    // If the read fails, text stays null, and a std::string must not be built from a null pointer.
    outcome->answer.set_value(text ? text : "");
    return 0;
}

TEST_F(LoopBusTest, ItsOwnCallGoesOutOnFlushAndItsReplyArrivesOnTheLoop) {
    auto peer = connect_to_bus(bus_address);
    ASSERT_TRUE(peer) << peer.error();
    // With no slot asked for, the registration lasts as long as the peer's connection.
    ASSERT_GE(sd_bus_add_object_vtable(*peer, nullptr, "/peer", "org.example.Peer", EchoPeer::vtable, nullptr), 0);
    const char* peer_name = nullptr;
    sd_bus_get_unique_name(*peer, &peer_name);
    // Copied, because the pointer belongs to the connection.
    const std::string peer_address = peer_name;
    auto serving = std::make_unique<BusServing>(*peer);

    Outcome outcome;
    auto answer = outcome.answer.get_future();
    sd_bus_slot* call = nullptr;
    on_loop([&] {
        // Only queues the call. The reply comes later through on_reply, so outcome must outlive
        // the call.
        ASSERT_GE(sd_bus_call_method_async(bus->get(), &call, peer_address.c_str(), "/peer", "org.example.Peer", "Echo",
                                           on_reply, &outcome, "s", "ping"),
                  0);
        bus->flush();
    });
    // The wait is bounded so that a lost reply fails the test instead of hanging it.
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(answer.get(), "ping");
    EXPECT_EQ(outcome.thread, loop_thread.get_id());
    on_loop([&] { sd_bus_slot_unref(call); });
    // Serving ends before the connection it uses is closed.
    serving.reset();
    sd_bus_flush_close_unref(*peer);
}

TEST_F(LoopBusTest, ACallNoOneAnswersEndsAtItsTimeout) {
    // A connection that never reads what it is sent.
    auto silent = connect_to_bus(bus_address);
    ASSERT_TRUE(silent) << silent.error();
    const char* silent_name = nullptr;
    sd_bus_get_unique_name(*silent, &silent_name);
    const std::string silent_address = silent_name;

    constexpr auto timeout = std::chrono::milliseconds(300);
    Outcome outcome;
    auto answer = outcome.answer.get_future();
    sd_bus_slot* call = nullptr;
    // Taken before the call is made, so the time measured can't come out shorter than the timeout
    // itself.
    const auto sent = std::chrono::steady_clock::now();
    on_loop([&] {
        sd_bus_message* m = nullptr;
        ASSERT_GE(sd_bus_message_new_method_call(bus->get(), &m, silent_address.c_str(), "/", "org.example.Silent",
                                                 "Wait"),
                  0);
        // sd-bus takes the timeout in microseconds: 300 ms is passed as 300000.
        ASSERT_GE(sd_bus_call_async(bus->get(), &call, m, on_reply, &outcome,
                                    std::chrono::duration_cast<std::chrono::microseconds>(timeout).count()),
                  0);
        // The pending call no longer needs the test's own reference to the message.
        sd_bus_message_unref(m);
        bus->flush();
    });
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready) << "the loop never ended the call";
    EXPECT_GE(std::chrono::steady_clock::now() - sent, timeout);
    EXPECT_EQ(answer.get(), SD_BUS_ERROR_NO_REPLY);
    EXPECT_EQ(outcome.thread, loop_thread.get_id());
    on_loop([&] { sd_bus_slot_unref(call); });
    sd_bus_flush_close_unref(*silent);
}

}  // namespace
}  // namespace casement::os::testing

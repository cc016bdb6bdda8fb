#pragma once
// A private session bus (dbus-run-session) and a main loop of the test's own
// on a thread, with a LoopBus on it, for the OS layer's bus tests.
#include "os/loop_bus_linux.hpp"

#include "support/bus_serving.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace casement::os::testing {

using namespace std::chrono_literals;

class BusLoop : public ::testing::Test {
protected:
    void SetUp() override {
        // Only a bus made for this run: a desktop's real services must never see test calls.
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!std::getenv("OS_TEST_PRIVATE_BUS") || !address) GTEST_SKIP() << "needs a private session bus (dbus-run-session)";
        bus_address = address;
        auto connection = quorvanta::testing::connect_to_bus(bus_address);
        ASSERT_TRUE(connection) << connection.error();
        loop_thread = std::thread([this] { io.run(); });
        on_loop([&] {
            bus = LoopBus::adopt(io, *connection);
            const char* name = nullptr;
            sd_bus_get_unique_name(bus->get(), &name);
            unique_name = name ? name : "";
        });
        ASSERT_TRUE(bus);
    }

    void TearDown() override {
        if (!loop_thread.joinable()) return;
        on_loop([&] { before_the_bus_goes(); bus.reset(); });
        work.reset();
        loop_thread.join();
    }

    // Main-loop objects that use the bus go here, before it does.
    virtual void before_the_bus_goes() {}

    // Runs the task on the loop's thread and waits for it.
    template <class Task>
    void on_loop(Task&& task) {
        std::promise<void> done;
        asio::post(io, [&] {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    std::string bus_address;
    std::string unique_name;
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
    std::thread loop_thread;
    std::unique_ptr<LoopBus> bus;
};

}  // namespace casement::os::testing

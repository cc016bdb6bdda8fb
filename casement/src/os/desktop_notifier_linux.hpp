#pragma once
// Desktop notifications in the program's own name, over the session bus's
// org.freedesktop.Notifications, with actions the user can click. Runs on the
// main loop: the bus's socket is watched there, so an action is handled on
// the main thread.
#include "os/loop_bus_linux.hpp"

#include <asio/io_context.hpp>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>


namespace casement::os {

struct NotifierIdentity {
    std::string app_name;       // "Quorvanta"
    std::string icon;           // an icon name of the theme, "quorvanta"
    std::string desktop_entry;  // the entry's name without ".desktop"
};

class DesktopNotifier {
public:
    using Action = std::pair<std::string, std::string>;  // key, label
    using OnAction = std::function<void(const std::string& key)>;

    // Nothing without a session bus.
    static std::unique_ptr<DesktopNotifier> open(asio::io_context& io, NotifierIdentity identity);
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Main thread. on_action runs when the user clicks one of the actions, on the main thread.
    void notify(const std::string& summary, const std::string& body, const std::vector<Action>& actions,
                OnAction on_action);

    // The most notifications whose actions are still heard; older ones go first.
    static constexpr std::size_t max_listened = 32;

private:
    DesktopNotifier(std::unique_ptr<LoopBus> bus, NotifierIdentity identity);
    static int on_reply(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_action_invoked(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_closed(sd_bus_message* m, void* userdata, sd_bus_error*);

    struct Listened {
        std::string server;  // the unique name that answered Notify: only it may report actions
        OnAction on_action;
    };
    struct Pending;

    std::unique_ptr<LoopBus> bus_;
    NotifierIdentity identity_;
    std::map<std::uint32_t, Listened> listened_;
    std::deque<std::uint32_t> order_;
};

}  // namespace casement::os

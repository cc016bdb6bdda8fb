#pragma once
// The channel on which a second start of a program reaches the first one
// using the same folder: open to the same user only, named after that folder,
// and able to carry one request only, "show your window". One implementation
// per OS.
#include <casement/error.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace casement {
class EventLoop;
}

namespace casement::os {

enum class Handover {
    shown,        // a running instance took the request
    no_instance,  // nobody answers at the folder: this one is the first
    no_answer,    // someone holds the channel but did not answer in time
};

// Asks the instance listening in `folder` to show its window, waiting at most `timeout`.
Handover ask_running_instance_to_show(const std::filesystem::path& folder, std::chrono::milliseconds timeout);

// Listens for `folder` and runs on_show on the loop for every well-formed
// request from this user.
class InstanceListener {
public:
    static Result<std::unique_ptr<InstanceListener>> listen(const std::filesystem::path& folder, EventLoop& loop,
                                                            std::function<void()> on_show);
    virtual ~InstanceListener() = default;
};

}  // namespace casement::os

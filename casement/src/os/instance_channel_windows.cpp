// Windows: the named-pipe channel comes with the Win32 backend. Until then no
// start finds a running instance, and listening says it is not available.
#include "os/instance_channel.hpp"

namespace casement::os {

Handover ask_running_instance_to_show(const std::filesystem::path&, std::chrono::milliseconds) {
    return Handover::no_instance;
}

Result<std::unique_ptr<InstanceListener>> InstanceListener::listen(const std::filesystem::path&, EventLoop&,
                                                                   std::function<void()>) {
    return fail("a single instance is not available in this Windows build yet");
}

}  // namespace casement::os

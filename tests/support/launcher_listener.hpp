#pragma once
// A stand-in for a dock or panel that shows launcher badges: listens on the
// session bus at an address the test gives for the Unity launcher entry's
// Update signals, as Plasma, Dash to Dock and Unity do.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::testing {

class LauncherListener {
public:
    struct Update {
        std::string app_uri;
        std::int64_t count = 0;
        bool count_visible = false;
        bool urgent = false;
        double progress = 0;
        bool progress_visible = false;
    };

    static std::expected<std::unique_ptr<LauncherListener>, std::string> start(const std::string& bus_address);
    ~LauncherListener();
    LauncherListener(const LauncherListener&) = delete;
    LauncherListener& operator=(const LauncherListener&) = delete;

    std::vector<Update> updates() const;

    struct State;

private:
    explicit LauncherListener(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quorvanta::testing

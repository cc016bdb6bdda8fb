#pragma once
// A stand-in for the desktop's file manager: owns org.freedesktop.FileManager1
// on the session bus at an address the test gives and records every ShowItems.
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::testing {

class StandInFileManager {
public:
    static std::expected<std::unique_ptr<StandInFileManager>, std::string> start(const std::string& bus_address);
    ~StandInFileManager();
    StandInFileManager(const StandInFileManager&) = delete;
    StandInFileManager& operator=(const StandInFileManager&) = delete;

    // The URIs of each ShowItems call, in order.
    std::vector<std::vector<std::string>> shown() const;

    struct State;

private:
    explicit StandInFileManager(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quorvanta::testing

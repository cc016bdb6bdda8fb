#pragma once
// Runs a program to completion for a test: its exit status and both streams.
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace quorvanta::testing {

struct ProcessResult {
    int exit_code = -1;  // -1 when killed by a signal or timed out
    int signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
};

// env entries are added to (or replace those of) the current environment.
ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                          std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace quorvanta::testing

#pragma once
// Test helpers: a stand-in opener first (and alone) on PATH that records what
// it was asked to open, and a running opener service to call.
#include "bridge/service.hpp"
#include "context/shell_context.hpp"
#include "opener/opener_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

namespace opener_test {

namespace fs = std::filesystem;
using quorvanta::bridge::CallScopes;
using quorvanta::bridge::CommandReply;
using quorvanta::bridge::Json;

class TempDir {
public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "opener-test-XXXXXX").string();
        if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Replaces PATH with a private folder of recording stand-ins for the life of
// the object, so nothing real is ever opened.
class StandIns {
public:
    StandIns() : record_(dir_.path() / "record.txt"), old_cwd_(fs::current_path()) {
        fs::create_directory(bin());
        if (const char* old = std::getenv("PATH")) old_path_ = old;
        ::setenv("PATH", bin().c_str(), 1);
        ::setenv("OPENER_RECORD", record_.c_str(), 1);
    }
    ~StandIns() {
        std::error_code ec;
        fs::current_path(old_cwd_, ec);
        ::setenv("PATH", old_path_.c_str(), 1);
        ::unsetenv("OPENER_RECORD");
    }
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    // Installs a stand-in called `name` that exits with `status`.
    void install(const std::string& name, int status = 0) {
        fs::copy_file(fs::path(OPENER_FIXTURES_DIR) / "recording_opener.sh", bin() / name,
                      fs::copy_options::overwrite_existing);
        if (status != 0) std::ofstream(bin() / (name + ".status")) << status << "\n";
    }

    // Every recorded call: the stand-in's name, then its arguments.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(record_);
        std::vector<std::string> current;
        for (std::string line; std::getline(in, line);) {
            if (line.empty()) {
                out.push_back(std::move(current));
                current.clear();
            } else {
                current.push_back(line);
            }
        }
        return out;
    }

    const fs::path& root() const { return dir_.path(); }

private:
    fs::path bin() const { return dir_.path() / "bin"; }
    TempDir dir_;
    fs::path record_;
    std::string old_path_;
    fs::path old_cwd_;
};

// The service set up on a real worker pool, called as the bridge would.
class ServiceUnderTest {
public:
    explicit ServiceUnderTest(bool intercept_links = true)
        : workers_(2), service_(quorvanta::opener::make_opener_service(intercept_links)) {
        service_->setup(quorvanta::bridge::ServiceHost{context_, loop_, workers_});
    }
    ~ServiceUnderTest() { workers_.join(); }

    quorvanta::bridge::Service& service() { return *service_; }

    // Sends one call and waits for its reply (generously: the machine is slow).
    CommandReply call(const std::string& command, quorvanta::bridge::Json body, const CallScopes& scopes = {}) {
        auto promise = std::make_shared<std::promise<CommandReply>>();
        auto future = promise->get_future();
        quorvanta::bridge::CommandCall call;
        call.command = "plugin:opener|" + command;
        call.body = std::move(body);
        call.respond = quorvanta::bridge::Responder([promise](CommandReply reply) { promise->set_value(std::move(reply)); });
        bool handled = service_->handle(command, call, scopes);
        if (!handled) return quorvanta::bridge::reply_error("not handled");
        if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            return quorvanta::bridge::reply_error("no reply within 60 s");
        return future.get();
    }

private:
    std::shared_ptr<const quorvanta::context::ShellContext> context_ =
        std::make_shared<const quorvanta::context::ShellContext>();
    casement::EventLoop loop_;
    casement::WorkerPool workers_;
    std::unique_ptr<quorvanta::bridge::Service> service_;
};

// The program's own scope data.
inline CallScopes program_scopes() {
    CallScopes scopes;
    scopes.global.allow = {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    return scopes;
}

// "null" for success, the error text otherwise, so failures read well.
inline std::string outcome(const CommandReply& reply) {
    if (const auto* ok = std::get_if<quorvanta::bridge::ReplyOk>(&reply)) return ok->json;
    if (const auto* err = std::get_if<quorvanta::bridge::ReplyError>(&reply))
        return err->value.is_string() ? "error: " + err->value.get<std::string>() : "error: " + err->value.dump();
    return "bytes";
}

}  // namespace opener_test

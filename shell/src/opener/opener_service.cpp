/*
 * Answers a page's requests to open a URL, open a path or reveal items. Each command decodes its
 * arguments first, and the two open commands then check the call's scopes. run_async hands the
 * blocking work to a worker, which settles the call through its own copy of the responder.
 * Failures along the way reach the page as rejections carrying a text. setup must come before the
 * first command, since it supplies the worker pool.
 */
#include "opener/opener_service.hpp"

#include "bridge/args.hpp"
#include "opener/opener_scope.hpp"
#include "opener/reveal.hpp"

#include <casement/lexical_path.hpp>
#include <casement/os_open.hpp>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvanta::opener {

namespace args = bridge::args;

namespace scripts {
extern const std::string_view link_interception_js;
}

namespace {

// "inAppBrowser" names no program here: the default handler is the browser.
Outcome open_target(const std::string& target, const std::optional<std::string>& with) {
    // An absent program and "inAppBrowser" both end at the default handler. The scope check has
    // already seen the name as the page wrote it.
    auto opened = !with || *with == "inAppBrowser" ? casement::os::open_with_default(target)
                                                    : casement::os::open_with_program(*with, target);
    if (!opened) return std::unexpected(opened.error().message);
    return {};
}

class OpenerService final : public bridge::Service {
public:
    explicit OpenerService(bool intercept_links) : intercept_links_(intercept_links) {}

    std::string_view name() const override { return "opener"; }

    std::vector<casement::InitScript> init_scripts() const override {
        if (!intercept_links_) return {};
        return {casement::InitScript{std::string(scripts::link_interception_js), casement::ScriptFrames::all_frames}};
    }

    // Keeps only the pool's address, so the host's pool has to outlive the commands run here.
    void setup(const bridge::ServiceHost& host) override { workers_ = &host.workers; }

    // True means the command name was recognised, not that the command succeeded: the call may
    // have been rejected or may still be running. False leaves it unanswered.
    bool handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes& scopes) override {
        if (command == "open_url") {
            open_url(call, scopes);
        } else if (command == "open_path") {
            open_path(call, scopes);
        } else if (command == "reveal_item_in_dir") {
            reveal_item_in_dir(call);
        } else {
            return false;
        }
        return true;
    }

private:
    void open_url(bridge::CommandCall& call, const bridge::CallScopes& scopes) {
        auto url = args::required_string(call, "open_url", "url");
        if (!url) return call.respond.reject(url.error());
        // An optional inside an expected: the outer layer holds a decoding error, while an absent
        // argument is a success with no program. That is why *with, still an optional, is passed
        // on.
        auto with = args::optional_string(call, "open_url", "with");
        if (!with) return call.respond.reject(with.error());
        auto scope = decode_call_scopes(scopes);
        // A scope that cannot be decoded rejects the call, so a malformed deny entry is not
        // silently skipped.
        if (!scope) return call.respond.reject(scope.error());
        // The check and the refusal text must come before the next line, which moves both strings
        // into the job.
        if (!url_admitted(*scope, *url, *with)) return call.respond.reject(url_refusal(*url, *with));
        run_async(call.respond, [url = std::move(*url), with = std::move(*with)] { return open_target(url, with); });
    }

    void open_path(bridge::CommandCall& call, const bridge::CallScopes& scopes) {
        auto path = args::required_string(call, "open_path", "path");
        if (!path) return call.respond.reject(path.error());
        auto with = args::optional_string(call, "open_path", "with");
        if (!with) return call.respond.reject(with.error());
        auto scope = decode_call_scopes(scopes);
        if (!scope) return call.respond.reject(scope.error());
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        // The normalised text is both what the patterns see and what gets
        // opened, so "allowed/../elsewhere" cannot slip past a pattern.
        const std::string normalised =
            path->empty() ? std::string() : casement::lexically_absolute(*path, cwd.string());
        // An empty path is refused before the patterns are tried. The refusal quotes the path as
        // the page gave it, not its normalised form.
        if (normalised.empty() || !path_admitted(*scope, normalised, *with))
            return call.respond.reject(path_refusal(*path, *with));
        run_async(call.respond, [target = normalised, with = std::move(*with)] { return open_target(target, with); });
    }

    void reveal_item_in_dir(bridge::CommandCall& call) {
        auto paths = args::required_string_array(call, "reveal_item_in_dir", "paths", args::expected_path);
        if (!paths) return call.respond.reject(paths.error());
        run_async(call.respond, [paths = std::move(*paths)] { return reveal_items(paths); });
    }

    // Opening waits on child processes and the session bus, so it runs on the
    // worker pool and replies from there.
    void run_async(const bridge::Responder& respond, std::function<Outcome()> job) {
        if (!workers_) return respond.reject("the opener service was used before it was set up");
        // The task owns its copy of the responder and the job, because this function may have
        // returned before a worker starts it.
        workers_->spawn([respond, job = std::move(job)] {
            // Without the catch, an exception would leave the task with the page still waiting for
            // a reply.
            try {
                auto outcome = job();
                if (outcome) {
                    respond.resolve(nullptr);
                } else {
                    respond.reject(outcome.error());
                }
            } catch (const std::exception& e) {
                respond.reject(e.what());
            }
        });
    }

    bool intercept_links_;
    // Null until setup; run_async rejects calls made before then.
    casement::WorkerPool* workers_ = nullptr;
};

}  // namespace

std::unique_ptr<bridge::Service> make_opener_service(bool intercept_links) {
    return std::make_unique<OpenerService>(intercept_links);
}

}  // namespace quorvanta::opener

/*
 * Brings a program up on a virtual desktop one dependency at a time and keeps the handles a test
 * drives it with. start() goes from display to keyboard, process, engine, automation session and
 * window, and stops at the first failed step with its reason as text. The window and page methods
 * work on what start() stored, so they come after it. Waiting is done by polling: a lambda returns
 * nothing to be asked again and a value to finish. SessionBus runs a bus daemon in the same style
 * and shares no state with the program.
 */
#include "desktop_program.hpp"

#include "processes.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <sstream>

namespace quorvanta::testing {

namespace fs = std::filesystem;

std::string DesktopProgram::start(const fs::path& program_path, const fs::path& folder,
                                  std::map<std::string, std::string> environment, std::vector<std::string> unset) {
    if (auto started = desktop.start(folder); !started.empty()) return started;
    keyboard = Keyboard::open(desktop.display_name, desktop.xauthority);
    if (!keyboard) return "no XTest on " + desktop.display_name;

    const auto home = folder / "home";
    const auto runtime = folder / "runtime";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    fs::create_directories(folder / "program");
    auto display = desktop.display_environment();
    // insert() keeps keys that are already there, so the caller's values win over the display's
    // and over the folders below.
    environment.insert(display.begin(), display.end());
    environment.insert({{"HOME", home.string()},
                        {"XDG_DATA_HOME", (home / "data").string()},
                        {"XDG_RUNTIME_DIR", runtime.string()},
                        {"CASEMENT_WEBVIEW_AUTOMATION", "true"}});
    // A profile used before still names the earlier engine's port.
    const auto profile = home / "data" / "com.kemra.quorvanta";
    std::error_code ignored;
    fs::remove(profile / "DevToolsActivePort", ignored);
    // Erased last, so a name in `unset` goes even if the caller or the lines above set it.
    for (const auto& name : unset) environment.erase(name);
    this->environment = environment;
    // canonical() throws if the program does not exist, so that case does not come back as text.
    program = std::make_unique<Spawned>(std::vector<std::string>{fs::canonical(program_path).string()}, environment,
                                        folder / "program", unset);
    auto started = wait_for<pid_t>([&] { return engine_child(program->pid()); });
    if (!started) return "no engine: " + program->err();
    engine = *started;
    auto client = connect_automation(profile);
    if (!client) return client.error();
    cdp = std::move(*client);
    auto page = page_past_placeholder(*cdp);
    if (!page) return "the window never left its first document";
    target = page->value("targetId", "");
    auto attached = cdp->attach(target);
    if (!attached) return attached.error();
    session = *attached;
    auto windows = wait_for<std::vector<unsigned long>>([&]() -> std::optional<std::vector<unsigned long>> {
        auto found = mapped_windows();
        // Exactly one: with none or several mapped, the wait goes on.
        if (found.size() == 1) return found;
        return std::nullopt;
    });
    if (!windows) return "the program shows no window";
    window = windows->front();
    return {};
}

DesktopProgram::~DesktopProgram() {
    cdp.reset();
    // A negative pid signals the whole process group, which takes the engine's children too.
    // Without the check, the initial -1 would turn into kill(1, SIGKILL), aimed at process 1.
    if (engine > 0) ::kill(-engine, SIGKILL);
}

std::vector<pid_t> DesktopProgram::processes() const {
    auto pids = casement::testing::processes_in_group(engine);
    if (program) pids.push_back(program->pid());
    return pids;
}

std::vector<unsigned long> DesktopProgram::mapped_windows() const {
    std::vector<unsigned long> mapped;
    // WM_STATE 1 is a normal window; a withdrawn (0) or iconic (3) one is left out, as is one
    // without the property.
    for (auto each : desktop.display->client_windows(processes()))
        if (auto state = desktop.display->property(each, "WM_STATE"); state && !state->longs.empty() &&
                                                                      state->longs[0] == 1)
            mapped.push_back(each);
    return mapped;
}

bool DesktopProgram::bring_to_front(unsigned long which) const {
    if (which == 0) which = window;
    return wait_for<bool>([&]() -> std::optional<bool> {
               // Checked before asking, so a window already in front gets no request; otherwise
               // the request is repeated on each poll.
               if (desktop.display->active_window() == which) return true;
               desktop.display->activate(which);
               return std::nullopt;
           })
        .has_value();
}

bool DesktopProgram::show_page(const std::string& url, const std::string& ready) const {
    // Until the navigation commits, the old document answers: it is marked, so it never counts.
    (void)cdp->evaluate(session, "window.__replacedByTest = true");
    if (auto sent = cdp->call("Page.navigate", {{"url", url}}, session); !sent || sent->contains("errorText")) return false;
    // The parentheses keep a `ready` such as "a || b" in one piece, and !! turns an object or
    // other truthy result into the plain true compared below.
    const std::string loaded = "!window.__replacedByTest && document.readyState === 'complete' && !!(" + ready + ")";
    return wait_for<bool>([&]() -> std::optional<bool> {
               auto done = cdp->evaluate(session, loaded);
               if (done && *done == true) return true;
               return std::nullopt;
           })
        .has_value();
}

std::string SessionBus::start(const fs::path& folder) {
    fs::create_directories(folder);
    daemon = std::make_unique<Spawned>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"},
        std::map<std::string, std::string>{{"HOME", folder.string()}}, folder);
    auto printed = wait_for<std::string>([&]() -> std::optional<std::string> {
        std::istringstream lines(daemon->out());
        std::string line;
        // A last line without its newline sets the end-of-file flag, so good() rejects an address
        // still being written and the next poll reads the output afresh.
        if (std::getline(lines, line) && lines.good()) return line;
        return std::nullopt;
    });
    if (!printed) return "no session bus: " + daemon->err();
    address = *printed;
    return {};
}

}  // namespace quorvanta::testing

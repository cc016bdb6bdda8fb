#include "chromium/browser_pages.hpp"

#include <algorithm>
#include <array>

namespace casement::chromium {

namespace {

constexpr std::array browser_schemes{
    std::string_view("chrome://"), std::string_view("chrome-untrusted://"), std::string_view("chrome-search://"),
    std::string_view("view-source:"),
};
constexpr std::string_view developer_tools = "devtools://";
// The page's own print (Ctrl+P, window.print()) previews in the window as this page.
constexpr std::string_view print_preview = "chrome://print/";

bool has_browser_scheme(std::string_view url) {
    return std::ranges::any_of(browser_schemes, [&](std::string_view scheme) { return url.starts_with(scheme); });
}

}  // namespace

bool is_browser_page(const ReportedTarget& target, const BrowserPageRules& rules) {
    if (target.type != "page" || target.programs_own) return false;
    if (target.url.starts_with(developer_tools)) return !rules.developer_tools_allowed;
    if (rules.browser_pages_allowed) return false;
    if (target.url.starts_with(print_preview)) return false;
    if (has_browser_scheme(target.url)) return true;
    if (target.opened_by_a_page) return false;
    // A new window nobody opened that the program did not make: the engine's
    // own (a help page, a restored tab), whatever it shows, or one an
    // automation client asked for. A later change of a page kept at its start
    // leaves it.
    return target.just_created;
}

void BrowserPages::window_made(const std::string& target_id) {
    if (!target_id.empty()) own_.insert(target_id);
    if (windows_in_making_ > 0) --windows_in_making_;
    if (windows_in_making_ > 0) return;
    auto waiting = std::move(undecided_);
    undecided_.clear();
    for (const auto& target : waiting)
        if (closes(target, true)) close(target.target_id);
}

void BrowserPages::reported(const cdp::target::TargetInfo& target, bool created) {
    if (closing_.contains(target.target_id)) return;
    auto waiting = std::ranges::find(undecided_, target.target_id, &cdp::target::TargetInfo::target_id);
    if (waiting != undecided_.end()) {
        // Still waiting for the program's answers, unless it is plainly a browser page now.
        if (!closes(target, false)) {
            waiting->url = target.url;
            return;
        }
        undecided_.erase(waiting);
        close(target.target_id);
        return;
    }
    if (!closes(target, created)) return;
    // Only the program's answers can tell whether a new page it may be making is its own.
    if (created && windows_in_making_ > 0 && !closes(target, false)) {
        undecided_.push_back(target);
        return;
    }
    close(target.target_id);
}

void BrowserPages::gone(const std::string& target_id) {
    own_.erase(target_id);
    closing_.erase(target_id);
    std::erase_if(undecided_, [&](const auto& target) { return target.target_id == target_id; });
}

bool BrowserPages::closes(const cdp::target::TargetInfo& target, bool created) const {
    return is_browser_page({.type = target.type,
                            .url = target.url,
                            .opened_by_a_page = !target.opener_id.empty(),
                            .programs_own = own_.contains(target.target_id),
                            .just_created = created},
                           rules_);
}

void BrowserPages::close(const std::string& target_id) {
    closing_.insert(target_id);
    close_(target_id);
}

}  // namespace casement::chromium

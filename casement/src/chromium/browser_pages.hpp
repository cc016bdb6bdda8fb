#pragma once
// The engine's own browser pages, which none of the program's windows is: the
// new-tab page, history, downloads, settings, bookmarks, view-source, the
// developer tools (unless they are on), a help page in a tabbed window, an
// incognito window. Whatever opens one (a shortcut the page scripts did not
// see, a menu), it is closed as soon as the engine reports it: a new target
// waits for the program's resume, which goes out after the close.
#include "chromium/cdp/target.hpp"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace casement::chromium {

struct BrowserPageRules {
    bool developer_tools_allowed = false;
    bool browser_pages_allowed = false;  // then only the developer tools' rule holds
};

// A target as the engine reports it, and what the program knows of it.
struct ReportedTarget {
    std::string_view type;  // "page", "iframe", "browser_ui", "other" …
    std::string_view url;
    bool opened_by_a_page = false;  // it has an opener: a popup, left as the engine makes it
    bool programs_own = false;      // one of the program's windows
    bool just_created = false;      // reported created, not changed
};

bool is_browser_page(const ReportedTarget& target, const BrowserPageRules& rules);

// Which page targets are the program's, and the closing of the rest. The
// program's own are the engine's first window, which the first web view
// claims, and those it asks for with Target.createTarget; the engine reports
// such a target created before it answers the call, so while a call is out a
// new page that is not plainly a browser page waits for the answers.
class BrowserPages {
public:
    using Close = std::function<void(const std::string& target_id)>;
    BrowserPages(BrowserPageRules rules, Close close) : rules_(rules), close_(std::move(close)) {}

    // The program asks the engine for a window, and the engine's answer (empty when it failed).
    void making_window() { ++windows_in_making_; }
    void window_made(const std::string& target_id);
    // The engine's first window, taken by the first web view.
    void claimed(const std::string& target_id) { own_.insert(target_id); }
    void reported(const cdp::target::TargetInfo& target, bool created);
    void gone(const std::string& target_id);

private:
    bool closes(const cdp::target::TargetInfo& target, bool created) const;
    void close(const std::string& target_id);

    BrowserPageRules rules_;
    Close close_;
    int windows_in_making_ = 0;
    std::set<std::string> own_;
    std::set<std::string> closing_;
    std::vector<cdp::target::TargetInfo> undecided_;  // new pages reported while windows were being made
};

}  // namespace casement::chromium

#pragma once
// The window shell's "menu" page service: a page's menus and items as
// resources of its document, their tree and properties, popups, the
// window's and the application's menu, and what a choice does: a page
// item's handler hears {id} in the document that made it (a check item
// toggled first); a predefined item does its action itself.
#include "bridge/service.hpp"
#include "services/menu_node.hpp"
#include "services/menu_options.hpp"
#include "services/menu_places.hpp"
#include "services/page_resources.hpp"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace quorvanta::services {

class EventBus;

class MenuService final : public bridge::Service {
public:
    static constexpr std::size_t max_nodes_per_document = 10'000;

    MenuService(std::shared_ptr<PageResources> resources, std::shared_ptr<MenuPlaces> places,
                std::shared_ptr<EventBus> events);
    std::string_view name() const override { return "menu"; }
    void setup(const bridge::ServiceHost& host) override;
    bool handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes& scopes) override;

    // The text a predefined item shows unless the page gives one.
    std::string default_text(PredefinedAction action) const;

private:
    using Handler = void (MenuService::*)(std::string_view command, bridge::CommandCall& call);
    static const std::map<std::string, Handler, std::less<>>& handlers();

    void create(std::string_view command, bridge::CommandCall& call);
    void create_default(std::string_view command, bridge::CommandCall& call);
    void add_items(std::string_view command, bridge::CommandCall& call);
    void remove(std::string_view command, bridge::CommandCall& call);
    void remove_at(std::string_view command, bridge::CommandCall& call);
    void items(std::string_view command, bridge::CommandCall& call);
    void get(std::string_view command, bridge::CommandCall& call);
    void property(std::string_view command, bridge::CommandCall& call);
    void popup(std::string_view command, bridge::CommandCall& call);
    void set_as_menu(std::string_view command, bridge::CommandCall& call);
    void macos_only(std::string_view command, bridge::CommandCall& call);

    // Puts what a reading made in the calling document's table; on a
    // failure none of it stays there.
    std::expected<void, std::string> keep(const bridge::CommandCall& call, const std::vector<std::shared_ptr<MenuNode>>& made);
    void let_go(const bridge::CommandCall& call, const std::vector<std::shared_ptr<MenuNode>>& made);
    // [rid, id, kind] of a node of the calling document; one closed since
    // gets its table place back under a new id.
    std::expected<bridge::Json, std::string> handle_of(const bridge::CommandCall& call, MenuNode& node);
    std::expected<std::shared_ptr<MenuNode>, std::string> node_argument(const bridge::CommandCall& call,
                                                                        std::string_view command, std::string_view key);
    MenuReading reading_for(const bridge::CommandCall& call, std::string_view command);
    std::shared_ptr<std::size_t> tally_of(const bridge::CommandCall& call);
    std::shared_ptr<casement::WebView> window_argument(bridge::CommandCall& call, std::string_view command);

    void choose(casement::WebView* window, MenuNode& node);
    void perform(casement::WebView* window, PredefinedAction action);

    std::shared_ptr<PageResources> resources_;
    std::shared_ptr<MenuPlaces> places_;
    std::shared_ptr<EventBus> events_;
    casement::App* app_ = nullptr;
    std::string product_name_ = "quorvanta";
    std::string product_version_;
    std::uint64_t ids_made_ = 0;
    struct Tally {
        const casement::WebView* view;
        std::string document;
        std::weak_ptr<std::size_t> count;
    };
    std::vector<Tally> tallies_;
    // The windows a popup is open over: one at a time each.
    std::set<const casement::WebView*> popups_open_;
    // What outlives the service (the application's callbacks) checks it is still there.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quorvanta::services

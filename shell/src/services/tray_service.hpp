#pragma once
// The window shell's "tray" page service: icons in the desktop's
// notification area, each a page resource of the document that made it
// (gone with it: off the desktop), its clicks and the pointer's coming and
// going delivered to that document's handler.
#include "bridge/service.hpp"
#include "services/page_resources.hpp"

#include <casement/tray.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::services {

class MenuNode;
class MenuPlaces;
class TrayIconResource;

class TrayService final : public bridge::Service {
public:
    static constexpr std::size_t max_icons_per_document = 16;
    static constexpr std::size_t max_id_bytes = 128;
    static constexpr std::size_t max_tooltip_bytes = 1024;
    static constexpr std::size_t max_title_bytes = 256;
    static constexpr std::size_t max_path_bytes = 4096;
    // Each icon is a bus connection of its own: a page making and removing
    // icons in a loop makes at most this many a second.
    static constexpr std::size_t max_made_per_second = 16;
    // A page changing its icon in a loop reaches the desktop at most this often, with its latest state.
    static constexpr std::chrono::milliseconds update_interval{50};

    TrayService(std::shared_ptr<PageResources> resources, std::shared_ptr<MenuPlaces> menus)
        : resources_(std::move(resources)), menus_(std::move(menus)) {}
    std::string_view name() const override { return "tray"; }
    void setup(const bridge::ServiceHost& host) override {
        app_ = host.app;
        loop_ = &host.loop;
    }
    bool handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes& scopes) override;

private:
    void create(bridge::CommandCall& call);
    void set(std::string_view command, bridge::CommandCall& call);
    std::expected<casement::SharedPixels, std::string> icon_argument(const bridge::CommandCall& call,
                                                                     const bridge::Json* value,
                                                                     std::string_view command, std::string_view key);
    // A menu (or submenu) of the page; null: none.
    std::expected<std::shared_ptr<MenuNode>, std::string> menu_argument(const bridge::CommandCall& call,
                                                                        const bridge::Json* value,
                                                                        std::string_view command, std::string_view key);
    // The live icons; those of gone documents drop out as they are met.
    std::vector<std::shared_ptr<TrayIconResource>> live();
    std::shared_ptr<TrayIconResource> of_caller(const bridge::CommandCall& call, const std::string& id);

    std::shared_ptr<PageResources> resources_;
    std::shared_ptr<MenuPlaces> menus_;
    casement::App* app_ = nullptr;
    casement::EventLoop* loop_ = nullptr;
    std::vector<std::weak_ptr<TrayIconResource>> icons_;
    std::uint64_t generated_ = 0;  // numbers the ids given to icons made without one
    std::deque<std::chrono::steady_clock::time_point> made_;  // the last second's creations
};

}  // namespace quorvanta::services

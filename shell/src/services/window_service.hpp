#pragma once
// The window shell's "window" and "webview" page services: the live window a
// page is in, the others, the monitors and the pointer, as the desktop
// reports them when asked. Physical pixels, whole numbers.
#include "bridge/service.hpp"

#include <casement/live_window.hpp>

namespace quorvanta::services {

// The JSON forms pages get.
bridge::Json position_json(casement::Point point);
bridge::Json size_json(casement::Extent size);
bridge::Json monitor_json(const casement::Monitor& monitor);

class WindowService final : public bridge::Service {
public:
    std::string_view name() const override { return "window"; }
    void setup(const bridge::ServiceHost& host) override { app_ = host.app; }
    bool handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes& scopes) override;

private:
    casement::App* app_ = nullptr;
};

class WebviewService final : public bridge::Service {
public:
    std::string_view name() const override { return "webview"; }
    void setup(const bridge::ServiceHost& host) override { app_ = host.app; }
    bool handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes& scopes) override;

private:
    casement::App* app_ = nullptr;
};

}  // namespace quorvanta::services

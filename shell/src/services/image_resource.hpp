#pragma once
// An image a page made: decoded pixels, shared with the menus and icons that
// show them, counted against the page's bound by their size.
#include "services/page_resources.hpp"

#include <casement/pixels.hpp>

#include <string_view>
#include <utility>

namespace quorvanta::services {

class ImageResource final : public PageResource {
public:
    static constexpr std::string_view resource_kind = "image";

    explicit ImageResource(casement::SharedPixels pixels) : pixels_(std::move(pixels)) {}
    std::string_view kind() const override { return resource_kind; }
    std::size_t bytes() const override { return pixels_->rgba.size(); }
    const casement::SharedPixels& pixels() const { return pixels_; }

private:
    casement::SharedPixels pixels_;
};

}  // namespace quorvanta::services

#pragma once
// The arithmetic of showing an image as a tray icon, shared by the backends:
// scaling into the space a desktop gives, and the copies a panel picks from.
#include <casement/pixels.hpp>

#include <cstdint>
#include <vector>

namespace casement::tray {

// The image scaled to fit width × height with its aspect kept (each output
// pixel the alpha-weighted mean of the pixels it covers), never enlarged
// past it; the same image when it already fits. Empty for an empty image.
Pixels fit_into(const Pixels& image, std::uint32_t width, std::uint32_t height);

// The image at the size that fills width × height with its aspect kept:
// fitted as above when larger, each pixel repeated when smaller (a tray
// slot twice an icon's size shows it twice as large, still sharp).
Pixels scaled_to_fill(const Pixels& image, std::uint32_t width, std::uint32_t height);

// A larger side of at most this goes to a panel as it is; panels scale what
// they are given, and a larger one would only fill the bus.
inline constexpr std::uint32_t largest_sent = 256;

// What a panel is offered for one image, largest first: the image itself up
// to largest_sent a side, and copies fitted into 32 and 22 pixels (the sizes
// panels show at scale 1) when it is larger; beyond largest_sent, copies
// at 128 and 64 pixels take its place.
std::vector<Pixels> panel_sizes(const Pixels& image);

// Straight RGBA as ARGB32 in network byte order (A, R, G, B bytes), as
// StatusNotifierItem carries pixmaps.
std::vector<std::uint8_t> argb32_network_order(const Pixels& image);

}  // namespace casement::tray

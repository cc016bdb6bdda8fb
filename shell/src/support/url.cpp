#include "support/url.hpp"

// Placeholder until the URL parser lands.
namespace quorvanta::support {

std::expected<Url, std::string> Url::parse(std::string_view) { return std::unexpected("not implemented"); }
std::string Url::serialize() const { return {}; }
std::string Url::origin() const { return "null"; }
std::optional<std::uint16_t> Url::default_port(std::string_view) { return std::nullopt; }
std::uint16_t Url::port_or_default() const { return port.value_or(0); }
std::string percent_decode_lossy(std::string_view text) { return std::string(text); }
std::string utf8_lossy(std::string_view bytes) { return std::string(bytes); }

}  // namespace quorvanta::support

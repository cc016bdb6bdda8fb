#pragma once
// Reading the fields of protocol objects without trusting their types: a
// field that is missing or of another type reads as absent, never throws.
#include "chromium/devtools_connection.hpp"

#include <optional>
#include <string>

namespace casement::chromium::cdp {

inline const Json* field(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

inline const Json* object_field(const Json& object, const char* key) {
    auto* value = field(object, key);
    return value && value->is_object() ? value : nullptr;
}

inline std::optional<std::string> string_field(const Json& object, const char* key) {
    auto* value = field(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Taken out of an object the caller owns, so that large texts are not copied.
inline std::optional<std::string> take_string(Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return std::move(found->get_ref<std::string&>());
}

inline std::optional<long> integer_field(const Json& object, const char* key) {
    auto* value = field(object, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    return value->get<long>();
}

inline std::optional<bool> bool_field(const Json& object, const char* key) {
    auto* value = field(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

}  // namespace casement::chromium::cdp

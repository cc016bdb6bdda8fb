#pragma once
// file:// URIs for absolute POSIX paths, as file managers expect them.
#include <string>
#include <string_view>

namespace casement::os {

// "/tmp/a b/ü" -> "file:///tmp/a%20b/%C3%BC". Every byte but the unreserved
// characters and "/" is percent-encoded, so any file name survives the trip.
std::string file_uri(std::string_view absolute_path);

}  // namespace casement::os

#include "chromium/pipe_framing.hpp"

namespace casement::chromium {

std::vector<std::string> MessageFramer::feed(std::string_view bytes) {
    std::vector<std::string> complete;
    while (!bytes.empty()) {
        auto end = bytes.find('\0');
        if (end == std::string_view::npos) {
            partial_.append(bytes);
            break;
        }
        partial_.append(bytes.substr(0, end));
        complete.push_back(std::move(partial_));
        partial_.clear();
        bytes.remove_prefix(end + 1);
    }
    return complete;
}

std::string MessageFramer::frame(std::string_view message) {
    std::string framed;
    framed.reserve(message.size() + 1);
    framed.append(message);
    framed.push_back('\0');
    return framed;
}

}  // namespace casement::chromium

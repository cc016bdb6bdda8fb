#pragma once
// The DevTools pipe carries JSON messages each ended by one NUL byte. Reads
// may split a message or join several; this class reassembles them.
#include <string>
#include <string_view>
#include <vector>

namespace casement::chromium {

class MessageFramer {
public:
    // Takes the next bytes read from the pipe; returns the messages they complete, in order.
    std::vector<std::string> feed(std::string_view bytes);
    // Bytes of a message not yet ended by its NUL.
    std::size_t pending_size() const { return partial_.size(); }

    static std::string frame(std::string_view message);

private:
    std::string partial_;
};

}  // namespace casement::chromium

#pragma once
// The DevTools pipe carries JSON messages each ended by one NUL byte. Reads
// may split a message or join several; this class reassembles them.
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace casement::chromium {

// What is kept of a message longer than the framer's limit: enough of both
// ends to name it (method, request or call id, session), not its body.
struct OversizedMessage {
    std::string head;
    std::string tail;
    std::size_t size = 0;
};

class MessageFramer {
public:
    static constexpr std::size_t head_kept = 64 * 1024;
    static constexpr std::size_t tail_kept = 4 * 1024;

    // Messages longer than limit bytes are never held whole: a page can make
    // the engine send arbitrarily large ones.
    explicit MessageFramer(std::size_t limit = std::numeric_limits<std::size_t>::max()) : limit_(limit) {}

    // Takes the next bytes read from the pipe; returns the messages they complete, in order.
    std::vector<std::string> feed(std::string_view bytes);
    // The oversized messages completed so far, oldest first; taking them empties the list.
    std::vector<OversizedMessage> take_oversized() { return std::exchange(oversized_, {}); }
    // Bytes of a message not yet ended by its NUL.
    std::size_t pending_size() const { return dropping_ ? dropped_.size : partial_.size(); }

    static std::string frame(std::string_view message);

private:
    void keep_ends(std::string_view piece);

    std::size_t limit_;
    std::string partial_;
    bool dropping_ = false;
    OversizedMessage dropped_;
    std::vector<OversizedMessage> oversized_;
};

}  // namespace casement::chromium

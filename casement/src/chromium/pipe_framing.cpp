/*
 * Cuts the pipe's byte stream into messages at each NUL, and adds that NUL to outgoing ones. An
 * unfinished message waits in partial_ between calls to feed. Once it would pass limit_, keep_ends
 * stores just its head, a rolling tail and its size, and its NUL sends those to oversized_ instead
 * of the returned list.
 */
#include "chromium/pipe_framing.hpp"

#include <utility>

namespace casement::chromium {

void MessageFramer::keep_ends(std::string_view piece) {
    if (dropped_.head.size() < head_kept) dropped_.head.append(piece.substr(0, head_kept - dropped_.head.size()));
    if (piece.size() >= tail_kept) {
        dropped_.tail.assign(piece.substr(piece.size() - tail_kept));
    } else {
        dropped_.tail.append(piece);
        // With 4000 bytes held and a piece of 200, the first 104 of the 4200 go and the last 4096
        // stay.
        if (dropped_.tail.size() > tail_kept) dropped_.tail.erase(0, dropped_.tail.size() - tail_kept);
    }
    dropped_.size += piece.size();
}

std::vector<std::string> MessageFramer::feed(std::string_view bytes) {
    std::vector<std::string> complete;
    while (!bytes.empty()) {
        const auto end = bytes.find('\0');
        const auto piece = bytes.substr(0, end);
        if (!dropping_ && partial_.size() + piece.size() > limit_) {
            // From here on only the ends of this message are kept.
            dropping_ = true;
            dropped_ = {};
            // The bytes already collected go in before the new piece, or head would miss the
            // message's start and size would fall short.
            keep_ends(partial_);
            std::string().swap(partial_);
        }
        if (dropping_) keep_ends(piece);
        else partial_.append(piece);
        // With no NUL left, the piece stays pending for the next call; end + 1 would wrap to 0
        // here and never advance.
        if (end == std::string_view::npos) break;
        if (dropping_) {
            oversized_.push_back(std::move(dropped_));
            dropped_ = {};
            dropping_ = false;
        } else {
            complete.push_back(std::move(partial_));
            partial_.clear();
        }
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

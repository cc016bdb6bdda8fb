#include "bridge/command_call.hpp"

#include "bridge/page_texts.hpp"

#include <atomic>

namespace quorvanta::bridge {

CommandReply reply_json(const Json& value) {
    try {
        return ReplyOk{value.dump()};
    } catch (const Json::exception& e) {
        return ReplyError{Json(e.what())};
    }
}

struct Responder::Slot {
    Sink sink;
    DropSink on_drop;
    std::atomic<bool> used{false};
    // A call that its handler took and let go of without a reply still ends:
    // the page's promise rejects, on either transport.
    ~Slot() {
        if (used.exchange(true) || !sink) return;
        try {
            sink(reply_error(std::string(texts::no_reply)));
        } catch (...) {
        }
    }
};

Responder::Responder(Sink sink, DropSink on_drop) : slot_(std::make_shared<Slot>()) {
    slot_->sink = std::move(sink);
    slot_->on_drop = std::move(on_drop);
}

void Responder::operator()(CommandReply reply) const {
    if (!slot_ || slot_->used.exchange(true)) return;
    auto sink = std::move(slot_->sink);
    slot_->sink = nullptr;
    slot_->on_drop = nullptr;
    if (sink) sink(std::move(reply));
}

void Responder::drop() const {
    if (!slot_ || slot_->used.exchange(true)) return;
    auto on_drop = std::move(slot_->on_drop);
    slot_->sink = nullptr;
    slot_->on_drop = nullptr;
    if (on_drop) on_drop();
}

bool Responder::replied() const { return !slot_ || slot_->used.load(); }

}  // namespace quorvanta::bridge

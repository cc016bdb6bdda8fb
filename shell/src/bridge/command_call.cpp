#include "bridge/command_call.hpp"

#include <atomic>

namespace quorvanta::bridge {

struct Responder::Slot {
    Sink sink;
    std::atomic<bool> used{false};
};

Responder::Responder(Sink sink) : slot_(std::make_shared<Slot>()) { slot_->sink = std::move(sink); }

void Responder::operator()(CommandReply reply) const {
    if (!slot_ || slot_->used.exchange(true)) return;
    auto sink = std::move(slot_->sink);
    slot_->sink = nullptr;
    if (sink) sink(std::move(reply));
}

bool Responder::replied() const { return !slot_ || slot_->used.load(); }

}  // namespace quorvanta::bridge

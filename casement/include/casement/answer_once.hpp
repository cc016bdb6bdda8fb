#pragma once
// An answer given exactly once. Copies share it: the first answer, from any
// thread, wins and the rest are ignored; when the last copy goes unanswered
// the stated default is given instead, so no caller waits for ever. Every
// reply path (private-scheme requests, the page bridge's calls on either
// transport) ends a call through this.
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace casement {

template <class Answer>
class AnswerOnce {
public:
    using Sink = std::function<void(Answer)>;
    using Fallback = std::function<Answer()>;

    AnswerOnce() = default;
    AnswerOnce(Sink sink, Fallback fallback) : state_(std::make_shared<State>(std::move(sink), std::move(fallback))) {}

    // Thread-safe. True for the answer that won.
    bool operator()(Answer answer) const {
        if (!state_ || state_->given.exchange(true)) return false;
        // Only the winner gets here, so the sink is no one else's.
        auto sink = std::exchange(state_->sink, nullptr);
        if (sink) sink(std::move(answer));
        return true;
    }
    // Thread-safe. True once answered, and for an empty one.
    bool answered() const { return !state_ || state_->given.load(); }

private:
    struct State {
        State(Sink s, Fallback f) : sink(std::move(s)), fallback(std::move(f)) {}
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State() {
            if (given.exchange(true) || !sink || !fallback) return;
            // A destructor must not throw; a sink that does loses only its default.
            try {
                sink(fallback());
            } catch (...) {
            }
        }
        std::atomic<bool> given{false};
        Sink sink;
        Fallback fallback;
    };
    std::shared_ptr<State> state_;
};

}  // namespace casement

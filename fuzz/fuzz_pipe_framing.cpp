// The DevTools pipe framer: the input is the byte stream the engine writes.
// Fed whole, byte by byte and in chunks whose sizes come from the stream
// itself, it must give the same messages, each a complete frame.
#include "chromium/pipe_framing.hpp"
#include "harness/fuzz_support.hpp"

using casement::chromium::MessageFramer;
using namespace quorvanta;

namespace {

struct Outcome {
    std::vector<std::string> messages;
    std::string pending;  // what the framer still holds, rebuilt from its size
    std::size_t pending_size = 0;
};

template <class NextChunk>
Outcome run(std::string_view stream, NextChunk next_chunk) {
    MessageFramer framer;
    Outcome out;
    std::size_t at = 0;
    while (at < stream.size()) {
        const std::size_t n = std::min(next_chunk(at), stream.size() - at);
        for (auto& m : framer.feed(stream.substr(at, n))) {
            fuzz::check(m.find('\0') == std::string::npos, "a message holds no NUL");
            out.messages.push_back(std::move(m));
        }
        at += n;
    }
    // An empty read is allowed and completes nothing.
    fuzz::check(framer.feed({}).empty(), "an empty read completes nothing");
    out.pending_size = framer.pending_size();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream = fuzz::as_text(data, size);

    const Outcome whole = run(stream, [&](std::size_t) { return stream.size(); });
    const Outcome bytewise = run(stream, [](std::size_t) { return std::size_t{1}; });
    // Chunk sizes 1..16 taken from the stream, so the fuzzer steers the splits.
    const Outcome chunked = run(stream, [&](std::size_t at) { return std::size_t(data[at] % 16) + 1; });

    // Framing every message again and appending the unfinished tail gives back the stream.
    std::string rebuilt;
    for (const auto& m : whole.messages) rebuilt += MessageFramer::frame(m);
    fuzz::check(rebuilt.size() + whole.pending_size == stream.size(), "nothing is lost or added");
    fuzz::check(stream.starts_with(rebuilt), "messages come out in order and intact");
    fuzz::check(stream.substr(rebuilt.size()).find('\0') == std::string_view::npos,
                "the held tail is an unfinished message");

    for (const Outcome* other : {&bytewise, &chunked}) {
        fuzz::check(other->messages == whole.messages, "the chunking does not change the messages");
        fuzz::check(other->pending_size == whole.pending_size, "the chunking does not change the held tail");
    }
    return 0;
}

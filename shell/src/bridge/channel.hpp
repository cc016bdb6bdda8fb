#pragma once
// Channels: streams of messages from the native side to a page. Small
// messages are evaluated inline; larger ones are parked here and fetched by
// the page over the primary transport.
#include "bridge/command_call.hpp"
#include "bridge/service.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace quorvanta::bridge {

// JSON text or bytes.
using ChannelData = std::variant<std::string, Bytes>;

// At or above these sizes a message is parked and fetched instead of being
// written into a script: evaluating big scripts costs far more than one fetch.
inline constexpr std::size_t inline_json_limit = 8192;
inline constexpr std::size_t inline_bytes_limit = 1024;

// Parked messages waiting for the page's fetch, shared by all windows.
// Ids are a plain count, so each entry remembers the origin of the page it
// is for: every page holding the token passes access control for the fetch,
// and must not be able to take another page's data by counting.
class PendingData {
public:
    // owner: the origin of the page the data is for; empty when parked without a page.
    std::uint32_t park(ChannelData data, std::string owner = {});
    std::optional<ChannelData> take(std::uint32_t id);
    // Takes the entry only for a fetch from its owner's origin.
    std::optional<ChannelData> take_for(std::uint32_t id, std::string_view origin);
    std::size_t size() const;

private:
    struct Entry {
        ChannelData data;
        std::string owner;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::uint32_t, Entry> entries_;
    std::atomic<std::uint32_t> next_id_{0};
};

// Evaluates one script in the page the channel belongs to. Thread-safe.
using ScriptSink = std::function<void(std::string script)>;

// A script for the page and, when it fetches parked data, that entry.
struct PageScript {
    std::string source;
    std::optional<std::uint32_t> parked;
};

// The script that hands one message to channel `channel_id`. With an index
// the value is wrapped as {message, index} (page-created channel); without,
// it is passed bare (a call's reply).
PageScript channel_message(std::uint32_t channel_id, std::optional<std::uint32_t> index, ChannelData data,
                           PendingData& pending, std::string owner = {});
inline std::string channel_message_script(std::uint32_t channel_id, std::optional<std::uint32_t> index,
                                          ChannelData data, PendingData& pending) {
    return channel_message(channel_id, index, std::move(data), pending).source;
}

// Evaluates the script in the page (nothing when there is no page). Parked
// data it fetches is dropped once the evaluation has settled, whichever way:
// a page reloaded or closed before fetching would otherwise leave it in the
// table for good. Thread-safe.
void evaluate_in_page(const std::shared_ptr<casement::WebView>& page, const casement::MessageSender& caller,
                      PageScript script, const std::shared_ptr<PendingData>& pending);

// "__CHANNEL__:<u32>" -> the channel's callback id.
std::expected<std::uint32_t, std::string> parse_channel_argument(const Json& argument);

// A channel the page created and passed as a command argument. Sending is
// thread-safe; dropping the channel tells the page that it has ended.
class Channel {
public:
    Channel(std::uint32_t id, ScriptSink sink, std::shared_ptr<PendingData> pending);
    // Messages go to the caller's document in `page` through evaluate_in_page.
    static Channel to_page(std::uint32_t id, std::shared_ptr<casement::WebView> page, casement::MessageSender caller,
                           std::shared_ptr<PendingData> pending, std::string owner = {});
    // From a command argument of `call`; fails with the page-visible text.
    static std::expected<Channel, std::string> from_argument(const Json& argument, const CommandCall& call);

    Channel(Channel&&) noexcept;
    Channel& operator=(Channel&&) noexcept;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel();

    std::uint32_t id() const;
    void send(ChannelData data) const;
    void send_json(const Json& value) const;

private:
    using Delivery = std::function<void(PageScript)>;
    Channel(std::uint32_t id, Delivery deliver, std::shared_ptr<PendingData> pending);
    void end();
    struct State;
    std::unique_ptr<State> state_;
};

// The script sink of a call's page; does nothing when the call has no page.
ScriptSink page_script_sink(const CommandCall& call);

// The always-present service "__BRIDGE_CHANNEL__": fetch hands out parked data.
class ChannelFetchService final : public Service {
public:
    explicit ChannelFetchService(std::shared_ptr<PendingData> pending) : pending_(std::move(pending)) {}
    std::string_view name() const override;
    bool handle(std::string_view command, CommandCall& call, const CallScopes& scopes) override;

private:
    std::shared_ptr<PendingData> pending_;
};

}  // namespace quorvanta::bridge

/*
 * Streams values from native code to a page callback. A small value is written straight into the
 * script; a large one is parked in PendingData and the script fetches it back by id through
 * ChannelFetchService. Each send takes the next index, and ending a channel sends a closing
 * message with the count. Parked data leaves the table when its page fetches it or when the
 * evaluation's callback is released.
 */
#include "bridge/channel.hpp"

#include "bridge/callback_scripts.hpp"
#include "bridge/page_texts.hpp"
#include "bridge/wire.hpp"

#include <casement/webview.hpp>
#include <fmt/format.h>

namespace quorvanta::bridge {

std::uint32_t PendingData::park(ChannelData data, std::string owner) {
    // The counter just has to hand out distinct ids, so relaxed order is enough; the mutex guards
    // the table itself. If the counter wraps onto an id still parked, the newer data replaces the
    // older.
    const std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(id, Entry{std::move(data), std::move(owner)});
    return id;
}

// Does not look at the owner. An unknown id gives nothing, so calling it after the data was
// fetched is harmless.
std::optional<ChannelData> PendingData::take(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    ChannelData data = std::move(it->second.data);
    entries_.erase(it);
    return data;
}

std::optional<ChannelData> PendingData::take_for(std::uint32_t id, std::string_view origin) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    // Another page's entry stays where it is for its own page.
    if (it == entries_.end() || (!it->second.owner.empty() && it->second.owner != origin)) return std::nullopt;
    ChannelData data = std::move(it->second.data);
    entries_.erase(it);
    return data;
}

std::size_t PendingData::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// Gives the script that delivers one value, plus the parked id if there is one. With an index of 2
// the callback receives {message: value, index: 2}; without an index it receives the bare value.
PageScript channel_message(std::uint32_t channel_id, std::optional<std::uint32_t> index, ChannelData data,
                           PendingData& pending, std::string owner) {
    auto wrap = [&](std::string_view value) {
        return index ? fmt::format("{{message: {}, index: {}}}", value, *index) : std::string(value);
    };
    // Text and bytes have separate limits, and both comparisons are strict: data exactly as long
    // as its limit is parked.
    const bool small = std::visit(
        [](const auto& d) {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, std::string>) return d.size() < inline_json_limit;
            else return d.size() < inline_bytes_limit;
        },
        data);
    if (small) {
        if (auto* json = std::get_if<std::string>(&data)) return {scripts::run_callback(channel_id, wrap(*json)), {}};
        return {scripts::run_callback(channel_id, wrap(scripts::bytes_as_array_buffer(std::get<Bytes>(data)))), {}};
    }
    const std::uint32_t data_id = pending.park(std::move(data), std::move(owner));
    // For channel 5, index 2 and parked id 9, the script fetches 9 and passes the result r to
    // runCallback(5, {message: r, index: 2}).
    return {scripts::fetch_then(data_id, fmt::format("(r) => {}", scripts::run_callback(channel_id, wrap("r")))),
            data_id};
}

namespace {

// Drops a parked entry when the last copy of the evaluation's callback goes,
// whether it ran or was discarded with a page that is gone.
struct DropWhenSettled {
    // Weak, so an evaluation still in flight does not keep the table alive; if the table is gone
    // there is nothing to drop.
    std::weak_ptr<PendingData> pending;
    std::uint32_t id;
    ~DropWhenSettled() {
        if (auto table = pending.lock()) table->take(id);
    }
};

}  // namespace

// A null page evaluates nothing. A parked entry is still removed then, because the drop object
// dies when this function returns.
void evaluate_in_page(const std::shared_ptr<casement::WebView>& page, const casement::MessageSender& caller,
                      PageScript script, const std::shared_ptr<PendingData>& pending) {
    if (!script.parked) {
        if (page) page->evaluate_for(caller, std::move(script.source));
        return;
    }
    // Braces, not make_shared's parentheses: clang before 16 has no parenthesised aggregate init.
    auto drop = std::shared_ptr<DropWhenSettled>(new DropWhenSettled{pending, *script.parked});
    // The evaluation awaits the script's fetch, so it settles only after the page took the data.
    if (page) page->evaluate_for(caller, std::move(script.source), [drop](casement::Result<std::string>) {});
}

std::expected<std::uint32_t, std::string> parse_channel_argument(const Json& argument) {
    if (!argument.is_string()) return std::unexpected(std::string(texts::invalid_channel_string));
    const auto& text = argument.get_ref<const std::string&>();
    // The prefix with nothing after it counts as a malformed channel string; a prefix followed by
    // text that parse_u32 refuses gets the invalid id text instead.
    if (!text.starts_with(texts::channel_prefix) || text.size() <= texts::channel_prefix.size())
        return std::unexpected(std::string(texts::invalid_channel_string));
    auto id = parse_u32(std::string_view(text).substr(texts::channel_prefix.size()));
    if (!id) return std::unexpected(std::string(texts::invalid_channel_id));
    return *id;
}

struct Channel::State {
    std::uint32_t id;
    Delivery deliver;
    std::shared_ptr<PendingData> pending;
    // Atomic, so concurrent sends get different indexes.
    std::atomic<std::uint32_t> next_index{0};
    std::string owner{};
};

// Adapts a plain script sink by passing on the source alone; the parked id does not reach the
// sink.
Channel::Channel(std::uint32_t id, ScriptSink sink, std::shared_ptr<PendingData> pending)
    : Channel(id, Delivery([sink = std::move(sink)](PageScript script) { sink(std::move(script.source)); }),
              std::move(pending)) {}

Channel::Channel(std::uint32_t id, Delivery deliver, std::shared_ptr<PendingData> pending)
    : state_(new State{id, std::move(deliver), std::move(pending)}) {}

Channel Channel::to_page(std::uint32_t id, std::shared_ptr<casement::WebView> page, casement::MessageSender caller,
                         std::shared_ptr<PendingData> pending, std::string owner) {
    // pending is copied into the function here and moved into the channel below, so delivery and
    // parking work on the same table. Moving it here would leave the channel with a null table.
    auto deliver = [page = std::move(page), caller = std::move(caller), pending](PageScript script) {
        evaluate_in_page(page, caller, std::move(script), pending);
    };
    Channel channel(id, Delivery(std::move(deliver)), std::move(pending));
    // The constructors take no owner, so it is set before the channel is returned and thus before
    // its first send.
    channel.state_->owner = std::move(owner);
    return channel;
}

std::expected<Channel, std::string> Channel::from_argument(const Json& argument, const CommandCall& call) {
    auto id = parse_channel_argument(argument);
    if (!id) return std::unexpected(id.error());
    auto pending = call.pending_data ? call.pending_data : std::make_shared<PendingData>();
    // The calling page's origin becomes the owner of what this channel parks, which take_for later
    // compares with the fetching page's origin.
    return to_page(*id, call.webview, call.caller, std::move(pending), call.url.origin());
}

Channel& Channel::operator=(Channel&& other) noexcept {
    // Without this test a self-move would end the channel. Otherwise the channel being replaced
    // sends its closing message before its state is overwritten.
    if (this != &other) {
        end();
        state_ = std::move(other.state_);
    }
    return *this;
}

// The source is left with an empty state, so its destructor sends no closing message.
Channel::Channel(Channel&&) noexcept = default;

Channel::~Channel() { end(); }

void Channel::end() {
    if (!state_) return;
    // next_index is also the number of sends so far: after messages 0, 1 and 2 the end carries
    // index 3, and a channel that sent nothing ends with 0. The reset below makes a second call do
    // nothing.
    const auto index = state_->next_index.load();
    state_->deliver({scripts::run_callback(state_->id, fmt::format("{{end: true, index: {}}}", index)), {}});
    state_.reset();
}

// 0 stands for a channel that has ended or was moved from, though a live channel could carry that
// id too.
std::uint32_t Channel::id() const { return state_ ? state_->id : 0; }

void Channel::send(ChannelData data) const {
    if (!state_) return;
    // A parked message reaches the callback after its fetch, so a later small one can overtake it;
    // the index tells the page the sending order.
    const auto index = state_->next_index.fetch_add(1);
    state_->deliver(channel_message(state_->id, index, std::move(data), *state_->pending, state_->owner));
}

void Channel::send_json(const Json& value) const {
    // A channel has no way to reject, so a value that reply_json turns into an error is sent as an
    // ordinary message holding the error value.
    auto reply = reply_json(value);
    if (auto* ok = std::get_if<ReplyOk>(&reply)) send(std::move(ok->json));
    else send(dump_lossy(std::get<ReplyError>(reply).value));
}

ScriptSink page_script_sink(const CommandCall& call) {
    // The sink shares ownership of the web view and may outlive the call; without a web view,
    // scripts are discarded.
    return [webview = call.webview](std::string script) {
        if (webview) webview->evaluate(std::move(script));
    };
}

std::string_view ChannelFetchService::name() const { return texts::channel_service; }

bool ChannelFetchService::handle(std::string_view command, CommandCall& call, const CallScopes&) {
    // Declining makes Bridge::route answer with the command-not-found text.
    if (command != "fetch") return false;
    const auto header = call.headers.get(texts::channel_id_header);
    // A missing header and one that is not a valid number end in the same rejection.
    const auto id = header ? parse_u32(*header) : std::nullopt;
    if (!id) {
        call.respond.reject(std::string(texts::missing_channel_id));
        return true;
    }
    // Taking removes the entry, so a second fetch of the same id is answered with data not found.
    auto data = pending_->take_for(*id, call.url.origin());
    if (!data) {
        call.respond.reject(std::string(texts::data_not_found));
        return true;
    }
    // The stored type picks the reply: JSON text goes out as it was written, bytes as a binary
    // reply.
    if (auto* json = std::get_if<std::string>(&*data)) call.respond(ReplyOk{std::move(*json)});
    else call.respond(ReplyBytes{std::move(std::get<Bytes>(*data))});
    return true;
}

}  // namespace quorvanta::bridge

/*
 * Follows channel data from the argument that names a channel, through the script that delivers a
 * message, to the fetch of data too large to inline. Small messages are written straight into a
 * runCallback script; larger ones are parked in PendingData under an id, and the script asks for
 * them through ChannelFetchService. A Channel numbers its messages and sends an end marker when it
 * is destroyed. Lambdas stand where the page would be and record the scripts.
 */
#include "bridge_fixture.hpp"

#include "bridge/channel.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace quorvanta::bridge {
namespace {

using nlohmann::json;

TEST(ChannelArgument, AcceptsOnlyThePrefixAndAU32) {
    struct Case {
        json argument;
        std::variant<std::uint32_t, std::string> expected;
    };
    // The id is an unsigned 32-bit number, so 4294967295 passes and 4294967296 fails. The two
    // errors separate the stages: a non-string, a wrong prefix or nothing after the prefix is a
    // bad string, while a remainder that isn't wholly a number in range is a bad ID. A leading
    // plus is accepted, a minus or a space is not.
    const std::vector<Case> cases{
        {"__CHANNEL__:0", 0u},
        {"__CHANNEL__:4294967295", 4294967295u},
        {"__CHANNEL__:+7", 7u},
        {"__CHANNEL__:", "invalid channel string"},
        {"__CHANNEL_:1", "invalid channel string"},
        {"__channel__:1", "invalid channel string"},
        {"", "invalid channel string"},
        {12, "invalid channel string"},
        {"__CHANNEL__:4294967296", "invalid channel ID"},
        {"__CHANNEL__:-1", "invalid channel ID"},
        {"__CHANNEL__:1x", "invalid channel ID"},
        {"__CHANNEL__: 1", "invalid channel ID"},
    };
    for (const auto& c : cases) {
        auto got = parse_channel_argument(c.argument);
        if (auto* id = std::get_if<std::uint32_t>(&c.expected)) {
            ASSERT_TRUE(got.has_value()) << c.argument;
            EXPECT_EQ(*got, *id);
        } else {
            ASSERT_FALSE(got.has_value()) << c.argument;
            EXPECT_EQ(got.error(), std::get<std::string>(c.expected)) << c.argument;
        }
    }
}

TEST(ChannelMessage, SizesBelowTheLimitsAreInlineAndTheRestParked) {
    struct Case {
        std::string name;
        ChannelData data;
        bool inline_expected;
    };
    // The two quotes count towards n, so n must be at least 2: a size of 8191 is 8189 letters plus
    // the quotes.
    auto json_of_size = [](std::size_t n) { return "\"" + std::string(n - 2, 'x') + "\""; };
    const std::vector<Case> cases{
        {"json_8191", json_of_size(8191), true},
        {"json_8192", json_of_size(8192), false},
        {"bytes_1023", Bytes(1023, 7), true},
        {"bytes_1024", Bytes(1024, 7), false},
    };
    for (const auto& c : cases) {
        // Each case gets its own PendingData, so a parked item has id 0, which the header text and
        // take(0) below rely on.
        PendingData pending;
        const std::string script = channel_message_script(5, 3, c.data, pending);
        EXPECT_EQ(pending.size(), c.inline_expected ? 0u : 1u) << c.name;
        EXPECT_TRUE(script.starts_with(c.inline_expected ? "window.__SHELL_INTERNALS__.runCallback(5, {message: "
                                                         : "window.__SHELL_INTERNALS__.callCommand("))
            << c.name << ": " << script.substr(0, 80);
        // Inline and parked messages both carry the index, so a parked one keeps its place even if
        // its fetch ends after later messages arrive.
        EXPECT_NE(script.find("index: 3}"), std::string::npos) << c.name;
        if (!c.inline_expected) {
            EXPECT_NE(script.find(R"("plugin:__BRIDGE_CHANNEL__|fetch", null, {headers: {"Bridge-Channel-Id": "0"}})"),
                      std::string::npos)
                << script;
            EXPECT_EQ(pending.take(0), c.data) << c.name;
        }
    }
}

TEST(ChannelMessage, ReplyChannelPassesValuesBare) {
    PendingData pending;
    // With no index the callback gets the value itself instead of a {message, index} object. That
    // holds for parked data too, where the fetched r is passed on as it is.
    EXPECT_EQ(channel_message_script(9, std::nullopt, std::string("[1]"), pending),
              "window.__SHELL_INTERNALS__.runCallback(9, [1])");
    EXPECT_EQ(channel_message_script(9, std::nullopt, Bytes{1, 255}, pending),
              "window.__SHELL_INTERNALS__.runCallback(9, new Uint8Array([1,255]).buffer)");
    const auto fetched = channel_message_script(9, std::nullopt, Bytes(2000, 1), pending);
    EXPECT_NE(fetched.find(".then((r) => window.__SHELL_INTERNALS__.runCallback(9, r))"), std::string::npos);
}

TEST(Channel, IndexesCountUpAndDroppingSendsTheEndMarker) {
    std::vector<std::string> scripts;
    {
        Channel channel(4, [&](std::string s) { scripts.push_back(std::move(s)); }, std::make_shared<PendingData>());
        channel.send(std::string("1"));
        channel.send(Bytes{2});
        Channel moved = std::move(channel);  // the moved-from channel must not end the stream
        moved.send_json(json("three"));
    }
    // The end marker takes the next index, 3 after three messages. A second marker from the
    // moved-from channel would show up as a fifth script.
    EXPECT_EQ(scripts, (std::vector<std::string>{
                           "window.__SHELL_INTERNALS__.runCallback(4, {message: 1, index: 0})",
                           "window.__SHELL_INTERNALS__.runCallback(4, {message: new Uint8Array([2]).buffer, index: 1})",
                           "window.__SHELL_INTERNALS__.runCallback(4, {message: \"three\", index: 2})",
                           "window.__SHELL_INTERNALS__.runCallback(4, {end: true, index: 3})",
                       }));
}

TEST(Channel, ConcurrentSendsGetUniqueIndexes) {
    std::mutex mutex;
    std::vector<std::string> scripts;
    auto pending = std::make_shared<PendingData>();
    {
        Channel channel(1, [&](std::string s) {
            // The channel runs this lambda on the sending threads, so the vector needs its own
            // lock.
            std::lock_guard lock(mutex);
            scripts.push_back(std::move(s));
        }, pending);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                // Even turns send 9000 spaces, over the inline limit, and are parked; odd turns
                // send "1" inline. That makes 125 parked items per thread.
                for (int i = 0; i < 250; ++i) channel.send(std::string(i % 2 ? "1" : std::string(9000, ' ')));
            });
        // The threads use channel by reference, so they must finish before the block destroys it
        // and sends the end marker.
        for (auto& t : threads) t.join();
    }
    std::set<std::string> indexes;
    for (const auto& s : scripts) {
        const auto at = s.find("index: ");
        // Cuts out the text from "index: " up to the next brace; a repeated index would collapse
        // in the set and lower its size.
        indexes.insert(s.substr(at, s.find('}', at) - at));
    }
    // Four threads of 250 sends plus one end marker make 1001 scripts. Nothing is fetched, so all
    // 500 parked items remain.
    EXPECT_EQ(scripts.size(), 1001u);
    EXPECT_EQ(indexes.size(), 1001u);
    EXPECT_EQ(pending->size(), 500u);
}

TEST(ChannelFetch, HandsOutParkedDataOnce) {
    auto pending = std::make_shared<PendingData>();
    ChannelFetchService fetch(pending);
    const auto json_id = pending->park(std::string(R"({"a":1})"));
    const auto bytes_id = pending->park(Bytes{1, 2, 3});

    auto call_with = [&](std::optional<std::string> header) {
        std::optional<CommandReply> reply;
        CommandCall call;
        if (header) call.headers.add("bridge-channel-id", *header);
        call.respond = Responder([&](CommandReply r) { reply = std::move(r); });
        EXPECT_TRUE(fetch.handle("fetch", call, {}));
        // The service has to answer before handle returns, because value() throws when no reply
        // was stored.
        return reply.value();
    };
    EXPECT_EQ(std::get<ReplyOk>(call_with(std::to_string(json_id))).json, R"({"a":1})");
    EXPECT_EQ(std::get<ReplyBytes>(call_with(std::to_string(bytes_id))).bytes, (Bytes{1, 2, 3}));
    // The first call for json_id took the data out, so asking again finds nothing. A header that
    // isn't a number, as in the last line, is answered like a missing one.
    EXPECT_EQ(std::get<ReplyError>(call_with(std::to_string(json_id))).value, json("data not found"));
    EXPECT_EQ(std::get<ReplyError>(call_with(std::nullopt)).value, json("missing channel id header"));
    EXPECT_EQ(std::get<ReplyError>(call_with("x")).value, json("missing channel id header"));
}

}  // namespace
}  // namespace quorvanta::bridge

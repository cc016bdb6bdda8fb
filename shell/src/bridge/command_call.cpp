#include "bridge/command_call.hpp"

#include "bridge/page_texts.hpp"


namespace quorvanta::bridge {

CommandReply reply_json(const Json& value) {
    try {
        return ReplyOk{value.dump()};
    } catch (const Json::exception& e) {
        return ReplyError{Json(e.what())};
    }
}

Responder::Responder(Sink sink, DropSink on_drop)
    : once_(
          [sink = std::move(sink), on_drop = std::move(on_drop)](std::optional<CommandReply> reply) {
              if (reply && sink)
                  sink(std::move(*reply));
              else if (!reply && on_drop)
                  on_drop();
          },
          // A call that its handler took and let go of without a reply still
          // ends: the page's promise rejects, on either transport.
          [] { return std::optional<CommandReply>(reply_error(std::string(texts::no_reply))); }) {}

}  // namespace quorvanta::bridge

#include "services/image_service.hpp"

#include "bridge/args.hpp"
#include "imaging/image_bounds.hpp"
#include "imaging/image_decoder.hpp"
#include "services/event_bus.hpp"
#include "services/image_input.hpp"
#include "services/image_resource.hpp"

#include <fmt/format.h>

#include <charconv>
#include <deque>
#include <map>
#include <new>
#include <functional>

namespace quorvanta::services {

namespace args = bridge::args;

namespace {

using Decode = std::function<std::expected<casement::Pixels, std::string>()>;

// A size in a header: the ipc scheme carries the raw bytes as the body, so
// width and height travel beside them.
std::expected<std::uint64_t, std::string> size_header(const bridge::CommandCall& call, std::string_view header,
                                                      std::string_view key) {
    auto text = call.headers.get(header);
    if (!text) return std::unexpected(args::invalid_args(key, "new", fmt::format("command new missing required key {}", key)));
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || text->empty())
        return std::unexpected(args::invalid_args(key, "new", fmt::format("invalid value: string \"{}\", expected u32", *text)));
    return value;
}

std::expected<std::uint64_t, std::string> size_member(const bridge::Json& body, std::string_view key) {
    auto found = body.find(std::string(key));
    if (found == body.end())
        return std::unexpected(args::invalid_args(key, "new", fmt::format("command new missing required key {}", key)));
    if (!found->is_number_unsigned() || found->get<std::uint64_t>() > UINT32_MAX)
        return std::unexpected(args::invalid_args(
            key, "new", fmt::format("invalid type: {}, expected u32", args::describe_unexpected(*found))));
    return found->get<std::uint64_t>();
}

// The bytes of a call whose page sent them as its whole payload: the raw body
// on the ipc scheme, an array of numbers on the message channel; or as `key`
// of an object.
std::expected<bridge::Bytes, std::string> payload_bytes(bridge::CommandCall& call, std::string_view command,
                                                        std::string_view key, std::size_t max_bytes) {
    if (auto* raw = std::get_if<bridge::Bytes>(&call.body)) {
        if (raw->size() > max_bytes)
            return std::unexpected(args::invalid_args(key, command, fmt::format("more than {} bytes", max_bytes)));
        return std::move(*raw);
    }
    const bridge::Json* body = call.json();
    const bridge::Json* value = body;
    if (body && body->is_object()) {
        auto found = body->find(std::string(key));
        if (found == body->end())
            return std::unexpected(args::invalid_args(key, command, fmt::format("command {} missing required key {}", command, key)));
        value = &*found;
    }
    if (!value) return std::unexpected(args::invalid_args(key, command, "expected an array of bytes"));
    auto bytes = byte_array(*value, max_bytes);
    if (!bytes) return std::unexpected(args::invalid_args(key, command, bytes.error()));
    return bytes;
}

}  // namespace

// Calls whose work runs on the pool, started in the order they came. Main thread only.
struct ImageService::Queue : std::enable_shared_from_this<Queue> {
    struct Job {
        bridge::CommandCall call;  // its caller is the document as it was when the call came
        Decode decode;
    };
    std::shared_ptr<PageResources> resources;
    casement::EventLoop* loop = nullptr;
    casement::WorkerPool* workers = nullptr;
    std::deque<Job> waiting;
    // The calls being decoded for, by job: a call lives and ends on the main thread.
    std::map<std::uint64_t, bridge::CommandCall> decoding;
    std::uint64_t last_job = 0;

    void add(bridge::CommandCall& call, Decode decode) {
        auto document = calling_document(call);
        if (!document) return call.respond.reject("the page that asked is gone");
        if (!loop || !workers) return call.respond.reject("the image service was used before it was set up");
        if (waiting.size() >= max_waiting)
            return call.respond.reject(
                fmt::format("{} images are already waiting to be decoded: wait for them first", max_waiting));
        // Named now: by the time it is added, the top document may be another.
        call.caller = std::move(*document);
        waiting.push_back({std::move(call), std::move(decode)});
        start();
    }

    void start() {
        while (decoding.size() < max_decoding && !waiting.empty()) {
            Job job = std::move(waiting.front());
            waiting.pop_front();
            // Its document went while it waited: nothing to decode for.
            if (!job.call.webview->holds(job.call.caller)) continue;
            const std::uint64_t id = ++last_job;
            decoding.emplace(id, std::move(job.call));
            workers->spawn([weak = weak_from_this(), loop = loop, id, decode = std::move(job.decode)] {
                auto pixels = std::make_shared<std::expected<casement::Pixels, std::string>>(decoded(decode));
                loop->post([weak, id, pixels] {
                    auto self = weak.lock();
                    if (!self) return;
                    auto node = self->decoding.extract(id);
                    self->finish(node.mapped(), std::move(*pixels));
                    self->start();
                });
            });
        }
    }

    static std::expected<casement::Pixels, std::string> decoded(const Decode& decode) {
        try {
            return decode();
        } catch (const std::bad_alloc&) {
            return std::unexpected(std::string("out of memory while decoding the image"));
        }
    }

    void finish(bridge::CommandCall& call, std::expected<casement::Pixels, std::string> pixels) {
        if (!pixels) return call.respond.reject(pixels.error());
        auto rid = resources->add(call, std::make_shared<ImageResource>(
                                            std::make_shared<const casement::Pixels>(std::move(*pixels))));
        if (!rid) return call.respond.reject(rid.error());
        call.respond.resolve(*rid);
    }
};

ImageService::ImageService(std::shared_ptr<PageResources> resources)
    : resources_(std::move(resources)), queue_(std::make_shared<Queue>()) {
    queue_->resources = resources_;
}

ImageService::~ImageService() = default;

void ImageService::setup(const bridge::ServiceHost& host) {
    queue_->loop = &host.loop;
    queue_->workers = &host.workers;
}

bool ImageService::handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes&) {
    if (command == "new") make(call);
    else if (command == "from_bytes") from_bytes(call);
    else if (command == "from_path") from_path(call);
    else if (command == "rgba" || command == "size") read(command, call);
    else return false;
    return true;
}

void ImageService::make(bridge::CommandCall& call) {
    std::expected<std::uint64_t, std::string> width, height;
    if (const bridge::Json* body = call.json(); body && body->is_object()) {
        width = size_member(*body, "width");
        height = size_member(*body, "height");
    } else {
        width = size_header(call, "Image-Width", "width");
        height = size_header(call, "Image-Height", "height");
    }
    if (!width) return call.respond.reject(width.error());
    if (!height) return call.respond.reject(height.error());
    auto rgba = payload_bytes(call, "new", "rgba", imaging::max_pixel_bytes);
    if (!rgba) return call.respond.reject(rgba.error());
    auto pixels = pixels_from_rgba(std::move(*rgba), *width, *height);
    if (!pixels) return call.respond.reject(pixels.error());
    auto rid = resources_->add(call, std::make_shared<ImageResource>(
                                         std::make_shared<const casement::Pixels>(std::move(*pixels))));
    if (!rid) return call.respond.reject(rid.error());
    call.respond.resolve(*rid);
}

void ImageService::from_bytes(bridge::CommandCall& call) {
    auto bytes = payload_bytes(call, "from_bytes", "bytes", imaging::max_encoded_bytes);
    if (!bytes) return call.respond.reject(bytes.error());
    queue_->add(call, [bytes = std::move(*bytes)] { return imaging::decode_image(bytes); });
}

void ImageService::from_path(bridge::CommandCall& call) {
    auto path = args::required_string(call, "from_path", "path", args::expected_path);
    if (!path) return call.respond.reject(path.error());
    queue_->add(call, [path = std::move(*path)]() -> std::expected<casement::Pixels, std::string> {
        auto bytes = read_image_file(path, imaging::max_encoded_bytes);
        if (!bytes) return std::unexpected(bytes.error());
        return imaging::decode_image(*bytes);
    });
}

void ImageService::read(std::string_view command, bridge::CommandCall& call) {
    auto rid = args::required_u32(call, command, "rid");
    if (!rid) return call.respond.reject(rid.error());
    auto image = resources_->get<ImageResource>(call, *rid);
    if (!image) return call.respond.reject(image.error());
    const casement::Pixels& pixels = *(*image)->pixels();
    if (command == "size") return call.respond.resolve({{"width", pixels.width}, {"height", pixels.height}});
    call.respond(bridge::ReplyBytes{pixels.rgba});
}

}  // namespace quorvanta::services

// Images as a local page of the shipped program makes and reads them, on a
// virtual desktop: from raw RGBA, encoded bytes and files, over both
// transports, against the reference decoder; closed, flooded past the
// bounds, and gone with their document on a reload; refused to a hosted page.
// One program start serves every case.
#include "desktop_program.hpp"
#include "engine_harness.hpp"
#include "image_writers.hpp"

#include "imaging/image_decoder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using casement::testing::HttpServer;
using quorvanta::testing::Bytes;
using quorvanta::testing::DesktopProgram;
using quorvanta::testing::Json;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;
namespace fs = std::filesystem;

// Checks the page's image calls by comparing pixels, sizes and error texts with values computed in
// the test process. The whole suite shares one running program and one small web server, kept in
// static members; before each case the URL block is lifted and a fresh local document loaded,
// which is what separates the cases. Scripts are assembled as text, with bytes and paths written
// in as JSON, and return a plain object or array. Image ids belong to one document, so cases
// reload or navigate to see them disappear.
constexpr std::string_view local_page = "http://shell.localhost/";

// The page's answer to a call: {ok: value} or {error: text}.
constexpr std::string_view settle = "(p) => p.then((ok) => ({ok}), (error) => ({error: String(error)}))";

// Widens the bytes to int so that they are written as a list of numbers: the bytes 1 and 255
// become new Uint8Array([1,255]), which can be pasted into a script.
std::string js_bytes(const Bytes& bytes) { return "new Uint8Array(" + Json(std::vector<int>(bytes.begin(), bytes.end())).dump() + ")"; }

// Reads the resident size from Linux's /proc. The label "VmRSS:" is six characters long, and
// stoull skips the padding after it and stops at the unit. The result is 0 when the process is
// gone or the line is absent.
std::size_t resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
    return 0;
}

void write_file(const fs::path& path, const Bytes& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before its path is handed to the program.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class Images : public ::testing::Test {
protected:
    // Failures are stored here and not asserted, so that SetUp can report the skip reason or start
    // error in every case. After a missing tool the pointers stay null, which is why SetUp checks
    // skip_ before touching them.
    static void SetUpTestSuite() {
        if (auto missing = DesktopProgram::missing_tool()) {
            skip_ = *missing;
            return;
        }
        folder_ = std::make_unique<TempFolder>();
        program_ = std::make_unique<DesktopProgram>();
        start_error_ = program_->start(QUORVANTA_PATH, folder_->path());
        hosted_ = std::make_unique<HttpServer>();
        hosted_->serve_html("/", "<!doctype html><title>hosted</title><p>hosted stand-in</p>");
    }
    // The folder goes last because the running program was started in it.
    static void TearDownTestSuite() {
        hosted_.reset();
        program_.reset();
        folder_.reset();
    }

    // The skip check must come first, since without the tools there is no program to talk to.
    // Lifting the URL block undoes what block_ipc_scheme set, which would otherwise carry over
    // into the next case of the shared program.
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ASSERT_EQ(start_error_, "");
        // Each case starts on a fresh local document with the ipc scheme open.
        (void)program_->cdp->call("Network.setBlockedURLs", {{"urls", Json::array()}}, program_->session);
        ASSERT_TRUE(load(local_page));
    }

    // The long default leaves time for scripts that move whole images as arrays of numbers; the
    // two cases that create images by the dozen or the thousand pass a longer limit still.
    static Json eval(const std::string& script, std::chrono::milliseconds timeout = 120s) {
        auto value = program_->cdp->evaluate(program_->session, script, timeout);
        return value ? *value : Json{{"failed", value.error()}};
    }

    // A new document at `url`, ready: the one before may have the same address,
    // so it is marked and the wait is for a document without the mark.
    static ::testing::AssertionResult load(std::string_view url) {
        (void)program_->cdp->evaluate(program_->session, "window.__imagesLeft = true", 10s);
        auto sent = program_->cdp->call("Page.navigate", {{"url", std::string(url)}}, program_->session);
        if (!sent) return ::testing::AssertionFailure() << sent.error();
        // All four conditions are needed: the address must match exactly, including the trailing
        // slash, the document must be complete, the program's object must be present, and the mark
        // must be gone. The mark lives on the old window object, so a reload of the same address
        // cannot be mistaken for finished while the old document is still up.
        auto ready = wait_for<bool>([&]() -> std::optional<bool> {
            auto done = program_->cdp->evaluate(program_->session,
                                                "location.href === " + Json(std::string(url)).dump() +
                                                    " && document.readyState === 'complete' && !!window.__SHELL__" +
                                                    " && !window.__imagesLeft",
                                                10s);
            if (done && *done == true) return true;
            return std::nullopt;
        });
        if (!ready) return ::testing::AssertionFailure() << "never loaded " << url;
        return ::testing::AssertionSuccess();
    }

    // The page's ipc fetch fails from now on: its calls take the message channel.
    static ::testing::AssertionResult block_ipc_scheme() {
        // Network.enable goes first, then the block. It lasts beyond a page load, until SetUp
        // sends an empty list before the next case.
        for (const auto& [method, params] :
             {std::pair{"Network.enable", Json::object()},
              std::pair{"Network.setBlockedURLs", Json{{"urls", {"http://ipc.localhost/*"}}}}})
            if (auto done = program_->cdp->call(method, params, program_->session); !done)
                return ::testing::AssertionFailure() << done.error();
        return ::testing::AssertionSuccess();
    }

    // Writing to a name again replaces the earlier content, so a case that needs several files has
    // to give them different names.
    static fs::path file(const std::string& name, const Bytes& bytes) {
        const auto path = folder_->path() / name;
        write_file(path, bytes);
        return path;
    }

    // Static because gtest creates a new fixture object per case, while the program, its folder
    // and the server have to outlive all of them.
    inline static std::string skip_, start_error_;
    inline static std::unique_ptr<TempFolder> folder_;
    inline static std::unique_ptr<DesktopProgram> program_;
    inline static std::unique_ptr<HttpServer> hosted_;
};

// Made, sized and read back over each transport: the raw body on the ipc
// scheme, arrays of numbers on the message channel.
TEST_F(Images, MadeFromRgbaOrBytesTheyGiveThemBackOnEitherTransport) {
    const auto png = quorvanta::testing::make_png({6, 8, false, false, 7, 5});
    Bytes rgba(3 * 2 * 4);
    // 24 bytes for 3 x 2 pixels of four channels. The largest value is 23 * 11 = 253, so nothing
    // wraps and all bytes differ, which makes a swapped channel or pixel visible.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 11);
    // One script covers success and refusal. The bad inputs each miss by a little: 23 bytes where
    // 24 are needed, 0 x 0 pixels, three bytes that are no image, and 256 as the first number that
    // does not fit in a byte.
    const std::string script = "(async () => { const I = __SHELL__.image.Image; const s = " + std::string(settle) + R"js(;
      const made = await I.new()js" + js_bytes(rgba) + R"js(, 3, 2);
      const fromArray = await I.new(Array.from()js" + js_bytes(rgba) + R"js(), 3, 2);
      const decoded = await I.fromBytes()js" + js_bytes(png.file) + R"js();
      return {
        rgba: Array.from(await made.rgba()), size: await made.size(),
        arrayRgba: Array.from(await fromArray.rgba()),
        decodedRgba: Array.from(await decoded.rgba()), decodedSize: await decoded.size(),
        rids: [made.rid, fromArray.rid, decoded.rid],
        short: await s(I.new(new Uint8Array(23), 3, 2)),
        empty: await s(I.new(new Uint8Array(0), 0, 0)),
        notAnImage: await s(I.fromBytes(new Uint8Array([1, 2, 3]))),
        notBytes: await s(I.fromBytes([1, 2, 256])),
        wrongKind: await s(I.fromBytes('a string')),
      }; })())js";
    const Json expected = {
        {"rgba", Json(std::vector<int>(rgba.begin(), rgba.end()))},
        {"size", {{"width", 3}, {"height", 2}}},
        {"arrayRgba", Json(std::vector<int>(rgba.begin(), rgba.end()))},
        {"decodedRgba", Json(std::vector<int>(png.pixels.rgba.begin(), png.pixels.rgba.end()))},
        {"decodedSize", {{"width", 7}, {"height", 5}}},
        {"short", {{"error", "the RGBA data is 23 bytes: a 3 x 2 image has 24"}}},
        {"empty", {{"error", "the image is 0 x 0 pixels: it is empty"}}},
        {"notAnImage", {{"error", "unsupported image format"}}},
        {"notBytes", {{"error", "invalid args `bytes` for command `from_bytes`: expected a byte (0 to 255), found 256"}}},
        {"wrongKind", {{"error", "TypeError: bytes must be a Uint8Array, an ArrayBuffer or an array of bytes"}}},
    };
    // The scheme round has to come first: the block set for the message channel is not lifted
    // within this case, so the opposite order would test the channel twice.
    for (const bool channel : {false, true}) {
        SCOPED_TRACE(channel ? "the message channel" : "the ipc scheme");
        if (channel) {
            ASSERT_TRUE(block_ipc_scheme());
        }
        Json answer = eval(script);
        ASSERT_TRUE(answer.is_object() && answer.contains("rids")) << answer;
        // Checked apart from the rest and then erased, which lets everything else be compared in
        // one go. The second round expects 1, 2, 3 again because the load at the end of the loop
        // body starts a new document.
        EXPECT_EQ(answer["rids"], Json({1, 2, 3})) << "ids count up in each document";
        answer.erase("rids");
        EXPECT_EQ(answer, expected);
        ASSERT_TRUE(load(local_page));
    }
}

// One encoded image, with the pixels it was made from where these can be compared exactly.
struct Fixture {
    const char* name;
    Bytes bytes;
    casement::Pixels known;  // empty for JPEG: the reference decoder's reading is what counts
};

// From bytes and from a file, each format comes out as the program's
// decoder reads it in the test's own process, and as the pixels it was made of.
TEST_F(Images, DecodedFromBytesAndFilesAsTheReferenceDecoderReadsThem) {
    using quorvanta::testing::IcoImage;
    using quorvanta::testing::JpegKind;
    const auto png = quorvanta::testing::make_png({3, 4, true, true, 19, 11});
    // The two ICO files pair a smaller image with a larger one and swap the encodings: 16 x 16 PNG
    // with 33 x 33 bitmap, then 33 x 33 bitmap with 40 x 40 PNG. The larger one is expected both
    // times, so size decides and not the kind of encoding.
    const IcoImage small{quorvanta::testing::test_pixels(16, 16), true, 32};
    const IcoImage large_bitmap{quorvanta::testing::test_pixels(33, 33, false, 1), false, 24};
    const IcoImage large_png{quorvanta::testing::test_pixels(40, 40, false, 2), true, 32};
    const std::vector<Fixture> fixtures = {
        {"interlaced palette PNG", png.file, png.pixels},
        {"ICO with a larger bitmap", quorvanta::testing::make_ico({small, large_bitmap}), large_bitmap.pixels},
        {"ICO with a larger PNG", quorvanta::testing::make_ico({large_bitmap, large_png}), large_png.pixels},
        {"baseline JPEG", quorvanta::testing::make_jpeg(JpegKind::baseline_420, 30, 20, 80).file, {}},
        {"progressive JPEG", quorvanta::testing::make_jpeg(JpegKind::progressive, 17, 9, 90).file, {}},
    };
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        const auto& f = fixtures[i];
        SCOPED_TRACE(f.name);
        // The decoder is first held against the known pixels in this process. Only then does it
        // serve as the yardstick for the page, so an error in the decoder itself is not reported
        // as one of the transport.
        auto reference = quorvanta::imaging::decode_image(f.bytes);
        ASSERT_TRUE(reference) << reference.error();
        if (!f.known.rgba.empty()) {
            ASSERT_EQ(reference->rgba, f.known.rgba);
        }
        // The name has no extension, so reading it through fromPath also shows that the format is
        // found from the content.
        const auto path = file("fixture-" + std::to_string(i), f.bytes);
        const Json answer = eval(R"js((async () => { const I = __SHELL__.image.Image;
          const read = async (image) => ({size: await image.size(), rgba: Array.from(await image.rgba())});
          return [await read(await I.fromBytes()js" + js_bytes(f.bytes) + R"js()),
                  await read(await I.fromPath()js" + Json(path.string()).dump() + R"js())]; })())js");
        const Json expected = {{"size", {{"width", reference->width}, {"height", reference->height}}},
                               {"rgba", Json(std::vector<int>(reference->rgba.begin(), reference->rgba.end()))}};
        // The first entry came through fromBytes and the second through fromPath; both must match
        // the same reference.
        EXPECT_EQ(answer, Json({expected, expected}));
    }
    // The two refusals differ in kind: an absolute path is tried and gives the system's own error
    // text, while a relative one is refused for its form.
    EXPECT_EQ(eval(std::string("(") + std::string(settle) + ")(__SHELL__.image.Image.fromPath(" +
                   Json((folder_->path() / "missing.png").string()).dump() + "))"),
              Json({{"error", "cannot read " + (folder_->path() / "missing.png").string() + ": No such file or directory"}}));
    EXPECT_EQ(eval(std::string("(") + std::string(settle) + ")(__SHELL__.image.Image.fromPath('relative.png'))"),
              Json({{"error", "the image path is not absolute: relative.png"}}));
}

TEST_F(Images, ClosedTheyAreNotFound) {
    // The second image is never closed. Its size, asked for last, shows that closing takes away
    // one id and not the whole table.
    const Json answer = eval("(async () => { const s = " + std::string(settle) + R"js(;
      const image = await __SHELL__.image.Image.new(new Uint8Array(4), 1, 1);
      const other = await __SHELL__.image.Image.new(new Uint8Array(4), 1, 1);
      const closed = await s(image.close());
      return [image.rid, closed, await s(image.size()), await s(image.rgba()), await s(image.close()),
              await s(__SHELL__.core.callCommand('plugin:resources|close', {rid: image.rid})),
              await s(other.size())]; })())js");
    // Guards the fixed indexes below: a failed evaluation would be an object, not an array of
    // seven.
    ASSERT_TRUE(answer.is_array() && answer.size() == 7) << answer;
    const std::string gone = "resource not found: " + answer[0].dump();
    EXPECT_EQ(answer[1], Json({{"ok", nullptr}}));
    // Entries 2 to 5 are size, rgba, a second close, and the close command sent directly with the
    // old id. A repeated close is thus an error like the rest, not silently accepted.
    for (int i : {2, 3, 4, 5}) EXPECT_EQ(answer[i], Json({{"error", gone}})) << i;
    EXPECT_EQ(answer[6], Json({{"ok", {{"width", 1}, {"height", 1}}}})) << "another image stays";
}

// The per-document count: 4096 images, then a clear refusal until one is closed.
TEST_F(Images, APageHoldsAtMost4096) {
    // Each creation is awaited, so the images exist one after another and the 4097th is the first
    // to be refused. Closing the one at index 100, from the middle, frees a single place, and the
    // next creation takes it.
    const Json answer = eval("(async () => { const s = " + std::string(settle) + R"js(;
      const images = [];
      for (let i = 0; i < 4096; i++) images.push(await __SHELL__.image.Image.new(new Uint8Array(4), 1, 1));
      const over = await s(__SHELL__.image.Image.new(new Uint8Array(4), 1, 1));
      await images[100].close();
      const after = await s(__SHELL__.image.Image.new(new Uint8Array(4), 1, 1).then((i) => i.size()));
      return [over, after]; })())js", 300s);
    EXPECT_EQ(answer, Json({{{"error", "a page may hold at most 4096 resources; close some first"}},
                            {{"ok", {{"width", 1}, {"height", 1}}}}}));
}

// A flood of large decodes: the page gets as many as its byte bound holds and
// clear refusals for the rest; a reload then takes them all, and their memory.
TEST_F(Images, AFloodStopsAtTheBoundsAndAReloadTakesItAll) {
    // At four bytes per pixel, 4096 x 4096 comes to 67,108,864 bytes once decoded, however small
    // the PNG file is. The bound therefore has to count pixels held, not bytes read.
    const auto big = file("big.png", quorvanta::testing::make_png({2, 8, false, false, 4096, 4096}).file);
    const pid_t pid = program_->program->pid();
    // The calls are started without awaiting in between, so they pile up and can meet the limit on
    // waiting decodes as well as the byte bound. Each gets its own catch, which keeps one refusal
    // from rejecting Promise.all.
    const Json answer = eval("(async () => {"
                             "  const s = (p) => p.then((image) => ({rid: image.rid}), (error) => ({error: String(error)}));"
                             "  const all = [];"
                             "  for (let i = 0; i < 80; i++) all.push(s(__SHELL__.image.Image.fromPath(" +
                             Json(big.string()).dump() + ")));"
                             "  return Promise.all(all); })()", 300s);
    ASSERT_TRUE(answer.is_array() && answer.size() == 80) << answer;
    std::vector<std::uint32_t> rids;
    for (const auto& result : answer) {
        if (result.contains("rid")) {
            rids.push_back(result["rid"].get<std::uint32_t>());
            continue;
        }
        const auto text = result.value("error", std::string());
        // Which of the two refusals a call meets depends on how fast decoding keeps up, so either
        // is accepted, but no other text is.
        EXPECT_TRUE(text == "a page may hold at most 1073741824 bytes of resources; close some first" ||
                    text == "64 images are already waiting to be decoded: wait for them first")
            << text;
    }
    // 64 MiB each: 16 fill the gigabyte.
    ASSERT_EQ(rids.size(), 16u);
    // Measured while the page still holds its images, as the reference for the drop after the
    // reload. 1 << 20 KiB is one GiB, the size of the sixteen images together.
    const std::size_t full = resident_kib(pid);
    EXPECT_GE(full, std::size_t(1) << 20) << "KiB resident while the page holds a gigabyte of pixels";

    ASSERT_TRUE(load(local_page));
    // The page's Image objects went with the old document, so the old id is sent through the plain
    // command to ask for it in the new one.
    const std::string size_of_old = "(" + std::string(settle) + ")(__SHELL__.core.callCommand('plugin:image|size', {rid: " +
                                    std::to_string(rids.front()) + "}))";
    EXPECT_EQ(eval(size_of_old), Json({{"error", "resource not found: " + std::to_string(rids.front())}}));
    // Given back to the system once the document's table is emptied.
    auto freed = wait_for<std::size_t>([&]() -> std::optional<std::size_t> {
        const std::size_t now = resident_kib(pid);
        // At least 768 MiB of the gigabyte must be given back; the rest leaves room for memory the
        // process keeps. Adding on the left instead of subtracting from `full` avoids unsigned
        // wraparound if the resident size has grown.
        if (now + (std::size_t(768) << 10) <= full) return now;
        return std::nullopt;
    });
    EXPECT_TRUE(freed) << "resident " << resident_kib(pid) << " KiB, " << full << " KiB before the reload";
    // The new document starts with room for as much again.
    EXPECT_EQ(eval("(async () => (await __SHELL__.image.Image.fromPath(" + Json(big.string()).dump() + ")).rid)()"), 1);
}

// Another document, even of the same window, has none of these ids; the
// hosted application may call none of the image commands.
TEST_F(Images, AnotherDocumentHasNoneOfThemAndTheHostedPageIsRefused) {
    // The id is a real one, made on the local page just before leaving it, so the refusals that
    // follow are not due to a made-up number.
    const Json rid = eval("(async () => (await __SHELL__.image.Image.new(new Uint8Array(4), 1, 1)).rid)()");
    ASSERT_TRUE(rid.is_number()) << rid;
    ASSERT_TRUE(load(hosted_->url("/")));
    // The list covers making, reading and closing. Three bytes that are no image still get the
    // permission error and not a decoding error, so the refusal comes before the arguments matter.
    const std::vector<std::pair<std::string, Json>> calls = {
        {"plugin:image|new", {{"rgba", {0, 0, 0, 0}}, {"width", 1}, {"height", 1}}},
        {"plugin:image|from_bytes", {{"bytes", {1, 2, 3}}}},
        {"plugin:image|from_path", {{"path", "/etc/hostname"}}},
        {"plugin:image|rgba", {{"rid", rid}}},
        {"plugin:image|size", {{"rid", rid}}},
        {"plugin:resources|close", {{"rid", rid}}},
    };
    for (const auto& [command, args] : calls)
        EXPECT_EQ(eval("(" + std::string(settle) + ")(__SHELL__.core.callCommand(" + Json(command).dump() + ", " +
                       args.dump() + "))"),
                  Json({{"error", "Command " + command + " not allowed by ACL"}}));
    // The page section asks through the same gate.
    EXPECT_EQ(eval("(" + std::string(settle) + ")(__SHELL__.image.Image.new(new Uint8Array(4), 1, 1))"),
              Json({{"error", "Command plugin:image|new not allowed by ACL"}}));

    // Back on the local page the commands are allowed again, so the answer changes from a refusal
    // to "not found": the id did not survive the trip to the other document.
    ASSERT_TRUE(load(local_page));
    for (const char* command : {"plugin:image|size", "plugin:image|rgba", "plugin:resources|close"})
        EXPECT_EQ(eval("(" + std::string(settle) + ")(__SHELL__.core.callCommand('" + command + "', {rid: " +
                       rid.dump() + "}))"),
                  Json({{"error", "resource not found: " + rid.dump()}}))
            << command;
}

}  // namespace

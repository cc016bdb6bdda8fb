// The image forms another service's argument takes (image_argument), with the
// texts a page gets for each wrong one.
#include "image_writers.hpp"

#include "services/image_argument.hpp"
#include "services/page_resources.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>

namespace {

using quorvanta::bridge::Json;
namespace fs = std::filesystem;

// Widens each byte to an int, so that the value is a JSON array of numbers: a PNG's first byte
// goes in as 137.
Json byte_json(const quorvanta::testing::Bytes& bytes) { return Json(std::vector<int>(bytes.begin(), bytes.end())); }

// A directory that lasts as long as the object. current_test_info() is null outside a running
// test, so a Folder may be made only in a test's body. A parameterised test's name holds a slash,
// as in TakesEachFormOrSaysWhyNot/AFile: the path is then two levels deep and needs
// create_directories.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("image-argument-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
    std::string write(const std::string& name, const quorvanta::testing::Bytes& bytes) const {
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is returned. Binary mode keeps newline bytes as they are on Windows.
        std::ofstream(path / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return (path / name).string();
    }
};

struct ArgumentCase {
    const char* name;
    // A function and not a value, because the file cases need a folder that exists only while the
    // test runs.
    std::function<Json(const Folder&)> value;
    std::uint32_t width;  // 0: the failure below
    // Compared as a prefix, and ignored when a width is given.
    const char* error;
};

class ImageArgument : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ImageArgument, TakesEachFormOrSaysWhyNot) {
    Folder folder;
    quorvanta::services::PageResources resources;
    quorvanta::bridge::CommandCall call;  // of no page: it holds no resources
    auto image = quorvanta::services::image_argument(call, resources, GetParam().value(folder), "set_icon", "icon");
    if (!GetParam().width) {
        ASSERT_FALSE(image);
        // A prefix is enough here: after "cannot read " comes text that depends on the run's
        // temporary folder.
        EXPECT_THAT(image.error(), ::testing::StartsWith(GetParam().error));
        return;
    }
    ASSERT_TRUE(image) << image.error();
    // The width shows which picture came back: 7 for the PNG made below, 2 for the raw pixels.
    EXPECT_EQ((*image)->width, GetParam().width);
}

const auto png = [] { return quorvanta::testing::make_png({PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 7, 5}).file; };
constexpr const char* bad_type = "invalid args `icon` for command `set_icon`: invalid type: ";

// The raw form needs width x height x 4 bytes: 2 x 1 takes 8, so the case with 4 fails. A whole
// number is looked up as a resource id, while -1 is already refused by its type.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageArgument,
    ::testing::Values(
        ArgumentCase{"EncodedBytes", [](const Folder&) { return byte_json(png()); }, 7, ""},
        ArgumentCase{"RawRgba", [](const Folder&) { return Json{{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}}; }, 2, ""},
        ArgumentCase{"AFile", [](const Folder& f) { return Json(f.write("icon.png", png())); }, 7, ""},
        ArgumentCase{"AnIdOfNoImage", [](const Folder&) { return Json(7); }, 0, "resource not found: 7"},
        ArgumentCase{"ABoolean", [](const Folder&) { return Json(true); }, 0,
                     "invalid args `icon` for command `set_icon`: invalid type: boolean `true`, expected an image (an "
                     "Image's resource id, encoded bytes, {rgba, width, height} or a file path)"},
        ArgumentCase{"ANegativeNumber", [](const Folder&) { return Json(-1); }, 0, bad_type},
        ArgumentCase{"ByteOutOfRange", [](const Folder&) { return Json{137, 80, 300}; }, 0,
                     "invalid args `icon` for command `set_icon`: expected a byte (0 to 255), found 300"},
        ArgumentCase{"BytesOfNoImage", [](const Folder&) { return Json{1, 2, 3}; }, 0, "unsupported image format"},
        ArgumentCase{"RgbaOfTheWrongLength", [](const Folder&) { return Json{{"rgba", {1, 2, 3, 4}}, {"width", 2}, {"height", 1}}; }, 0,
                     "the RGBA data is 4 bytes: a 2 x 1 image has 8"},
        ArgumentCase{"RgbaWithoutASize", [](const Folder&) { return Json{{"rgba", {1, 2, 3, 4}}}; }, 0, bad_type},
        ArgumentCase{"ARelativePath", [](const Folder&) { return Json("icons/icon.png"); }, 0,
                     "the image path is not absolute: icons/icon.png"},
        ArgumentCase{"AMissingFile", [](const Folder& f) { return Json((f.path / "missing.png").string()); }, 0, "cannot read "},
        ArgumentCase{"AFolder", [](const Folder& f) { return Json(f.path.string()); }, 0, "cannot read "}),
    [](const auto& info) { return std::string(info.param.name); });

// The padded file still starts with a whole PNG, so its size is the reason for the refusal and not
// its format.
TEST(ImageArgumentFile, OverOneMebibyteIsRefusedUnread) {
    Folder folder;
    auto big = png();
    // 1u << 20 is 1048576, the limit itself; one byte more is the smallest size refused. resize
    // fills the added bytes with zeros.
    big.resize((1u << 20) + 1);
    const auto path = folder.write("big.png", big);
    quorvanta::services::PageResources resources;
    quorvanta::bridge::CommandCall call;
    auto image = quorvanta::services::image_argument(call, resources, Json(path), "set_icon", "icon");
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), path + " is 1048577 bytes: an image file may have at most 1048576");
}

}  // namespace

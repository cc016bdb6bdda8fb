// The product's Debian control fields: names and versions dpkg accepts and
// orders as the semantic versions are ordered, descriptions laid out as
// control files want, and the shipped configuration's fields as generated.
#include "codegen_common.hpp"
#include "config_reader.hpp"
#include "deb_control_writer.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace quorvanta::codegen {
namespace {

// Letters are lowered, + and . are kept, and a run of other characters becomes a single hyphen:
// the two spaces in "a_b  c" give one.
TEST(DebianPackageName, LowerCaseWithOnlyAllowedCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"quorvanta", "quorvanta"}, {"My App", "my-app"}, {"a_b  c", "a-b-c"}, {"C++ Tool 2.0", "c++-tool-2.0"}};
    for (const auto& [product, expected] : cases) EXPECT_EQ(debian_package_name(product), expected) << product;
}

// The hyphen before the pre-release becomes ~, which dpkg sorts even before the end of a string,
// so 1.0.0~alpha comes before 1.0.0. Later hyphens become dots, because dpkg takes the last hyphen
// as the start of a package revision.
TEST(DebianVersion, KeepsTheSemanticOrder) {
    // Ascending semantic versions.
    const std::pair<const char*, const char*> ordered[] = {
        {"1.0.0-alpha", "1.0.0~alpha"},
        {"1.0.0-alpha-2", "1.0.0~alpha.2"},
        {"1.0.0-rc.1+exp-sha", "1.0.0~rc.1+exp.sha"},
        {"1.0.0", "1.0.0"},
        {"1.0.1+build.5", "1.0.1+build.5"},
        {"1.10.0", "1.10.0"},
    };
    for (const auto& [semver, expected] : ordered) {
        auto parsed = context::SemVer::parse(semver);
        ASSERT_TRUE(parsed) << semver;
        EXPECT_EQ(debian_version(*parsed), expected) << semver;
    }
    // The exact strings have been checked by now, so a machine without dpkg skips only the
    // ordering part.
    if (!std::filesystem::exists("/usr/bin/dpkg")) GTEST_SKIP() << "dpkg is not installed";
    // Each entry is compared with its neighbour, so the table must stay in ascending order. The
    // bound i + 1 stops before the last entry, which has no successor.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        const std::string command = std::string("dpkg --compare-versions '") + ordered[i].second + "' lt '" +
                                    ordered[i + 1].second + "'";
        const int status = std::system(command.c_str());
        // dpkg answers through its exit status, 0 when the relation holds; a run ended by a signal
        // must not count as a yes.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    }
}

// Wraps a bundle section in an otherwise fixed configuration. On a parse error the test is marked
// as failed and an empty model returned, so the caller still runs on to its own comparison.
ConfigModel model_of(const std::string& bundle) {
    const std::string text = R"({"productName": "My App", "version": "2.0.0-beta.1", "identifier": "org.example.app",
        "build": {"frontendDist": "."}, "app": {}, "bundle": )" + bundle + "}";
    auto model = parse_config(text, "test.conf.json", std::filesystem::temp_directory_path());
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(model) << model.error().to_string();
    return model.value_or(ConfigModel{});
}

// Long text is wrapped at 79 columns, counting the leading space: the first line ends at column
// 73, and " control" would take it to 81. A blank line between paragraphs is written as a space
// and a dot, since an empty line would end the control stanza.
TEST(DebControl, ProductFieldsWithTheDescriptionLast) {
    const auto model = model_of(R"({"publisher": "Example Ltd", "publisherEmail": "deb@example.org",
        "shortDescription": "an example",
        "longDescription": "First paragraph, long enough that it has to be wrapped at the width of a control file line, which is seventy-nine columns.\n\nSecond paragraph."})");
    EXPECT_EQ(emit_deb_control(model).value_or(""),
              "Package: my-app\n"
              "Version: 2.0.0~beta.1\n"
              "Maintainer: Example Ltd <deb@example.org>\n"
              "Section: web\n"
              "Priority: optional\n"
              "Description: an example\n"
              " First paragraph, long enough that it has to be wrapped at the width of a\n"
              " control file line, which is seventy-nine columns.\n"
              " .\n"
              " Second paragraph.\n");
}

// With an empty bundle the maintainer is "example", the middle part of the identifier
// org.example.app, and the description is the product name as written, not the package form
// my-app.
TEST(DebControl, WithoutPackageTextsTheProductNameAndPublisherServe) {
    const auto model = model_of("{}");
    EXPECT_EQ(emit_deb_control(model).value_or(""),
              "Package: my-app\nVersion: 2.0.0~beta.1\nMaintainer: example\nSection: web\nPriority: optional\n"
              "Description: My App\n");
}

TEST(DebControl, OfTheShippedConfiguration) {
    // Reads the file the build has already generated. The fallback text makes an unreadable file
    // show up plainly in the failure message.
    EXPECT_EQ(read_file(QUORVANTA_GENERATED_DIR "/debian-control").value_or("(unreadable)"),
              "Package: quorvanta\n"
              "Version: 0.1.0\n"
              "Maintainer: kemra <packages@kemra.example>\n"
              "Section: web\n"
              "Priority: optional\n"
              "Description: desktop window for the Quorvanta web application\n"
              " Quorvanta shows the hosted Quorvanta web application in a window of its own,\n"
              " with Debian's Chromium as its web engine. Pages of the application reach the\n"
              " program's native commands through a page bridge, and only the program's own\n"
              " local pages may call them.\n");
}

}  // namespace
}  // namespace quorvanta::codegen

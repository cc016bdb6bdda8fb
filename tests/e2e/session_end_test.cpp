// The end of a desktop session as the program meets it: a logout sends
// SIGTERM (a closed terminal SIGHUP, Ctrl+C SIGINT). The shipped program on a
// virtual desktop closes as its window's close would, ends with status 0 and
// its engine, and what the hosted page wrote just before is there at the
// next start.
#include "desktop_program.hpp"
#include "engine_harness.hpp"
#include "processes.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using casement::testing::HttpServer;
using quorvanta::testing::DesktopProgram;
using quorvanta::testing::Json;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;

// Writes a value into each of the page's stores, and reads them back.
constexpr std::string_view store_page = R"(<!doctype html><title>stores</title>
<script>
  const openDb = () => new Promise((resolve, reject) => {
    const request = indexedDB.open('app', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('kv');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
  window.write = async (value) => {
    localStorage.setItem('kept', value);
    document.cookie = 'kept=' + value + '; max-age=86400; path=/';
    const db = await openDb();
    await new Promise((resolve, reject) => {
      const tx = db.transaction('kv', 'readwrite');
      tx.objectStore('kv').put(value, 'kept');
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    return true;
  };
  window.read = async () => {
    const db = await openDb();
    const stored = await new Promise((resolve) => {
      const get = db.transaction('kv').objectStore('kv').get('kept');
      get.onsuccess = () => resolve(get.result === undefined ? null : get.result);
      get.onerror = () => resolve(null);
    });
    const cookie = (document.cookie.match(/(?:^|; )kept=([^;]*)/) || [null, null])[1];
    return { localStorage: localStorage.getItem('kept'), cookie, indexedDB: stored };
  };
</script>)";

bool show(DesktopProgram& program, const std::string& url) {
    if (!program.cdp->call("Page.navigate", {{"url", url}}, program.session)) return false;
    return wait_for<bool>([&]() -> std::optional<bool> {
               auto done = program.cdp->evaluate(program.session,
                                                 "document.readyState === 'complete' && typeof window.read", 10s);
               if (done && *done == "function") return true;
               return std::nullopt;
           })
        .has_value();
}

struct EndCase {
    const char* name;
    int signal;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class SessionEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(SessionEnd, EndsWithStatusZeroAndKeepsWhatThePageWrote) {
    if (auto missing = DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
    TempFolder folder;
    HttpServer hosted;
    hosted.serve_html("/", std::string(store_page));
    const std::string value = std::string("written-before-") + GetParam().name;
    {
        DesktopProgram program;
        ASSERT_EQ(program.start(QUORVANTA_PATH, folder.path()), "");
        ASSERT_TRUE(show(program, hosted.url("/")));
        auto written = program.cdp->evaluate(program.session, "window.write(" + Json(value).dump() + ")");
        ASSERT_EQ(written.value_or(Json()), true) << (written ? written->dump() : written.error());
        // A session ends while the program is busy being used, not after it has been idle.
        ASSERT_EQ(::kill(program.program->pid(), GetParam().signal), 0);
        EXPECT_EQ(program.program->wait_exit(), 0) << program.program->err();
        EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
            if (casement::testing::processes_in_group(program.engine).empty()) return true;
            return std::nullopt;
        })) << "the engine outlived the program";
    }
    DesktopProgram again;
    ASSERT_EQ(again.start(QUORVANTA_PATH, folder.path()), "");
    ASSERT_TRUE(show(again, hosted.url("/")));
    EXPECT_EQ(again.cdp->evaluate(again.session, "window.read()").value_or(Json()),
              (Json{{"localStorage", value}, {"cookie", value}, {"indexedDB", value}}));
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEnd,
                         ::testing::Values(EndCase{"SIGTERM", SIGTERM}, EndCase{"SIGHUP", SIGHUP},
                                           EndCase{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// reveal_item_in_dir against a recording file manager that owns
// org.freedesktop.FileManager1 on a private session bus (dbus-run-session).
#include "os/file_uri.hpp"
#include "opener_test_support.hpp"

#include "support/bus_serving.hpp"

#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace opener_test;

// The defaulted equality compares the order of the URIs too, so a list of calls can be checked
// whole.
struct ShowItemsCall {
    std::vector<std::string> uris;
    std::string startup_id;
    bool operator==(const ShowItemsCall&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable calls when a comparison
// fails.
void PrintTo(const ShowItemsCall& call, std::ostream* os) {
    *os << "ShowItems(";
    for (const auto& uri : call.uris) *os << uri << " ";
    *os << "'" << call.startup_id << "')";
}

// Records each ShowItems call under mutex_; calls() hands out a copy taken under the same lock, so
// a test can read while the bus is being served.
class RecordingFileManager {
public:
    // Owns the name until destroyed. `fail` makes every call answer an error.
    explicit RecordingFileManager(bool fail = false) : fail_(fail) {
        // Any step that fails returns with ready_ still false and nothing served, so a test
        // asserts ready() before it relies on the manager.
        if (sd_bus_open_user(&bus_) < 0) return;
        if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                     vtable, this) < 0)
            return;
        // The object is registered before the name is requested, so whoever finds the name also
        // finds the object. Without the queue flag, a name that is already owned makes this fail
        // rather than wait.
        if (sd_bus_request_name(bus_, "org.freedesktop.FileManager1", 0) < 0) return;
        ready_ = true;
        serving_.emplace(bus_);
    }
    ~RecordingFileManager() {
        // Serving uses the same connection, so it has to end before the connection is flushed and
        // closed.
        serving_.reset();
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    bool ready() const { return ready_; }
    std::vector<ShowItemsCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    static int show_items(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<RecordingFileManager*>(userdata);
        char** uris = nullptr;
        const char* startup_id = nullptr;
        // The array and its strings are allocated for the caller, hence the free of each string
        // and then of the array. The loop also accepts a null array.
        if (int r = sd_bus_message_read_strv(m, &uris); r < 0) return r;
        ShowItemsCall call;
        for (char** u = uris; u && *u; ++u) {
            call.uris.emplace_back(*u);
            free(*u);
        }
        free(uris);
        if (int r = sd_bus_message_read(m, "s", &startup_id); r < 0) return r;
        // The string read with "s" belongs to the message, so it is copied before the handler
        // returns.
        call.startup_id = startup_id;
        {
            // The call is recorded before any answer goes out, and also when fail_ is set, so a
            // caller that has its reply can count on finding the call in calls().
            std::lock_guard lock(self->mutex_);
            self->calls_.push_back(std::move(call));
        }
        if (self->fail_) return sd_bus_error_set(error, "org.example.FileManager.Broken", "the view cannot be shown");
        return sd_bus_reply_method_return(m, "");
    }

    // sd-bus keeps pointing at this table, so it has static storage. "ass" is an array of strings
    // followed by one string, the order in which show_items reads them.
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ShowItems", "ass", "", show_items, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    bool fail_;
    sd_bus* bus_ = nullptr;
    bool ready_ = false;
    std::optional<quorvanta::testing::BusServing> serving_;
    std::mutex mutex_;
    std::vector<ShowItemsCall> calls_;
};

class RevealOverDbusTest : public testing::Test {
protected:
    void SetUp() override {
        // Only a bus made for this run may be used: a real file manager must
        // never see test calls.
        if (!std::getenv("OPENER_TEST_PRIVATE_BUS") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a private session bus (dbus-run-session)";
        standins.install("xdg-open");
        // The space, ü, % and # in these names all need escaping in a file URI.
        for (const char* dir : {"one", "two", "odd name ü%"}) fs::create_directories(standins.root() / dir);
        for (const char* file : {"one/a.txt", "one/b.txt", "two/c.txt", "odd name ü%/#d"})
            std::ofstream(standins.root() / file) << "x";
    }
    std::string path(const char* relative) const { return (standins.root() / relative).string(); }
    std::string uri(const char* relative) const { return casement::os::file_uri(path(relative)); }

    // Declared before the service, so PATH is already replaced when the service is set up and is
    // restored only after its workers have been joined.
    StandIns standins;
    ServiceUnderTest opener;
};

TEST_F(RevealOverDbusTest, OneCallPerFolderInOrderOfPaths) {
    RecordingFileManager manager;
    ASSERT_TRUE(manager.ready());
    auto reply = opener.call("reveal_item_in_dir",
                             {{"paths", {path("two/c.txt"), path("one/a.txt"), path("odd name ü%/#d"), path("one/b.txt")}}});
    EXPECT_EQ(outcome(reply), "null");
    EXPECT_EQ(manager.calls(), (std::vector<ShowItemsCall>{{{uri("two/c.txt")}, ""},
                                                           {{uri("one/a.txt"), uri("one/b.txt")}, ""},
                                                           {{uri("odd name ü%/#d")}, ""}}));
    // uri() calls file_uri itself, so one result is pinned to literal text here: the space becomes
    // %20, the two UTF-8 bytes of ü %C3%BC, % becomes %25 and # becomes %23.
    EXPECT_EQ(uri("odd name ü%/#d"), "file://" + standins.root().string() + "/odd%20name%20%C3%BC%25/%23d");
    EXPECT_TRUE(standins.calls().empty());
}

TEST_F(RevealOverDbusTest, RelativePathsAndFoldersAsItems) {
    RecordingFileManager manager;
    ASSERT_TRUE(manager.ready());
    // Relative paths resolve against this folder; the StandIns destructor puts the old one back.
    // "../two/" loses its trailing slash and is shown as an item of the root folder.
    fs::current_path(standins.root() / "one");
    EXPECT_EQ(outcome(opener.call("reveal_item_in_dir", {{"paths", {"./a.txt", "../two/"}}})), "null");
    EXPECT_EQ(manager.calls(), (std::vector<ShowItemsCall>{{{uri("one/a.txt")}, ""}, {{uri("two")}, ""}}));
}

TEST_F(RevealOverDbusTest, PathRuleFailureShowsNothing) {
    RecordingFileManager manager;
    ASSERT_TRUE(manager.ready());
    // The first path exists, yet nothing is shown: one bad path stops the command before the first
    // call.
    EXPECT_EQ(outcome(opener.call("reveal_item_in_dir", {{"paths", {path("one/a.txt"), path("one/missing")}}})),
              "error: path doesn't exist");
    EXPECT_TRUE(manager.calls().empty());
}

TEST_F(RevealOverDbusTest, WithoutFileManagerTheFolderIsOpened) {
    EXPECT_EQ(outcome(opener.call("reveal_item_in_dir", {{"paths", {path("one/a.txt"), path("two/c.txt")}}})), "null");
    using Calls = std::vector<std::vector<std::string>>;
    // With no owner of the name, the containing folder is opened instead of the item, once for
    // each folder.
    EXPECT_EQ(standins.calls(), (Calls{{"xdg-open", path("one")}, {"xdg-open", path("two")}}));
}

TEST_F(RevealOverDbusTest, FileManagerErrorFailsTheCommand) {
    RecordingFileManager manager(/*fail=*/true);
    ASSERT_TRUE(manager.ready());
    EXPECT_EQ(outcome(opener.call("reveal_item_in_dir", {{"paths", {path("one/a.txt"), path("two/c.txt")}}})),
              "error: the file manager could not show " + path("one") +
                  ": the view cannot be shown (org.example.FileManager.Broken)");
    // Two folders were asked for, but the error on the first ends the command before the second is
    // tried.
    EXPECT_EQ(manager.calls().size(), 1u);
}

}  // namespace

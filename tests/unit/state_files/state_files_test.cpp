// The state-file helper on POSIX: odd files are refused without blocking, saves respect links, modes and
// other writers.
#include "platform/state_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "support/fifo_watchdog.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace krv::platform {
namespace {

namespace fs = std::filesystem;
using test::finishes_without_a_writer;
using test::listing;
using test::read_bytes;
using test::write_bytes;

std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const FileError& e) {
        return e.what();
    }
    return "no error";
}

class StateFiles : public testing::Test {
  protected:
    test::ScratchDir dir;
};

TEST_F(StateFiles, ReadsRegularFilesAndLinksToThem) {
    write_bytes("plain.csv", "content");
    fs::create_directory("dotfiles");
    write_bytes("dotfiles/real.csv", "through the link");
    fs::create_symlink("dotfiles/real.csv", "linked.csv");
    EXPECT_EQ(read_state_file("plain.csv"), "content");
    EXPECT_EQ(read_state_file("linked.csv"), "through the link");
    EXPECT_EQ(read_state_file("missing.csv"), std::nullopt);
    fs::create_symlink("nowhere.csv", "dangling.csv");
    EXPECT_EQ(read_state_file("dangling.csv"), std::nullopt) << "a link to nothing is no file";
}

// Anything but a regular file is refused at once: a FIFO nobody writes to would block the reader for
// ever, and a device such as /dev/zero would feed it without end.
TEST_F(StateFiles, RefusesEverythingButRegularFilesWithoutBlocking) {
    ASSERT_EQ(::mkfifo("fifo.csv", 0600), 0);
    fs::create_directory("folder.csv");
    fs::create_symlink("/dev/zero", "zero.csv");
    fs::create_symlink("/dev/null", "null.csv");
    const struct {
        std::string file;
        std::string error;
    } cases[] = {
        {"fifo.csv", "fifo.csv: Not a regular file"},
        {"folder.csv", "folder.csv: Is a directory"},
        {"zero.csv", "zero.csv: Not a regular file"},
        {"null.csv", "null.csv: Not a regular file"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_TRUE(finishes_without_a_writer("fifo.csv",
                                              [&] { error = error_of([&] { read_state_file(c.file); }); }))
            << c.file << " blocked";
        EXPECT_EQ(error, c.error);
    }
}

// A file's size is checked before reading, and the reading itself stops one byte past the limit: files
// under /proc report a size of 0 and still have content, and a file may grow while it is read.
TEST_F(StateFiles, ReadsNoMoreThanTheLimit) {
    write_bytes("five.csv", "12345");
    EXPECT_EQ(read_state_file("five.csv", 5), "12345");
    EXPECT_EQ(error_of([] { read_state_file("five.csv", 4); }), "five.csv: File too large (over 4 bytes)");
    ASSERT_EQ(fs::file_size("/proc/self/status"), 0U);
    EXPECT_EQ(error_of([] { read_state_file("/proc/self/status", 16); }),
              "/proc/self/status: File too large (over 16 bytes)");
}

TEST_F(StateFiles, WritesThroughSymbolicLinksToTheirTarget) {
    fs::create_directories("repo/layouts");
    write_bytes("repo/layouts/real.csv", "old");
    fs::create_symlink("repo/layouts/real.csv", "direct.csv");     // relative to this folder
    fs::create_symlink("layouts/real.csv", "repo/inner.csv");      // relative to the link's own folder
    fs::create_symlink("repo/inner.csv", "chained.csv");           // a link to a link
    fs::create_symlink("repo/layouts/new.csv", "first-save.csv");  // the target does not exist yet

    const struct {
        std::string link;
        std::string target;
    } cases[] = {
        {"direct.csv", "repo/layouts/real.csv"},
        {"chained.csv", "repo/layouts/real.csv"},
        {"first-save.csv", "repo/layouts/new.csv"},
    };
    for (const auto& c : cases) {
        write_state_file(c.link, "saved through " + c.link);
        EXPECT_TRUE(fs::is_symlink(c.link)) << c.link << " was replaced by a plain file";
        EXPECT_EQ(read_bytes(c.target), "saved through " + c.link);
    }
    EXPECT_EQ(listing("repo/layouts"), (std::set<std::string>{"real.csv", "new.csv"}));
    EXPECT_EQ(listing("."), (std::set<std::string>{"repo", "direct.csv", "chained.csv", "first-save.csv"}));
}

TEST_F(StateFiles, KeepsTheFilesPermissions) {
    const struct {
        fs::perms mode;
    } cases[] = {
        {fs::perms::owner_read | fs::perms::owner_write},
        {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
        {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_write}};
    for (const auto& c : cases) {
        write_bytes("kept.csv", "old");
        fs::permissions("kept.csv", c.mode);
        write_state_file("kept.csv", "new");
        EXPECT_EQ(read_bytes("kept.csv"), "new");
        EXPECT_EQ(static_cast<int>(fs::status("kept.csv").permissions()), static_cast<int>(c.mode));
    }
}

// The superuser may write any file, and the tests run as the superuser: what is tested here is the
// program's own look at the permissions, which holds for every user.
TEST_F(StateFiles, DoesNotReplaceAReadOnlyFile) {
    write_bytes("frozen.csv", "the user's layout");
    fs::permissions("frozen.csv", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_symlink("frozen.csv", "link-to-frozen.csv");
    for (const std::string file : {"frozen.csv", "link-to-frozen.csv"}) {
        EXPECT_EQ(error_of([&] { write_state_file(file, "replaced"); }), file + ": Permission denied");
    }
    EXPECT_EQ(read_bytes("frozen.csv"), "the user's layout");
    EXPECT_EQ(listing("."), (std::set<std::string>{"frozen.csv", "link-to-frozen.csv"}));
}

// Temporaries of ours that an interrupted save left are removed by the next save of the same file; a
// temporary that another running instance is writing right now (it holds a lock on it) is not, and
// nothing that merely looks like ours is touched.
TEST_F(StateFiles, RemovesOnlyOurOwnStaleTemporaries) {
    const std::set<std::string> others = {
        "1920x1080.csv.tmp0123456789ABCDEF",   // not our digits
        "1920x1080.csv.tmp0123456789abcde",    // one digit short
        "1920x1080.csv.tmp0123456789abcdef0",  // one too many
        "1920x1080.csv.bak",
        "2560x1440.csv.tmp0123456789abcdef",  // another file's: removed at that file's next save
        "1920x1080.csv.tmpfedcba9876543210",  // in use by another writer
    };
    for (const auto& name : others)
        write_bytes(name, "x");
    for (const std::string stale : {"1920x1080.csv.tmp0123456789abcdef", "1920x1080.csv.tmp00000000deadbeef"})
        write_bytes(stale, "left by a crash");
    fs::create_directory("1920x1080.csv.tmp1111111111111111");  // not a file: not ours
    const int busy = ::open("1920x1080.csv.tmpfedcba9876543210", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    write_state_file("1920x1080.csv", "saved");

    ::close(busy);
    std::set<std::string> expected = others;
    expected.insert("1920x1080.csv");
    expected.insert("1920x1080.csv.tmp1111111111111111");
    EXPECT_EQ(listing("."), expected);
    EXPECT_EQ(read_bytes("1920x1080.csv"), "saved");
}

}  // namespace
}  // namespace krv::platform

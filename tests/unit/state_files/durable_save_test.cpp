// A save reaches the disk in the order that survives a power cut: the data before the rename, the folder
// after it.
//
// What a power cut leaves cannot be tested here; the order of the calls that decide it can. This test binary
// puts its own fsync and renameat in front of the C library's (a definition in the executable wins over
// the shared library's), records each call, and passes it on.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/state_files.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace {

std::vector<std::string>* recorded = nullptr;  // set while a test records

template <typename F>
F next_definition(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = next_definition<int (*)(int)>("fsync");
    if (recorded != nullptr) {
        struct stat st {};
        ::fstat(fd, &st);
        recorded->push_back(S_ISDIR(st.st_mode) ? "fsync(folder)" : "fsync(file)");
    }
    return real(fd);
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    static const auto real = next_definition<int (*)(int, const char*, int, const char*)>("renameat");
    if (recorded != nullptr) recorded->push_back(std::string("rename(") + to + ")");
    return real(from_dir, from, to_dir, to);
}

namespace krv::platform {
namespace {

TEST(DurableSave, FlushesTheDataBeforeAndTheFolderAfterTheRename) {
    test::ScratchDir dir;
    for (const bool exists : {false, true}) {
        std::vector<std::string> calls;
        recorded = &calls;
        write_state_file("1920x1080.csv", exists ? "second" : "first");
        recorded = nullptr;
        EXPECT_EQ(calls, (std::vector<std::string>{"fsync(file)", "rename(1920x1080.csv)", "fsync(folder)"}))
            << (exists ? "replacing" : "creating");
    }
    EXPECT_EQ(test::read_bytes("1920x1080.csv"), "second");
}

}  // namespace
}  // namespace krv::platform

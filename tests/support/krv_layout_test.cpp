// krv_layout: the rows it is given are the rows the program reads, and a line that is no row writes nothing.
// With --append they follow the file's own rows.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <string>
#include <vector>

#include "support/layout_rows.h"
#include "support/scratch_dir.h"

namespace krv::test {
namespace {

// Runs the tool with `input` on its standard input; its exit status.
int run_tool(const std::string& arguments, const std::string& input) {
    const std::string command = std::string(KRV_LAYOUT_TOOL) + " " + arguments + " 2>/dev/null";
    FILE* tool = popen(command.c_str(), "w");
    if (tool == nullptr) return -1;
    std::fwrite(input.data(), 1, input.size(), tool);
    const int status = pclose(tool);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KrvLayout, WritesTheRowsItIsGivenAsTheProgramReadsThem) {
    ScratchDir dir(ScratchDir::Enter::kNo);
    const std::string file = dir.file("2560x1440.csv");
    ASSERT_EQ(run_tool(file,
                       "xterm\tSample 1\t40\t100\t640\t400\n"
                       "xterm\tSample, \"2\"\t-720\t-100\t640\t400\t2\t1\n"),
              0);
    EXPECT_EQ(read_layout_rows(file),
              (std::vector<LayoutRow>{{"xterm", "Sample 1", 40, 100, 640, 400, 1, false},
                                      {"xterm", "Sample, \"2\"", -720, -100, 640, 400, 2, true}}));
    EXPECT_EQ(read_bytes(file), layout_bytes(read_layout_rows(file))) << "not as a save writes it";

    ASSERT_EQ(run_tool("--append " + file, "editor\t\t1\t2\t3\t4\t1\n"), 0);
    EXPECT_EQ(read_layout_rows(file).size(), 3u);
    EXPECT_EQ(read_layout_rows(file).back(), (LayoutRow{"editor", "", 1, 2, 3, 4, 1, false}));
}

TEST(KrvLayout, ALineThatIsNoRowWritesNothing) {
    ScratchDir dir(ScratchDir::Enter::kNo);
    const std::string file = dir.file("2560x1440.csv");
    write_layout(file, {layout_row("kept", "as it was", 1, 2, 3, 4)});
    const std::string before = read_bytes(file);
    for (const char* line : {"a\tb\t1\t2\t3\n", "a\tb\t1\t2\tx\t4\n", "a\tb\t1\t2\t3\t4\t1\t2\n",
                             "a\tb\t1\t2\t3\t4\t1\t0\textra\n"}) {
        EXPECT_EQ(run_tool("--append " + file, line), 2) << line;
        EXPECT_EQ(read_bytes(file), before) << line;
    }
}

}  // namespace
}  // namespace krv::test

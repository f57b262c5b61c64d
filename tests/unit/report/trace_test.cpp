// The start-up trace: what a line holds, where the lines go, and that a trace turned off writes nothing.
#include "report/trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace krv::report {
namespace {

// These tests drive the trace through its free functions and read back what came out, either from
// a vector filled by a sink or from a file on disk. Both ways end in parse(), which takes a line
// apart in one order: tag, wall clock, milliseconds, phase, and whatever is left as detail. The
// trace is not an object a test owns, so the fixture turns it off after each test.
struct Line {
    long long wall_ns = 0;
    // No valid line holds -1: if the text ends before this field, extraction leaves the default in
    // place, and the comparisons with 0.0 fail.
    double since_ms = -1;
    std::string phase;
    std::string detail;
};

Line parse(const std::string& text) {
    std::istringstream in(text);
    std::string tag;
    Line line;
    in >> tag >> line.wall_ns >> line.since_ms >> line.phase;
    EXPECT_EQ(tag, "krv-trace") << text;
    // The detail is the rest of the line, inner spaces included ("12 windows"). When the line ends
    // at the phase, nothing is read and the detail stays empty.
    std::getline(in >> std::ws, line.detail);
    return line;
}

std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class Trace : public ::testing::Test {
  protected:
    // The sink of the first test refers to a vector local to the test body, so tracing must not go
    // on past the test.
    void TearDown() override { start_trace(""); }
};

TEST_F(Trace, LinesCarryTheWallClockTheTimeSinceTheFirstAndThePhase) {
    std::vector<std::string> lines;
    set_trace_sink([&](const std::string& line) { lines.push_back(line); });
    EXPECT_TRUE(tracing());
    const auto before = std::chrono::system_clock::now().time_since_epoch();
    trace("process-start");
    trace("restore-end", "12 windows");
    const auto after = std::chrono::system_clock::now().time_since_epoch();

    ASSERT_EQ(lines.size(), 2u);
    const Line first = parse(lines[0]);
    const Line second = parse(lines[1]);
    EXPECT_EQ(first.phase, "process-start");
    EXPECT_EQ(first.detail, "");
    // Exactly zero, since the first line is itself the point the later ones are measured from.
    EXPECT_EQ(first.since_ms, 0.0);
    EXPECT_EQ(second.phase, "restore-end");
    EXPECT_EQ(second.detail, "12 windows");
    EXPECT_GE(second.since_ms, 0.0);
    EXPECT_GE(first.wall_ns, std::chrono::duration_cast<std::chrono::nanoseconds>(before).count());
    EXPECT_LE(second.wall_ns, std::chrono::duration_cast<std::chrono::nanoseconds>(after).count());
    EXPECT_LE(first.wall_ns, second.wall_ns);
}

TEST_F(Trace, AFileIsWrittenAfreshAndATraceTurnedOffWritesNothing) {
    test::ScratchDir dir(test::ScratchDir::Enter::kNo);
    const auto file = dir.path() / "trace.txt";
    // If the file were appended to, this line would survive and the count below would be 2.
    std::ofstream(file) << "a line of an earlier run\n";

    ASSERT_TRUE(start_trace(file.string()));
    trace("qt-ready");
    // An empty path is a successful request to turn the trace off, hence true; the false in the
    // next test means the file could not be opened.
    ASSERT_TRUE(start_trace(""));
    EXPECT_FALSE(tracing());
    trace("never-written");

    const std::vector<std::string> lines = lines_of(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(parse(lines[0]).phase, "qt-ready");
}

TEST_F(Trace, AFileThatCannotBeCreatedTurnsTheTraceOff) {
    test::ScratchDir dir(test::ScratchDir::Enter::kNo);
    EXPECT_FALSE(start_trace((dir.path() / "no such folder" / "trace.txt").string()));
    EXPECT_FALSE(tracing());
}

}  // namespace
}  // namespace krv::report

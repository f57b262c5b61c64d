// The virtual-clock scheduler: due-time and posting order, advancing, work from other threads.
#include "shell/virtual_clock_scheduler.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace krv::shell {
namespace {

// Jobs append their label; the order of the log is the order they ran in.
struct Recorder {
    VirtualClockScheduler ui;
    std::mutex mutex;
    std::vector<std::string> ran;

    // The job holds a pointer to this Recorder, which must therefore outlive the job and stay
    // where it is.
    std::function<void()> job(std::string label) {
        return [this, label = std::move(label)] {
            std::lock_guard guard(mutex);
            ran.push_back(label);
        };
    }
};

TEST(VirtualClockScheduler, RunsByDueTimeThenPostingOrder) {
    Recorder r;
    r.ui.schedule(200, r.job("a"));
    r.ui.schedule(0, r.job("b"));
    r.ui.schedule(100, r.job("c"));
    r.ui.schedule(0, r.job("d"));
    r.ui.schedule(100, r.job("e"));

    r.ui.run_until_idle();

    // Due at 0: b, d; at 100: c, e; at 200: a. The clock then rests at the last due time, 200.
    EXPECT_EQ(r.ran, (std::vector<std::string>{"b", "d", "c", "e", "a"}));
    EXPECT_EQ(r.ui.now_ms(), 200);
    EXPECT_EQ(r.ui.pending(), 0u);
}

TEST(VirtualClockScheduler, AdvanceRunsWhatIsDueAndNothingBefore) {
    Recorder r;
    r.ui.schedule(100, r.job("at 100"));

    r.ui.advance(99);
    EXPECT_TRUE(r.ran.empty());
    // The clock moves the full distance even when no job was due on the way.
    EXPECT_EQ(r.ui.now_ms(), 99);
    EXPECT_EQ(r.ui.pending(), 1u);

    r.ui.advance(1);
    EXPECT_EQ(r.ran, (std::vector<std::string>{"at 100"}));
    EXPECT_EQ(r.ui.now_ms(), 100);
}

TEST(VirtualClockScheduler, WorkScheduledMeanwhileIsTimedFromTheJobsDueTime) {
    Recorder r;
    // No clock reading here is negative, so -1 would show that the job never ran.
    std::int64_t seen_now = -1;
    r.ui.schedule(100, [&] {
        seen_now = r.ui.now_ms();
        r.ui.schedule(0, r.job("0 after 100"));
        r.ui.schedule(200, r.job("200 after 100"));
    });

    // The job runs with the clock at 100, not 250, so its follow-ups fall due at 100 and 300. The
    // first fits in this advance; the second needs the 50 more below.
    r.ui.advance(250);

    EXPECT_EQ(seen_now, 100);
    EXPECT_EQ(r.ran, (std::vector<std::string>{"0 after 100"}));
    EXPECT_EQ(r.ui.pending(), 1u);
    r.ui.advance(50);
    EXPECT_EQ(r.ran, (std::vector<std::string>{"0 after 100", "200 after 100"}));
}

TEST(VirtualClockScheduler, AcceptsWorkFromOtherThreadsAlsoWhileAJobRuns) {
    Recorder r;
    constexpr int kThreads = 4;
    constexpr int kJobs = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&r, t] {
            for (int i = 0; i < kJobs; ++i)
                r.ui.schedule(0, r.job(std::to_string(t) + ":" + std::to_string(i)));
        });
    }
    for (auto& thread : threads)
        thread.join();
    // A job that waits for another thread's posting: the queue must not be locked while it runs.
    r.ui.schedule(0, [&r] { std::thread([&r] { r.ui.schedule(0, r.job("from a job's thread")); }).join(); });

    r.ui.run_until_idle();

    // 4 threads × 50 jobs, plus the one posted from inside a job: 201. It is an ASSERT because
    // back() needs a non-empty log.
    ASSERT_EQ(r.ran.size(), std::size_t{kThreads * kJobs + 1});
    // All 200 others were queued earlier with the same due time, so this one comes last.
    EXPECT_EQ(r.ran.back(), "from a job's thread");
    // Each thread's own jobs keep their order.
    for (int t = 0; t < kThreads; ++t) {
        int next = 0;
        for (const std::string& label : r.ran) {
            // rfind from position 0 matches only at the start of the label, which picks out this
            // thread's jobs. `next` is both the number expected and the count, so a lost job shows
            // too.
            if (label.rfind(std::to_string(t) + ":", 0) == 0) {
                EXPECT_EQ(label, std::to_string(t) + ":" + std::to_string(next));
                ++next;
            }
        }
        EXPECT_EQ(next, kJobs);
    }
}

}  // namespace
}  // namespace krv::shell

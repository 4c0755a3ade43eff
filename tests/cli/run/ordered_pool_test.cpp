// The ordered worker pool on its own, with jobs that are numbers: results in job order whatever
// the threads finish first, the window bounding the jobs in flight, the first failed job in job
// order, a refusing sink, the cancel flag and a worker that cannot set up. Both ways of driving
// it: a producer with a sink thread (the batch) and a producer feeding from the sink's own thread
// (the grid).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "run/ordered_pool.h"

namespace kelvor::cli {
namespace {

using NumberPool = OrderedPool<int, int>;

// A job's result is its square; jobs wait a little, more for some, so that they finish out of
// order.
NumberPool::Setup Squares(std::atomic<int>& sunk, std::size_t window, std::atomic<bool>& outside) {
  return [&sunk, window, &outside](std::string&) -> NumberPool::Compute {
    return [&sunk, window, &outside](int& job, int& result) {
      // Job n is pushed only once n - window jobs went through the sink.
      if (static_cast<std::size_t>(job) >= sunk.load() + window) outside = true;
      std::this_thread::sleep_for(std::chrono::microseconds((job * 7919) % 13 * 50));
      result = job * job;
      return true;
    };
  };
}

TEST(OrderedPool, hands_results_over_in_job_order_within_the_window) {
  constexpr int kJobs = 300;
  // Windows of one job and of an odd number too: a producer that waits resumes at half the
  // window, never beyond it.
  const struct {
    unsigned threads;
    std::size_t window;
  } cases[] = {{1, 1}, {1, 2}, {3, 5}, {3, 6}, {8, 16}};
  for (const auto& [threads, window] : cases) {
    SCOPED_TRACE(std::to_string(threads) + " threads, window " + std::to_string(window));
    std::atomic<int> sunk{0};
    std::atomic<bool> outside{false};
    std::vector<int> got;
    const NumberPool::Sink sink = [&](int& result) {
      got.push_back(result);
      ++sunk;
      return true;
    };

    // A producer on this thread, the sink on a thread of its own, workers started as jobs wait.
    NumberPool pool(threads, window, nullptr, Squares(sunk, window, outside));
    ASSERT_TRUE(pool.StartWorker());
    ASSERT_TRUE(pool.WaitWorkersSetUp());
    StopReason drained = StopReason::kCancelled;
    std::string reason;
    ASSERT_TRUE(pool.StartSinkThread(
        "test-sink", [&] { drained = pool.Drain(sink); }, reason));
    for (int job = 0; job < kJobs; ++job)
      ASSERT_TRUE(pool.Push(job) && pool.StartWorkerIfWaiting());
    pool.Close();
    EXPECT_EQ(pool.Finish(StopReason::kDone), StopReason::kDone);
    EXPECT_EQ(drained, StopReason::kDone);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kJobs));
    for (int job = 0; job < kJobs; ++job) ASSERT_EQ(got[static_cast<std::size_t>(job)], job * job);
    EXPECT_FALSE(outside);

    // The producer feeding from the sink's thread, every worker started at once.
    got.clear();
    sunk = 0;
    NumberPool fed(threads, window, nullptr, Squares(sunk, window, outside));
    ASSERT_TRUE(fed.StartWorkers());
    int pushed = 0;
    const auto feed = [&] {
      while (pushed < kJobs && fed.HasRoom()) fed.Push(pushed++);
      if (pushed == kJobs) fed.Close();
    };
    EXPECT_EQ(fed.Finish(fed.Drain(sink, feed)), StopReason::kDone);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kJobs));
    for (int job = 0; job < kJobs; ++job) ASSERT_EQ(got[static_cast<std::size_t>(job)], job * job);
    EXPECT_FALSE(outside);
  }
}

// Job 30 fails at once; job 10 fails only after it. The sink still ends at job 10, having had
// every job before it, and no job after 30 is computed.
TEST(OrderedPool, ends_at_the_first_failed_job_in_job_order_not_in_time) {
  std::atomic<bool> thirtyFailed{false};
  std::atomic<int> lateComputed{0};
  const NumberPool::Setup setup = [&](std::string&) -> NumberPool::Compute {
    return [&](int& job, int& result) {
      result = job;
      if (job == 30) {
        thirtyFailed = true;
        return false;
      }
      if (job == 10) {
        // A guard, never reached: job 30 fails on another worker meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!thirtyFailed && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
      }
      if (job > 30 && thirtyFailed) ++lateComputed;
      return true;
    };
  };
  NumberPool pool(4, 64, nullptr, setup);
  ASSERT_TRUE(pool.StartWorkers());
  int pushed = 0;
  const auto feed = [&] {
    while (pushed < 100 && pool.HasRoom()) pool.Push(pushed++);
    if (pushed == 100) pool.Close();
  };
  std::vector<int> got;
  const StopReason drained = pool.Drain(
      [&](int& result) {
        got.push_back(result);
        return true;
      },
      feed);
  EXPECT_EQ(pool.Finish(drained), StopReason::kFailed);
  ASSERT_EQ(got.size(), 11u);
  EXPECT_EQ(got.back(), 10);
  EXPECT_TRUE(thirtyFailed);
  EXPECT_EQ(lateComputed, 0);
  EXPECT_FALSE(pool.HasRoom());
  const Failure failure = pool.FailureOf(StopReason::kFailed, {FailureKind::kData, "job 10"});
  EXPECT_EQ(failure.kind, FailureKind::kData);
  EXPECT_EQ(failure.message, "job 10");
}

TEST(OrderedPool, stops_for_a_refusing_sink_the_cancel_flag_or_a_worker_that_cannot_set_up) {
  const auto identity = [](std::string&) -> NumberPool::Compute {
    return [](int& job, int& result) {
      result = job;
      return true;
    };
  };
  // Runs 50 jobs through a pool fed from the sink's thread; the sink refuses job `refuse`.
  const auto run = [](NumberPool& pool, int refuse) {
    pool.StartWorkers();
    int pushed = 0;
    const auto feed = [&] {
      while (pushed < 50 && pool.HasRoom()) pool.Push(pushed++);
      if (pushed == 50) pool.Close();
    };
    const StopReason drained = pool.Drain([&](int& result) { return result != refuse; }, feed);
    return pool.FailureOf(pool.Finish(drained), {FailureKind::kData, "a job failed"});
  };

  NumberPool refused(2, 4, nullptr, identity);
  Failure failure = run(refused, 7);
  EXPECT_EQ(failure.kind, FailureKind::kOutputWrite);
  EXPECT_EQ(failure.message, "the output could not be written");

  std::atomic<int> cancel{SIGTERM};
  NumberPool cancelled(2, 4, &cancel, identity);
  failure = run(cancelled, -1);
  EXPECT_EQ(failure.kind, FailureKind::kInterrupted);
  EXPECT_EQ(failure.signal, SIGTERM);
  EXPECT_EQ(failure.message, "interrupted by signal " + std::to_string(SIGTERM));

  NumberPool broken(3, 4, nullptr, [](std::string& error) -> NumberPool::Compute {
    error = "cannot open the data";
    return {};
  });
  EXPECT_FALSE(broken.StartWorker() && broken.WaitWorkersSetUp());
  failure = run(broken, -1);
  EXPECT_EQ(failure.kind, FailureKind::kData);
  EXPECT_EQ(failure.message, "cannot open the data");
}

}  // namespace
}  // namespace kelvor::cli

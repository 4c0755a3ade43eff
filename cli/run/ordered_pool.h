// One ordered worker pipeline for every command that computes many independent pieces (the
// batch's chunks of lines, the grid's pieces of rows): jobs, numbered in the order they are
// pushed, are computed on worker threads, each with state of its own set up once (its models),
// and their results are handed to one sink in job order.
//
// - Memory stays bounded: at most `window` jobs are pushed and not yet through the sink; Push
//   waits for room.
// - The first failed job in job order ends the pipeline: jobs after it are not computed, and the
//   sink gets every result up to and including it (a job after it may fail first in time, and
//   the compare-and-swap on the lowest failed number keeps the order).
// - A raised cancel flag (a stop signal's number) stops every wait within kPoolPollInterval; a
//   sink blocked in a write is woken by StopSignals::WakeThread.
// - A worker that cannot set up (its data files) or cannot be started (no thread to be had)
//   stops the pipeline with SetupFailure.
// Workers start when asked: all at once (StartWorkers), a few at once (StartWorkersUpTo), or one
// more whenever jobs wait that no idle worker will take (StartWorkerIfWaiting), so that a short
// input starts few threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/failure.h"

namespace kelvor::cli {

// Why a pipeline ended.
enum class StopReason {
  kDone,         // every job pushed before Close went through the sink
  kFailed,       // the first failed job (in job order) went through the sink
  kSinkFailed,   // the sink refused a result (an output that cannot be written)
  kCancelled,    // the cancel flag was raised
  kSetupFailed,  // a worker could not set up or could not be started (SetupFailure says why)
};

// How often a waiting thread looks at the cancel flag, and how often a sink's tick runs (a
// progress bar, about ten times a second).
inline constexpr std::chrono::milliseconds kPoolPollInterval{50};
inline constexpr std::chrono::milliseconds kPoolTickInterval{100};

// The failure of a sink that could not take a result: an output that cannot be written.
Failure OutputWriteFailure();

// Starts thread running body under name (for top -H and profilers, at most 15 characters), with
// SIGINT and SIGTERM left to the calling thread; false with the system's reason otherwise.
bool StartNamedThread(std::thread& thread, const char* name, std::function<void()> body,
                      std::string& reason);

// The threads, counts and waits of an OrderedPool, apart from its job and result types.
class OrderedPoolBase {
 public:
  OrderedPoolBase(const OrderedPoolBase&) = delete;
  OrderedPoolBase& operator=(const OrderedPoolBase&) = delete;

  // Starts one worker; false (and the pipeline stopped, with "cannot start a worker thread: ..."
  // as SetupFailure) when the system has no thread to give.
  bool StartWorker();
  // Starts every worker, stopping at the first that cannot be started; false then.
  bool StartWorkers();
  // Starts workers until `count` of them (at most the thread count) run; false as StartWorkers.
  bool StartWorkersUpTo(unsigned count);
  // Starts another worker when jobs wait that no idle worker will take, up to the thread count.
  bool StartWorkerIfWaiting();
  // Waits until every worker started so far has set up (a stop signal wakes them from a wait on
  // a data file); false when one could not.
  bool WaitWorkersSetUp();

  // True while Push would take a job without waiting: room in the window, no failed job, not
  // stopping.
  bool HasRoom();
  // No more jobs: the sink ends with kDone once it has had every result.
  void Close();
  bool Stopping() const { return m_stop.load() || CancelSignal() != 0; }
  bool Failed() const { return m_firstFailed.load() != kNoJob; }
  int CancelSignal() const { return m_cancel != nullptr ? m_cancel->load() : 0; }

  // Runs body (which drains the results, see OrderedPool::Drain) on a thread of its own named
  // name; false with the system's reason.
  bool StartSinkThread(const char* name, std::function<void()> body, std::string& reason);
  // Waits for the sink thread; once the pipeline stops, wakes it from a system call that blocks
  // (a write to a full pipe).
  void JoinSinkThread();

  // Waits for the sink thread (when there is one), then stops the pipeline and waits for the
  // workers; the reason it ended: a setup failure first, then the cancel flag, then `drained`
  // (what the sink's Drain returned).
  StopReason Finish(StopReason drained);
  // Why a worker could not set up (kData) or be started (kResources).
  const Failure& SetupFailure() const { return m_setupFailure; }
  // What a finished pipeline fails with: SetupFailure; "interrupted by signal N"; failed (the
  // first failed job's) for kFailed; "the output could not be written" (kOutputWrite) for a
  // refused sink; done (the caller's own checks) for kDone. See WithCancel.
  Failure FailureOf(StopReason reason, Failure failed, Failure done = {}) const;
  // failure, made an interruption (kInterrupted with the signal; "interrupted by signal N" when
  // nothing else failed) when the cancel flag is raised: whatever else went wrong, the command
  // was stopped.
  Failure WithCancel(Failure failure) const;

 protected:
  static constexpr std::size_t kNoJob = SIZE_MAX;
  using Clock = std::chrono::steady_clock;

  OrderedPoolBase(unsigned threads, std::size_t window, const std::atomic<int>* cancel)
      : m_threads(threads), m_window(window), m_cancel(cancel) {}
  ~OrderedPoolBase() = default;

  virtual void WorkerLoop() = 0;
  virtual bool HasResult(std::size_t index) const = 0;  // under the lock

  // Under the lock. Each wake-up of a waiting thread is a system call for the thread that wakes
  // it and a switch of tasks on a processor the workers want; so the sink and the producer are
  // woken for work in runs, not one job at a time:
  // - the sink once two results it can write in turn are ready, or every job pushed has its
  //   result (a slow input's rows are not held back), or a job failed;
  // - the producer, once it waits, when half the window is free again.
  // Every other event (a failure, the end, a stop) wakes all, and every wait also ends within
  // kPoolPollInterval.
  bool SinkShouldWake() const;
  bool HasRoomToResume() const {
    return m_pushed - m_written <= m_window - std::max<std::size_t>(1, m_window / 2);
  }

  void Stop();
  void MarkFailed(std::size_t index);
  // A worker's setup is done; false (the pipeline stopped) when it failed with error.
  bool WorkerReady(bool ok, const std::string& error);
  // Under the lock: waits for room in the window; false when stopping.
  bool WaitForRoom(std::unique_lock<std::mutex>& lock);
  // Under the lock: waits for a queued job; false at the end of the input or when stopping.
  bool WaitForJob(std::unique_lock<std::mutex>& lock);
  // Under the lock: waits for the result of job `next`, running tick (unlocked) every
  // kPoolTickInterval since lastTick; false at the end of the input or when stopping.
  bool WaitForResult(std::unique_lock<std::mutex>& lock, std::size_t next,
                     const std::function<void()>& tick, Clock::time_point& lastTick);
  // The reason Drain stops for when WaitForResult gave up.
  StopReason EndReason();

  const unsigned m_threads;
  const std::size_t m_window;
  const std::atomic<int>* const m_cancel;

  // One lock; a condition for each kind of waiter, so an event wakes only the threads it
  // concerns: workers wait for jobs, the sink for results, the producer for room in the window,
  // the thread that joins the sink for its end. (A worker's notify_one for a result must reach
  // the sink: with another kind of waiter on the same condition it could wake that one instead,
  // and the sink would sleep until its poll interval ran out.)
  std::mutex m_mutex;
  std::condition_variable m_jobQueued;
  std::condition_variable m_resultReady;
  std::condition_variable m_roomFreed;
  std::condition_variable m_workerReady;
  std::condition_variable m_sinkEnded;
  std::size_t m_pushed = 0;   // jobs pushed, the next job's number
  std::size_t m_queued = 0;   // jobs waiting for a worker
  std::size_t m_written = 0;  // jobs through the sink
  bool m_inputDone = false;
  std::size_t m_sinkWaitsFor = kNoJob;  // the job whose result the sink waits for
  bool m_producerWaits = false;         // Push waits for room
  std::atomic<bool> m_stop{false};
  std::atomic<std::size_t> m_firstFailed{kNoJob};

 private:
  void NotifyAll();

  std::vector<std::thread> m_workers;
  unsigned m_idle = 0;          // workers waiting for a job
  unsigned m_workersReady = 0;  // workers that finished setting up (with or without success)
  Failure m_setupFailure;
  std::thread m_sinkThread;
  bool m_sinkDone = false;
};

template <typename Job, typename Result>
class OrderedPool final : public OrderedPoolBase {
 public:
  // Computes one job into result on a worker thread; false when the job failed (result says
  // why). result may be one the sink had before (its memory kept, a chunk of rows is some hundred
  // kilobytes): the function starts by clearing it.
  using Compute = std::function<bool(Job& job, Result& result)>;
  // Runs on each worker thread before its first job: the thread's Compute (which may hold the
  // thread's own models), or an empty one with one line in error.
  using Setup = std::function<Compute(std::string& error)>;
  // Takes one result, in job order; false when it cannot (kSinkFailed).
  using Sink = std::function<bool(Result& result)>;

  OrderedPool(unsigned threads, std::size_t window, const std::atomic<int>* cancel, Setup setup)
      : OrderedPoolBase(threads, window, cancel), m_setup(std::move(setup)) {}
  ~OrderedPool() {
    Stop();
    Finish(StopReason::kDone);
  }

  // Queues a job, waiting for room in the window; false when the pipeline stops.
  bool Push(Job job) {
    std::unique_lock lock(m_mutex);
    if (!WaitForRoom(lock)) return false;
    m_queue.emplace_back(m_pushed++, std::move(job));
    ++m_queued;
    lock.unlock();
    m_jobQueued.notify_one();
    return true;
  }

  // Hands every result to sink in job order on the calling thread, until the input is closed
  // and every job is through (kDone), a failed job is through (kFailed), the sink refuses one
  // (kSinkFailed) or the pipeline stops. feed, when given, runs before each wait (a producer on
  // the same thread pushes there while HasRoom); tick every kPoolTickInterval.
  StopReason Drain(const Sink& sink, const std::function<void()>& feed = {},
                   const std::function<void()>& tick = {}) {
    Clock::time_point lastTick = Clock::now();
    for (std::size_t next = 0;; ++next) {
      if (feed) feed();
      Slot slot;
      {
        std::unique_lock lock(m_mutex);
        if (!WaitForResult(lock, next, tick, lastTick)) return EndReason();
        auto node = m_results.extract(next);
        slot = std::move(node.mapped());
      }
      if (slot.state == State::kSkipped) return Stopped(StopReason::kFailed);
      if (!sink(slot.result)) return Stopped(StopReason::kSinkFailed);
      if (slot.state == State::kFailed) return Stopped(StopReason::kFailed);
      bool wakeProducer = false;
      {
        std::lock_guard lock(m_mutex);
        m_spare.push_back(std::move(slot.result));
        m_written = next + 1;
        wakeProducer = m_producerWaits && HasRoomToResume();
      }
      if (wakeProducer) m_roomFreed.notify_one();
      if (tick && Clock::now() - lastTick >= kPoolTickInterval) {
        tick();
        lastTick = Clock::now();
      }
    }
  }

 private:
  enum class State { kComputed, kFailed, kSkipped };
  struct Slot {
    Result result;
    State state = State::kComputed;
  };

  StopReason Stopped(StopReason reason) {
    Stop();
    return reason;
  }
  bool HasResult(std::size_t index) const override { return m_results.contains(index); }

  void WorkerLoop() override {
    std::string error;
    const Compute compute = m_setup(error);
    if (!WorkerReady(static_cast<bool>(compute), error)) return;
    while (true) {
      std::size_t index = 0;
      Job job{};
      Slot slot;
      {
        std::unique_lock lock(m_mutex);
        if (!WaitForJob(lock)) return;
        index = m_queue.front().first;
        job = std::move(m_queue.front().second);
        m_queue.pop_front();
        --m_queued;
        if (!m_spare.empty()) {
          slot.result = std::move(m_spare.back());
          m_spare.pop_back();
        }
      }
      // A job after the first failed one is not computed: the sink stops before it.
      if (index > m_firstFailed.load()) {
        slot.state = State::kSkipped;
      } else if (!compute(job, slot.result)) {
        slot.state = State::kFailed;
        MarkFailed(index);
      }
      bool wakeSink = false;
      {
        std::lock_guard lock(m_mutex);
        m_results.emplace(index, std::move(slot));
        wakeSink = SinkShouldWake();
      }
      if (wakeSink) m_resultReady.notify_one();
    }
  }

  const Setup m_setup;
  std::deque<std::pair<std::size_t, Job>> m_queue;
  std::map<std::size_t, Slot> m_results;
  // Results through the sink, kept for the next jobs: fresh memory of a chunk's size costs a
  // page fault for every page.
  std::vector<Result> m_spare;
};

}  // namespace kelvor::cli

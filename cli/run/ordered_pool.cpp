/*
 * Runs the threads and waits behind an ordered pipeline: a producer queues numbered jobs, workers
 * compute them, and one sink takes the results in number order. Counts of pushed, queued and
 * written jobs, guarded by one mutex, decide who may go on. The stop flag and the lowest failed
 * job number are atomics, so they can also be read without that mutex. Waits are bounded by the
 * poll interval, because a raised cancel flag notifies no condition. Finish comes last: it joins
 * the sink before the workers, then settles why the run ended.
 */
#include "run/ordered_pool.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "run/signals.h"

namespace kelvor::cli {

Failure OutputWriteFailure() {
  return {FailureKind::kOutputWrite, "the output could not be written"};
}

// A new thread inherits its creator's signal mask, so the block has to be in force while
// std::thread is constructed. The lambda keeps only the pointer name, so the string must outlive
// the start of the thread; literals do.
bool StartNamedThread(std::thread& thread, const char* name, std::function<void()> body,
                      std::string& reason) {
  try {
    const StopSignalsBlocked blocked;
    thread = std::thread([name, body = std::move(body)] {
      pthread_setname_np(pthread_self(), name);
      body();
    });
    return true;
  } catch (const std::system_error& e) {
    reason = e.code().message();
    return false;
  }
}

bool OrderedPoolBase::StartWorker() {
  std::thread worker;
  std::string reason;
  if (StartNamedThread(
          worker, "kelvor-worker", [this] { WorkerLoop(); }, reason)) {
    m_workers.push_back(std::move(worker));
    return true;
  }
  {
    std::lock_guard lock(m_mutex);
    if (!m_setupFailure)
      m_setupFailure = {FailureKind::kResources, "cannot start a worker thread: " + reason};
  }
  // Stop locks m_mutex itself, so the block above must have released it.
  Stop();
  return false;
}

bool OrderedPoolBase::StartWorkers() {
  return StartWorkersUpTo(m_threads);
}

bool OrderedPoolBase::StartWorkersUpTo(unsigned count) {
  const std::size_t wanted = std::min(count, m_threads);
  m_workers.reserve(wanted);
  while (m_workers.size() < wanted)
    if (!StartWorker()) return false;
  return true;
}

bool OrderedPoolBase::StartWorkerIfWaiting() {
  {
    std::lock_guard lock(m_mutex);
    // With 3 jobs queued and 2 workers idle one more starts; with 2 and 2 none does.
    if (m_workers.size() >= m_threads || m_queued <= m_idle) return true;
  }
  return StartWorker();
}

bool OrderedPoolBase::WaitWorkersSetUp() {
  std::unique_lock lock(m_mutex);
  while (m_workersReady < m_workers.size()) {
    if (CancelSignal() != 0)
      for (auto& worker : m_workers) StopSignals::WakeThread(worker.native_handle());
    m_workerReady.wait_for(lock, kPoolPollInterval);
  }
  return !m_setupFailure && !m_workers.empty();
}

bool OrderedPoolBase::HasRoom() {
  std::lock_guard lock(m_mutex);
  return m_pushed - m_written < m_window && !Failed() && !Stopping();
}

void OrderedPoolBase::Close() {
  {
    // Set under the lock, so that a waiter cannot miss the change between testing its condition
    // and going to sleep.
    std::lock_guard lock(m_mutex);
    m_inputDone = true;
  }
  m_jobQueued.notify_all();
  m_resultReady.notify_all();
}

bool OrderedPoolBase::StartSinkThread(const char* name, std::function<void()> body,
                                      std::string& reason) {
  return StartNamedThread(
      m_sinkThread, name,
      [this, body = std::move(body)] {
        body();
        {
          std::lock_guard lock(m_mutex);
          m_sinkDone = true;
        }
        m_sinkEnded.notify_all();
      },
      reason);
}

void OrderedPoolBase::JoinSinkThread() {
  if (!m_sinkThread.joinable()) return;
  std::unique_lock lock(m_mutex);
  while (!m_sinkDone) {
    if (Stopping()) {
      // The sink thread needs this mutex to take results and to set m_sinkDone, so it is not held
      // during the wake-up.
      lock.unlock();
      StopSignals::WakeThread(m_sinkThread.native_handle());
      lock.lock();
    }
    m_sinkEnded.wait_for(lock, kPoolPollInterval);
  }
  lock.unlock();
  m_sinkThread.join();
}

StopReason OrderedPoolBase::Finish(StopReason drained) {
  // The sink is joined before Stop, since a stopped pipeline makes WaitForResult give up on
  // results still to come.
  JoinSinkThread();
  Stop();
  for (auto& worker : m_workers)
    if (worker.joinable()) worker.join();
  if (m_setupFailure) return StopReason::kSetupFailed;
  if (CancelSignal() != 0) return StopReason::kCancelled;
  return drained;
}

Failure OrderedPoolBase::FailureOf(StopReason reason, Failure failed, Failure done) const {
  switch (reason) {
    case StopReason::kSetupFailed:
      return WithCancel(m_setupFailure);
    case StopReason::kCancelled:
      return WithCancel({});
    case StopReason::kFailed:
      return WithCancel(std::move(failed));
    case StopReason::kSinkFailed:
      return WithCancel(OutputWriteFailure());
    case StopReason::kDone:
      break;
  }
  return WithCancel(std::move(done));
}

Failure OrderedPoolBase::WithCancel(Failure failure) const {
  if (const int signal = CancelSignal(); signal != 0) {
    // An earlier failure keeps its message; only its kind and signal change.
    if (!failure) failure.message = "interrupted by signal " + std::to_string(signal);
    failure.kind = FailureKind::kInterrupted;
    failure.signal = signal;
  }
  return failure;
}

void OrderedPoolBase::NotifyAll() {
  m_jobQueued.notify_all();
  m_resultReady.notify_all();
  m_roomFreed.notify_all();
  m_workerReady.notify_all();
  m_sinkEnded.notify_all();
}

void OrderedPoolBase::Stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  NotifyAll();
}

void OrderedPoolBase::MarkFailed(std::size_t index) {
  std::size_t current = m_firstFailed.load();
  // A failed exchange reloads current. If jobs 7, 5 and 9 fail in that order, the value goes to 7,
  // then 5, and stays there.
  while (index < current && !m_firstFailed.compare_exchange_weak(current, index)) {
  }
}

bool OrderedPoolBase::WorkerReady(bool ok, const std::string& error) {
  {
    std::lock_guard lock(m_mutex);
    if (!ok) {
      if (!m_setupFailure) m_setupFailure = {FailureKind::kData, error};
      m_stop = true;
    }
    // A failed setup counts too, otherwise WaitWorkersSetUp would never finish.
    ++m_workersReady;
  }
  NotifyAll();
  return ok;
}

bool OrderedPoolBase::WaitForRoom(std::unique_lock<std::mutex>& lock) {
  if (m_pushed - m_written < m_window) return !Stopping();
  // With a window of 8, the producer blocks at 8 unwritten jobs and resumes at 4 or fewer.
  m_producerWaits = true;
  while (!HasRoomToResume() && !Stopping()) m_roomFreed.wait_for(lock, kPoolPollInterval);
  m_producerWaits = false;
  return !Stopping();
}

bool OrderedPoolBase::SinkShouldWake() const {
  const std::size_t next = m_sinkWaitsFor;
  if (next == kNoJob || !HasResult(next)) return false;
  // If the sink waits for job 4 and 9 jobs are pushed, result 4 alone does not wake it, but 4 and
  // 5 together do.
  return HasResult(next + 1) || next + 1 == m_pushed || Failed();
}

bool OrderedPoolBase::WaitForJob(std::unique_lock<std::mutex>& lock) {
  ++m_idle;
  while (m_queued == 0 && !m_inputDone && !Stopping())
    m_jobQueued.wait_for(lock, kPoolPollInterval);
  --m_idle;
  // Jobs still queued after Close are handed out; only a stop abandons them.
  return m_queued != 0 && !Stopping();
}

bool OrderedPoolBase::WaitForResult(std::unique_lock<std::mutex>& lock, std::size_t next,
                                    const std::function<void()>& tick,
                                    Clock::time_point& lastTick) {
  while (!HasResult(next) && !(m_inputDone && next == m_pushed) && !Stopping()) {
    m_sinkWaitsFor = next;
    m_resultReady.wait_for(lock, kPoolPollInterval);
    m_sinkWaitsFor = kNoJob;
    if (tick && Clock::now() - lastTick >= kPoolTickInterval) {
      // Unlocked, so that workers can store results while tick runs.
      lock.unlock();
      tick();
      lastTick = Clock::now();
      lock.lock();
    }
  }
  return !Stopping() && HasResult(next);
}

StopReason OrderedPoolBase::EndReason() {
  if (!Stopping()) return StopReason::kDone;
  return m_setupFailure ? StopReason::kSetupFailed : StopReason::kCancelled;
}

}  // namespace kelvor::cli

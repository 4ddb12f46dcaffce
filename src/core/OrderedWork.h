#pragma once

// Work over a numbered list on a few threads, its results taken in the list's order on the
// calling thread, with a bounded number of results waiting.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// The CPUs this process may run on (its affinity mask), at least 1.
unsigned UsableCpuCount();

// Threads for `items` pieces of work: UsableCpuCount(), capped at `cap` and at one thread
// per `minPerThread` items, so a handful of items stays on one thread (starting threads
// would cost more than they save). A `forced` count of 1 or more is taken as it stands.
unsigned ThreadsFor(std::size_t items, std::size_t minPerThread, unsigned cap, unsigned forced = 0);

namespace ordered_work {

// The results between the threads that make them and the one that takes them, which also
// makes results itself rather than wait while there is work to claim.
template <class Result>
class TQueue {
 public:
  explicit TQueue(std::size_t count, std::size_t window)
      : count_(count), window_(window), slots_(window) {}

  // The next index to work on, once it is within the window of the next one taken; nullopt
  // at the end or after Stop.
  std::optional<std::size_t> Claim() {
    std::unique_lock lock(mutex_);
    while (!stop_ && next_ < count_ && next_ >= taken_ + window_) {
      ++waitingForRoom_;
      room_.wait(lock);
      --waitingForRoom_;
    }
    if (stop_ || next_ >= count_) return std::nullopt;
    return next_++;
  }

  void Put(std::size_t index, Result result) {
    std::unique_lock lock(mutex_);
    slots_[index % window_].result.emplace(std::move(result));
    WakeTaker(lock, index);
  }

  void Fail(std::size_t index, std::exception_ptr error) {
    std::unique_lock lock(mutex_);
    slots_[index % window_].error = std::move(error);
    WakeTaker(lock, index);
  }

  // The result of the index after the last taken, or an index to work on first (nullopt
  // with the result); rethrows the result's error.
  std::pair<std::optional<Result>, std::optional<std::size_t>> TakeOrClaim() {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[taken_ % window_];
    while (!slot.result && !slot.error) {
      if (next_ < count_ && next_ < taken_ + window_) return {std::nullopt, next_++};
      takerWaiting_ = true;
      ready_.wait(lock);
      takerWaiting_ = false;
    }
    if (slot.error) std::rethrow_exception(std::exchange(slot.error, nullptr));
    std::optional<Result> result = std::move(slot.result);
    slot.result.reset();
    ++taken_;
    // One slot more gives room for one more claim.
    const bool wake = waitingForRoom_ > 0;
    lock.unlock();
    if (wake) room_.notify_one();
    return {std::move(result), std::nullopt};
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
  }

 private:
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr error;
  };

  // Only the result the taker waits for is worth waking it.
  void WakeTaker(std::unique_lock<std::mutex>& lock, std::size_t index) {
    const bool wake = takerWaiting_ && index == taken_;
    lock.unlock();
    if (wake) ready_.notify_one();
  }

  const std::size_t count_, window_;
  std::mutex mutex_;
  std::condition_variable room_, ready_;
  std::vector<Slot> slots_;
  std::size_t next_ = 0, taken_ = 0;
  std::size_t waitingForRoom_ = 0;
  bool takerWaiting_ = false;
  bool stop_ = false;
};

// One thread's part: claims and works until the end, with a worker made on the thread.
template <class Worker, class Result, class MakeWorker>
void WorkOnThread(TQueue<Result>& queue, MakeWorker& makeWorker) {
  std::unique_ptr<Worker> worker;  // made in place: a worker need not be movable
  try {
    worker.reset(new Worker(makeWorker()));
  } catch (...) {
    return;  // the other threads do the work; the calling one meets the failure itself
  }
  while (const auto i = queue.Claim()) {
    try {
      queue.Put(*i, (*worker)(*i));
    } catch (...) {
      queue.Fail(*i, std::current_exception());
    }
  }
}

// The calling thread's part: takes every result in order, and works too while the next one
// is not ready (on a busy machine it would otherwise wait for a thread not run yet).
template <class Worker, class Result, class MakeWorker, class Take>
void TakeAll(TQueue<Result>& queue, std::size_t count, MakeWorker& makeWorker, Take& take) {
  std::unique_ptr<Worker> own;
  for (std::size_t taken = 0; taken < count;) {
    auto [result, claimed] = queue.TakeOrClaim();
    if (result) {
      take(std::move(*result));
      ++taken;
      continue;
    }
    try {
      if (!own) own.reset(new Worker(makeWorker()));
      queue.Put(*claimed, (*own)(*claimed));
    } catch (...) {
      queue.Fail(*claimed, std::current_exception());
    }
  }
}

}  // namespace ordered_work

// Calls `take(work(i))` for every i in [0, count), `take` on the calling thread in the order
// of i. With `threads` above 1, `work` runs on that many threads, the calling one among them,
// each with a worker of its own made by `makeWorker()` on that thread (so a worker's state
// is never shared), while at most `window` results are made ahead of the one taken. With 1
// thread everything runs on the calling thread, in order. An exception from a worker or
// from `take` leaves by this call at its place in the order, once the threads have stopped.
template <class MakeWorker, class Take>
void RunInOrder(std::size_t count, unsigned threads, std::size_t window, MakeWorker makeWorker,
                Take take) {
  using Worker = std::invoke_result_t<MakeWorker&>;
  using Result = std::invoke_result_t<Worker&, std::size_t>;
  if (threads <= 1 || count <= 1) {
    Worker worker = makeWorker();
    for (std::size_t i = 0; i < count; ++i) take(worker(i));
    return;
  }
  ordered_work::TQueue<Result> queue(count, window < 1 ? 1 : window);
  std::vector<std::jthread> pool;
  // Stops and joins the threads on every way out, before the queue they use goes.
  struct TStopper {
    ordered_work::TQueue<Result>& queue;
    std::vector<std::jthread>& pool;
    ~TStopper() {
      queue.Stop();
      pool.clear();
    }
  } stopper{queue, pool};
  try {
    for (unsigned t = 1; t < threads; ++t)
      pool.emplace_back([&] { ordered_work::WorkOnThread<Worker>(queue, makeWorker); });
  } catch (const std::system_error&) {
    // The system gave fewer threads: those that started and this one do the work.
  }
  ordered_work::TakeAll<Worker>(queue, count, makeWorker, take);
}

// Work on a few threads taken in order: the order, the window, one worker per thread, and
// failures at their place.
#include "core/OrderedWork.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Uneven work, so that results are finished out of order.
std::size_t Busy(std::size_t i) {
  std::size_t v = i;
  for (std::size_t k = 0; k < (i * 7919) % 13; ++k) {
    std::this_thread::yield();
    v = v * 31 + k;
  }
  return v;
}

struct TOrderCase {
  std::size_t count;
  unsigned threads;
  std::size_t window;
};

TEST(OrderedWork, ResultsAreTakenInOrderOnTheCallingThreadWithinTheWindow) {
  const TOrderCase cases[] = {{0, 4, 8},   {1, 4, 8},     {5, 1, 1},   {100, 2, 1},
                              {100, 4, 3}, {1000, 8, 32}, {37, 16, 2}, {64, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.threads) +
                 " threads, window " + std::to_string(c.window));
    const std::size_t window = std::max<std::size_t>(c.window, 1);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<std::size_t> started{0}, taken{0}, overWindow{0};
    std::vector<std::size_t> order;
    bool offThread = false;
    RunInOrder(
        c.count, c.threads, c.window,
        [&] {
          return [&](std::size_t i) {
            // The taker counts a result just after the queue does, so one more may start.
            if (++started - taken > window + 1) ++overWindow;
            return std::pair{i, Busy(i)};
          };
        },
        [&](std::pair<std::size_t, std::size_t> r) {
          offThread = offThread || std::this_thread::get_id() != caller;
          EXPECT_EQ(r.second, Busy(r.first));
          order.push_back(r.first);
          ++taken;
        });
    std::vector<std::size_t> expected(c.count);
    for (std::size_t i = 0; i < c.count; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(offThread);
    EXPECT_EQ(overWindow, 0u);
  }
}

TEST(OrderedWork, EveryWorkerIsMadeAndUsedOnOneThreadOnly) {
  std::mutex mutex;
  std::set<std::thread::id> makers;
  std::atomic<int> made{0}, strayCalls{0};
  RunInOrder(
      500, 4, 8,
      [&] {
        const std::thread::id self = std::this_thread::get_id();
        {
          std::lock_guard lock(mutex);
          EXPECT_TRUE(makers.insert(self).second) << "two workers made on one thread";
        }
        ++made;
        // State of its own, touched without a lock: the thread sanitizer sees any sharing.
        return [self, &strayCalls, calls = std::size_t{0}](std::size_t i) mutable {
          if (std::this_thread::get_id() != self) ++strayCalls;
          return std::pair{Busy(i), ++calls};
        };
      },
      [](auto) {});
  EXPECT_LE(made, 4);
  EXPECT_GE(made, 1);
  EXPECT_EQ(strayCalls, 0);
}

TEST(OrderedWork, AFailureLeavesAtItsPlaceInTheOrder) {
  struct TFailCase {
    unsigned threads;
    bool inWorker;  // else in the taker
  };
  for (const TFailCase c : {TFailCase{1, true}, {4, true}, {1, false}, {4, false}}) {
    SCOPED_TRACE(std::to_string(c.threads) + (c.inWorker ? " threads, worker" : " threads, taker"));
    std::vector<std::size_t> order;
    try {
      RunInOrder(
          200, c.threads, 8,
          [&] {
            return [&](std::size_t i) {
              if (c.inWorker && i == 57) throw std::runtime_error("57");
              static_cast<void>(Busy(i));
              return i;
            };
          },
          [&](std::size_t i) {
            if (!c.inWorker && i == 57) throw std::runtime_error("57");
            order.push_back(i);
          });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "57");
    }
    ASSERT_EQ(order.size(), 57u);
    EXPECT_EQ(order.back(), 56u);
  }
}

TEST(OrderedWork, AThreadThatCannotMakeItsWorkerLeavesTheWorkToTheOthers) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> failedOnce{false};
  std::size_t next = 0;
  bool inOrder = true;
  RunInOrder(
      300, 4, 4,
      [&] {
        if (std::this_thread::get_id() != caller && !failedOnce.exchange(true))
          throw std::runtime_error("no worker");
        return [](std::size_t i) {
          static_cast<void>(Busy(i));
          return i;
        };
      },
      [&](std::size_t i) { inOrder = inOrder && i == next++; });
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(next, 300u);
}

TEST(OrderedWork, ThreadCountFollowsTheCpusTheWorkAndTheCap) {
  const unsigned cpus = UsableCpuCount();
  struct TCountCase {
    std::size_t items, minPerThread;
    unsigned cap, forced, expected;
  };
  const TCountCase cases[] = {
      {1000, 2, 8, 0, std::min(cpus, 8u)},    // many items: the CPUs, capped
      {1000, 2, 64, 0, std::min(cpus, 64u)},  //
      {10, 2, 8, 0, std::min(cpus, 5u)},      // one thread per two items
      {3, 2, 8, 0, 1},                        // a handful stays on one thread
      {0, 2, 8, 0, 1},                        //
      {1, 0, 8, 0, 1},                        // no minimum given
      {1000, 2, 8, 3, 3},                     // forced, whatever the work
      {1, 2, 8, 12, 12},                      //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + " items, forced " + std::to_string(c.forced));
    EXPECT_EQ(ThreadsFor(c.items, c.minPerThread, c.cap, c.forced), c.expected);
  }
}

TEST(OrderedWork, UsableCpusAreThoseOfTheAffinityMask) {
  cpu_set_t old;
  ASSERT_EQ(sched_getaffinity(0, sizeof old, &old), 0);
  EXPECT_EQ(UsableCpuCount(), static_cast<unsigned>(CPU_COUNT(&old)));
  // Narrowed to the CPU it runs on, as `taskset -c N` would.
  const int here = sched_getcpu();
  ASSERT_GE(here, 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(here, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(UsableCpuCount(), 1u);
  EXPECT_EQ(ThreadsFor(1000, 2, 8), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof old, &old), 0);
}

}  // namespace

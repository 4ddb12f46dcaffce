#include "core/OrderedWork.h"

#include <sched.h>

#include <algorithm>

unsigned UsableCpuCount() {
  // The affinity mask, not the machine's count: a container or `taskset` may allow fewer.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ThreadsFor(std::size_t items, std::size_t minPerThread, unsigned cap, unsigned forced) {
  if (forced > 0) return forced;
  const std::size_t byWork = items / std::max<std::size_t>(minPerThread, 1);
  const std::size_t n = std::min<std::size_t>({UsableCpuCount(), cap, byWork});
  return static_cast<unsigned>(std::max<std::size_t>(n, 1));
}

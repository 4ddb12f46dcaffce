#include "core/ExitGuard.h"

#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> gLiveGuards{0};
std::atomic<int> gPendingStatus{-1};

static_assert(std::atomic<int>::is_always_lock_free, "used from signal handlers");

}  // namespace

TExitGuard::TExitGuard() {
  gLiveGuards.fetch_add(1);
}

TExitGuard::~TExitGuard() {
  if (gLiveGuards.fetch_sub(1) == 1) {
    int status = gPendingStatus.load();
    if (status >= 0) ::_exit(status);
  }
}

void ExitNowOrAfterGuards(int status) {
  gPendingStatus.store(status);
  // A guard ending between the store and this test exits through its destructor instead.
  if (gLiveGuards.load() == 0) ::_exit(status);
}

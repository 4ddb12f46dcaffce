#include "core/FailureCause.h"

#include <cstring>
#include <utility>

namespace {

thread_local std::string tCause;

}  // namespace

void SetFailureCause(std::string text) {
  tCause = std::move(text);
}

void SetFailureCauseFromErrno(int error) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not be in `buffer`.
  tCause = ::strerror_r(error, buffer, sizeof buffer);
}

void ClearFailureCause() {
  tCause.clear();
}

std::string TakeFailureCause() {
  return std::exchange(tCause, {});
}

#include "crash/CrashStack.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <typeinfo>

namespace {

using TThrowFunction = void (*)(void*, std::type_info*, void (*)(void*));

std::atomic<bool> gRecording{false};
std::atomic<TThrowFunction> gRealThrow{nullptr};
thread_local TRawStack tLastThrow;

TThrowFunction RealThrow() {
  TThrowFunction f = gRealThrow.load();
  if (f == nullptr) {
    f = reinterpret_cast<TThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
    gRealThrow.store(f);
  }
  return f;
}

// The frames from `from` (a return address of the caller's caller) on: the recorder's own
// frames are left out whatever the unwinder counts them as. All of them when `from` is
// not among them.
[[gnu::noinline]] void Fill(TRawStack& stack, const void* from) {
  void* frames[kMaxStackFrames + 8];
  const int n = backtrace(frames, kMaxStackFrames + 8);
  int first = 0;
  while (first < n && frames[first] != from) ++first;
  if (first == n) first = 0;
  stack.count = 0;
  stack.firstIsExact = false;
  for (int i = first; i < n && stack.count < kMaxStackFrames; ++i) {
    stack.frames[stack.count++] = reinterpret_cast<std::uintptr_t>(frames[i]);
  }
  stack.when = std::time(nullptr);
}

}  // namespace

// The C++ runtime's throw, wrapped: it records the stack, then throws as it always does.
extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type,
                                         void (*destroy)(void*)) {
  if (gRecording.load(std::memory_order_relaxed)) Fill(tLastThrow, __builtin_return_address(0));
  RealThrow()(object, type, destroy);
  __builtin_unreachable();
}

void StartThrowStackRecording() {
  RealThrow();
  // The first backtrace loads the unwinder; done here, not in the middle of a failure.
  TRawStack warmUp;
  Fill(warmUp, nullptr);
  gRecording = true;
}

void StopThrowStackRecording() {
  gRecording = false;
}

const TRawStack& LastThrowStack() {
  return tLastThrow;
}

[[gnu::noinline]] TRawStack CaptureStack(int skip) {
  TRawStack stack;
  Fill(stack, __builtin_return_address(0));
  // The caller's own frame is the first; `skip` more go.
  const int drop = std::min(skip, stack.count);
  std::copy(stack.frames + drop, stack.frames + stack.count, stack.frames);
  stack.count -= drop;
  return stack;
}

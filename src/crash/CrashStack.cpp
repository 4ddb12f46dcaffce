#include "crash/CrashStack.h"

#include <dlfcn.h>
#include <execinfo.h>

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

// frames[0] of backtrace is in Fill itself, so `skip` counts the frames above Fill.
[[gnu::noinline]] void Fill(TRawStack& stack, int skip) {
  void* frames[kMaxStackFrames + 8];
  const int n = backtrace(frames, kMaxStackFrames + 8);
  stack.count = 0;
  stack.firstIsExact = false;
  for (int i = skip + 1; i < n && stack.count < kMaxStackFrames; ++i) {
    stack.frames[stack.count++] = reinterpret_cast<std::uintptr_t>(frames[i]);
  }
  stack.when = std::time(nullptr);
}

}  // namespace

// The C++ runtime's throw, wrapped: it records the stack, then throws as it always does.
extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type,
                                         void (*destroy)(void*)) {
  if (gRecording.load(std::memory_order_relaxed)) Fill(tLastThrow, 1);
  RealThrow()(object, type, destroy);
  __builtin_unreachable();
}

void StartThrowStackRecording() {
  RealThrow();
  // The first backtrace loads the unwinder; done here, not in the middle of a failure.
  TRawStack warmUp;
  Fill(warmUp, 0);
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
  Fill(stack, skip + 1);
  return stack;
}

#pragma once

#include <cstdint>
#include <ctime>

// Raw call stacks for the crash report: return addresses only, so recording is cheap and
// needs no memory; names and source lines are looked up when the report is built.
inline constexpr int kMaxStackFrames = 64;

struct TRawStack {
  std::uintptr_t frames[kMaxStackFrames] = {};
  int count = 0;
  // The first frame is the faulting instruction itself, not a return address.
  bool firstIsExact = false;
  std::time_t when = 0;
};

// While recording is on, every throw of a C++ exception records the stack of the throwing
// thread, so the report shows where an error was raised, not where it was caught.
void StartThrowStackRecording();
void StopThrowStackRecording();
// The stack of the last throw on this thread; count 0 when none was recorded.
const TRawStack& LastThrowStack();
// The caller's stack, from the caller on; `skip` frames from the caller up are left out.
TRawStack CaptureStack(int skip = 0);

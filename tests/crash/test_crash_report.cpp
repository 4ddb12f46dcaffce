// The Qt-free part of the crash report: its sections, the stack recorded at a throw, and the
// file a fatal signal leaves for the next start.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "crash/CrashFile.h"
#include "crash/CrashReport.h"
#include "crash/CrashStack.h"
#include "support/Fixture.h"

using fixture::TempDir;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

[[gnu::noinline]] void ThrowFromDeepInside(int depth) {
  if (depth > 0) {
    ThrowFromDeepInside(depth - 1);
    asm volatile("");  // no tail call: every level stays on the stack
    return;
  }
  throw std::runtime_error("disk on fire");
}

[[gnu::noinline]] void DereferenceNull() {
  volatile int* volatile nothing = nullptr;
  *nothing = 1;
}

[[gnu::noinline]] void ExecuteATrap() {
  __builtin_trap();
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerOwnsSegv = true;  // AddressSanitizer reports SIGSEGV itself
#else
constexpr bool kSanitizerOwnsSegv = false;
#endif

TEST(CrashReport, MessageEndsInAFullStopWithWindowsLineBreaks) {
  const std::pair<const char*, const char*> cases[] = {
      {"Disk full", "Disk full."},
      {"Disk full.", "Disk full."},
      {"", "."},
      {"one\ntwo", "one\r\ntwo."},
      {"one\r\ntwo\rthree.", "one\r\ntwo\r\nthree."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormaliseCrashMessage(in), out) << in;
  EXPECT_EQ(SeparatorLine(), std::string(78, '-') + "\r\n");
}

TEST(CrashReport, TheStackOfAThrowNamesTheThrowingFunction) {
  StartThrowStackRecording();
  TCrashInfo info;
  try {
    ThrowFromDeepInside(3);
  } catch (...) {
    info = DescribeException(std::current_exception());
  }
  StopThrowStackRecording();
  EXPECT_EQ(info.message, "disk on fire");
  EXPECT_EQ(info.className, "std::runtime_error");
  ASSERT_GT(info.stack.count, 4);
  EXPECT_EQ(info.address, info.stack.frames[0]);
  const std::string lines = ExceptionLines(info);
  EXPECT_TRUE(Contains(lines, "Exception class: std::runtime_error\r\n")) << lines;
  const std::string stack = StackSection(info.stack, LoadedModules());
  EXPECT_EQ(stack.rfind("Stack list, generated ", 0), 0u) << stack;
  // The first frame is the thrower, with its source line from the debug information.
  const std::string first = stack.substr(stack.find("\r\n") + 2);
  EXPECT_TRUE(Contains(first.substr(0, first.find("\r\n")), "ThrowFromDeepInside(int)")) << stack;
  EXPECT_TRUE(Contains(stack, "test_crash_report.cpp:")) << stack;
  EXPECT_TRUE(Contains(stack, "TheStackOfAThrowNamesTheThrowingFunction")) << stack;

  // Without recording no stack is kept, and the section is left out.
  TRawStack none;
  EXPECT_EQ(StackSection(none, LoadedModules()), "");
}

TEST(CrashReport, SystemModulesAndControls) {
  const std::string system = SystemSection({1920, 1080, 24});
  EXPECT_EQ(system.rfind("System   : ", 0), 0u) << system;
  EXPECT_TRUE(Contains(system, "\r\nProcessor: ")) << system;
  EXPECT_TRUE(Contains(system, "\r\nDisplay  : 1920x1080 pixels, 24 bpp\r\n")) << system;

  const std::vector<TModule> modules = LoadedModules();
  const std::string list = ModulesSection(modules, "1.2.3.4");
  EXPECT_EQ(list.rfind("List of loaded modules:\r\n", 0), 0u);
  EXPECT_TRUE(Contains(list, "           1.2.3.4 - test_crash\r\n")) << list;
  EXPECT_TRUE(Contains(list, " - libc.so.6\r\n")) << list;
  EXPECT_TRUE(Contains(list, "           (no version info)\r\n")) << list;  // the vDSO
  for (std::size_t i = 1; i < modules.size(); ++i) EXPECT_LE(modules[i - 1].base, modules[i].base);

  EXPECT_EQ(ActiveControlsSection({}), "");
  EXPECT_EQ(ActiveControlsSection({{"QLineEdit", "ed_Artist"}, {"QGroupBox", "gb_ID3Tag"}}),
            "Active Controls hierarchy:\r\nQLineEdit \"ed_Artist\"\r\nQGroupBox \"gb_ID3Tag\"\r\n");
}

TEST(CrashFile, AFatalSignalLeavesTheReportForTheNextStart) {
  struct TCase {
    void (*fail)();
    int signal;
    const char* className;
    const char* message;
    const char* function;
  };
  const TCase cases[] = {
      {DereferenceNull, SIGSEGV, "SIGSEGV", "Segmentation fault", "DereferenceNull()"},
      {ExecuteATrap, SIGILL, "SIGILL", "Illegal instruction", "ExecuteATrap()"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.className);
    if (c.signal == SIGSEGV && kSanitizerOwnsSegv) continue;
    TempDir state;
    const std::string path = state / "Roriroz/crash-report.txt";
    const pid_t child = fork();
    if (child == 0) {
      InstallFatalSignalHandlers(path);
      SetCrashFocusChain({{"QLineEdit", "ed_Artist"}, {"Voru_ZaduzidErez", "vad_UdevireVezi"}});
      c.fail();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The process still ends by its signal, as it would without the handler.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    const std::optional<TPendingCrash> crash = TakePendingCrashReport(path, "1.2.3.4");
    ASSERT_TRUE(crash.has_value());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(crash->info.className, c.className);
    EXPECT_EQ(crash->info.message, c.message);
    const std::string& stack = crash->stackSection;
    const std::string first = stack.substr(stack.find("\r\n") + 2);
    EXPECT_TRUE(Contains(first.substr(0, first.find("\r\n")), c.function)) << stack;
    EXPECT_TRUE(Contains(stack, "AFatalSignalLeavesTheReportForTheNextStart")) << stack;
    EXPECT_TRUE(Contains(crash->modulesSection, "1.2.3.4 - test_crash")) << crash->modulesSection;
    EXPECT_EQ(crash->controlsSection,
              "Active Controls hierarchy:\r\nQLineEdit \"ed_Artist\"\r\n"
              "Voru_ZaduzidErez \"vad_UdevireVezi\"\r\n");
    EXPECT_FALSE(TakePendingCrashReport(path, "1.2.3.4").has_value());  // shown once
  }
}

TEST(CrashFile, AnOrdinaryWriteAndABrokenFile) {
  TempDir state;
  const std::string path = state / "Roriroz/crash-report.txt";
  TCrashInfo info;
  info.message = "first line\nsecond line";
  info.className = "std::logic_error";
  info.address = 0x1234;
  info.stack = CaptureStack();
  ASSERT_TRUE(WriteCrashFile(path, info));
  std::optional<TPendingCrash> crash = TakePendingCrashReport(path, "1.2.3.4");
  ASSERT_TRUE(crash.has_value());
  EXPECT_EQ(crash->info.message, "first line\nsecond line");
  EXPECT_EQ(crash->info.className, "std::logic_error");
  EXPECT_EQ(crash->info.address, 0x1234u);
  EXPECT_TRUE(Contains(crash->stackSection, "AnOrdinaryWriteAndABrokenFile"))
      << crash->stackSection;
  EXPECT_EQ(crash->controlsSection, "");

  fixture::WriteFile(path, fixture::B("not a crash report\n"));
  EXPECT_FALSE(TakePendingCrashReport(path, "1.2.3.4").has_value());
  EXPECT_FALSE(std::filesystem::exists(path));  // a broken file is not met at every start
}

}  // namespace

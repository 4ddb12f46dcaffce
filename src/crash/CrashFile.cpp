#include "crash/CrashFile.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr char kMagic[] = "roriroz-crash-report 1";
constexpr std::size_t kFocusBytes = 4096;

// Everything a handler touches is made before any crash: no allocation in the handler.
char gPath[4096];
struct sigaction gPrevious[std::size(kSignals)];
bool gInstalled = false;
std::atomic<bool> gHandling{false};
char gFocus[2][kFocusBytes];
std::atomic<int> gFocusSlot{0};
alignas(16) char gAltStack[64 * 1024];

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
  }
  return "signal";
}

const char* SignalText(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "Segmentation fault";
    case SIGBUS:
      return "Bus error";
    case SIGFPE:
      return "Floating-point exception";
    case SIGILL:
      return "Illegal instruction";
    case SIGABRT:
      return "Aborted";
  }
  return "Fatal signal";
}

// Buffered output with write(2) only; safe in a signal handler.
class TSafeWriter {
 public:
  explicit TSafeWriter(int fd) : fd_(fd) {}
  ~TSafeWriter() { Flush(); }
  void Put(const char* s) {
    while (*s != '\0') PutChar(*s++);
  }
  void PutHex(std::uintptr_t v) {
    char digits[2 * sizeof v + 1];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v != 0);
    Put("0x");
    while (n > 0) PutChar(digits[--n]);
  }
  void PutDec(long long v) {
    char digits[24];
    int n = 0;
    const bool negative = v < 0;
    unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(v) : v;
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (negative) PutChar('-');
    while (n > 0) PutChar(digits[--n]);
  }
  void CopyFile(const char* path) {
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    char chunk[1024];
    ssize_t n;
    while ((n = ::read(in, chunk, sizeof chunk)) > 0) {
      for (ssize_t i = 0; i < n; ++i) PutChar(chunk[i]);
    }
    ::close(in);
  }
  void PutChar(char c) {
    if (used_ == sizeof buffer_) Flush();
    buffer_[used_++] = c;
  }
  void Flush() {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

 private:
  int fd_;
  char buffer_[4096];
  std::size_t used_ = 0;
};

std::uintptr_t FaultingPc(void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#elif defined(__i386__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#else
  (void)uc;
  return 0;
#endif
}

void WriteHead(TSafeWriter& w, const char* className, std::uintptr_t address, long long when) {
  w.Put(kMagic);
  w.Put("\nclass ");
  w.Put(className);
  w.Put("\naddress ");
  w.PutHex(address);
  w.Put("\ntime ");
  w.PutDec(when);
  w.Put("\n");
}

void WriteTail(TSafeWriter& w) {
  const char* focus = gFocus[gFocusSlot.load()];
  if (*focus != '\0') {
    w.Put(focus);
  }
  w.Put("[maps]\n");
  w.CopyFile("/proc/self/maps");
}

void WriteSignalReport(int sig, void* context) {
  const int fd = ::open(gPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  TSafeWriter w(fd);
  const std::uintptr_t pc = FaultingPc(context);
  WriteHead(w, SignalName(sig), pc, ::time(nullptr));
  w.Put("message ");
  w.Put(SignalText(sig));
  w.Put("\n");
  void* frames[kMaxStackFrames + 16];
  const int n = ::backtrace(frames, kMaxStackFrames + 16);
  // The handler's own frames and the kernel's trampoline come first; the stack starts at
  // the faulting instruction when it can be found.
  int first = 0;
  for (int i = 0; i < n; ++i) {
    if (reinterpret_cast<std::uintptr_t>(frames[i]) == pc) first = i;
  }
  if (first > 0) w.Put("exact 1\n");
  for (int i = first; i < n && i - first < kMaxStackFrames; ++i) {
    w.Put("frame ");
    w.PutHex(reinterpret_cast<std::uintptr_t>(frames[i]));
    w.Put("\n");
  }
  WriteTail(w);
  w.Flush();
  ::close(fd);
}

void OnFatalSignal(int sig, siginfo_t*, void* context) {
  if (gHandling.exchange(true)) {
    for (;;) ::pause();  // another thread is writing the report; it ends the process
  }
  WriteSignalReport(sig, context);
  // Ends the process by the same signal, with its default action (a core dump where the
  // system keeps them): blocked until this handler returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

}  // namespace

std::string CrashStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state == '/') return std::string(state) + "/Roriroz";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/state/Roriroz";
}

std::string CrashReportFilePath() {
  return CrashStateFolder() + "/crash-report.txt";
}

void InstallFatalSignalHandlers(const std::string& path) {
  if (gInstalled || path.size() >= sizeof gPath) return;
  std::error_code ignored;  // without the folder the handler's open fails; no worse
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::memcpy(gPath, path.c_str(), path.size() + 1);
  void* warmUp[4];
  ::backtrace(warmUp, 4);  // loads the unwinder now, not inside a handler
  stack_t alt{};
  alt.ss_sp = gAltStack;
  alt.ss_size = sizeof gAltStack;
  ::sigaltstack(&alt, nullptr);
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &action, &gPrevious[i]);
  }
  gInstalled = true;
}

void RemoveFatalSignalHandlers() {
  if (!gInstalled) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &gPrevious[i], nullptr);
  }
  gInstalled = false;
}

void SetCrashFocusChain(const TControlChain& chain) {
  std::string lines;
  for (const auto& [className, name] : chain) lines += "focus " + className + " \"" + name + "\"\n";
  const int next = 1 - gFocusSlot.load();
  const std::size_t n = std::min(lines.size(), kFocusBytes - 1);
  std::memcpy(gFocus[next], lines.data(), n);
  gFocus[next][n] = '\0';
  gFocusSlot.store(next);
}

bool WriteCrashFile(const std::string& path, const TCrashInfo& info) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  {
    TSafeWriter w(fd);
    WriteHead(w, info.className.c_str(), info.address, info.stack.when);
    std::istringstream lines(info.message);
    for (std::string line; std::getline(lines, line);) {
      w.Put(("message " + line + "\n").c_str());
    }
    for (int i = 0; i < info.stack.count; ++i) {
      w.Put("frame ");
      w.PutHex(info.stack.frames[i]);
      w.Put("\n");
    }
    WriteTail(w);
  }
  return ::close(fd) == 0;
}

namespace {

struct TParsed {
  TCrashInfo info;
  std::vector<TModule> modules;
  TControlChain focus;
};

std::uintptr_t ParseHex(const std::string& text) {
  return static_cast<std::uintptr_t>(std::strtoull(text.c_str(), nullptr, 16));
}

struct TMappedFile {
  std::uintptr_t base = UINTPTR_MAX;
  bool code = false;
};

// A line of /proc/self/maps: "start-end perms offset dev inode path". The lowest mapping
// of a file at offset 0 is where it was loaded; only files with code are modules (not
// fonts or the locale archive).
void AddMapping(const std::string& line, std::map<std::string, TMappedFile>& files) {
  std::istringstream in(line);
  std::string range, perms, offset, dev, inode, path;
  if (!(in >> range >> perms >> offset >> dev >> inode)) return;
  std::getline(in >> std::ws, path);
  if (path.empty() || path[0] != '/') return;
  TMappedFile& file = files[path];
  if (perms.find('x') != std::string::npos) file.code = true;
  if (ParseHex(offset) == 0) {
    file.base = std::min(file.base, ParseHex(range.substr(0, range.find('-'))));
  }
}

void ParseField(const std::string& key, const std::string& value, TParsed& p, bool& exact) {
  TCrashInfo& info = p.info;
  if (key == "class") info.className = value;
  if (key == "address") info.address = ParseHex(value);
  if (key == "time") info.stack.when = static_cast<std::time_t>(std::atoll(value.c_str()));
  if (key == "exact") exact = true;
  if (key == "message") info.message += (info.message.empty() ? "" : "\n") + value;
  if (key == "frame" && info.stack.count < kMaxStackFrames) {
    info.stack.frames[info.stack.count++] = ParseHex(value);
  }
  if (key == "focus") {
    const std::size_t space = value.find(' ');
    std::string name = space == std::string::npos ? "" : value.substr(space + 1);
    if (name.size() >= 2) name = name.substr(1, name.size() - 2);  // the quotes
    p.focus.emplace_back(value.substr(0, space), name);
  }
}

std::optional<TParsed> ParseCrashFile(std::istream& in) {
  std::string line;
  if (!std::getline(in, line) || line != kMagic) return std::nullopt;
  TParsed p;
  bool exact = false;
  std::map<std::string, TMappedFile> files;
  bool inMaps = false;
  while (std::getline(in, line)) {
    if (inMaps) {
      AddMapping(line, files);
    } else if (line == "[maps]") {
      inMaps = true;
    } else {
      const std::size_t space = line.find(' ');
      ParseField(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1), p,
                 exact);
    }
  }
  p.info.stack.firstIsExact = exact;
  for (const auto& [path, file] : files) {
    if (file.code && file.base != UINTPTR_MAX) p.modules.push_back({file.base, path});
  }
  std::sort(p.modules.begin(), p.modules.end(),
            [](const TModule& a, const TModule& b) { return a.base < b.base; });
  return p;
}

}  // namespace

std::optional<TPendingCrash> TakePendingCrashReport(const std::string& path,
                                                    const std::string& programVersion) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::optional<TParsed> parsed = ParseCrashFile(in);
  in.close();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (!parsed) return std::nullopt;
  TPendingCrash crash;
  crash.info = parsed->info;
  crash.stackSection = StackSection(crash.info.stack, parsed->modules);
  crash.modulesSection = ModulesSection(parsed->modules, programVersion);
  crash.controlsSection = ActiveControlsSection(parsed->focus);
  return crash;
}

#include "crash/CrashReport.h"

#include <cxxabi.h>
#include <sys/utsname.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <typeinfo>

namespace {

const char kCrLf[] = "\r\n";

std::string Hex(std::uintptr_t value, int digits) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*llx", digits, static_cast<unsigned long long>(value));
  return buffer;
}

std::string Demangled(const char* name) {
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (plain == nullptr) return name;
  std::string out = plain;
  std::free(plain);
  return out;
}

// The value of `key` in a "key<sep>value" file such as /etc/os-release or /proc/cpuinfo
// (first occurrence), without quotes and blanks around it.
std::string FileValue(const char* path, const std::string& key, char separator) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t sep = line.find(separator);
    if (sep == std::string::npos) continue;
    std::string name = line.substr(0, sep);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (name != key) continue;
    std::string value = line.substr(sep + 1);
    const std::size_t first = value.find_first_not_of(" \t\"");
    const std::size_t last = value.find_last_not_of(" \t\"");
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
  }
  return {};
}

bool HasFlag(const std::string& flags, const std::string& flag) {
  std::istringstream words(flags);
  std::string w;
  while (words >> w) {
    if (w == flag) return true;
  }
  return false;
}

std::string SystemLine() {
  utsname u{};
  ::uname(&u);
  std::string name = FileValue("/etc/os-release", "PRETTY_NAME", '=');
  if (name.empty()) name = u.sysname;
  int major = 0, minor = 0;
  std::sscanf(u.release, "%d.%d", &major, &minor);
  return "System   : " + name + " " + u.sysname + " " + u.machine +
         ", Version: " + std::to_string(major) + "." + std::to_string(minor) +
         ", Build: " + u.release + ", \"" + u.version + "\"" + kCrLf;
}

std::string ProcessorLine() {
  const char* info = "/proc/cpuinfo";
  std::string vendor = FileValue(info, "vendor_id", ':');
  std::string model = FileValue(info, "model name", ':');
  if (vendor.empty()) vendor = FileValue(info, "CPU implementer", ':');
  if (model.empty()) model = FileValue(info, "Processor", ':');
  const std::string mhz = FileValue(info, "cpu MHz", ':');
  const long rounded = mhz.empty() ? 0 : std::lround(std::strtod(mhz.c_str(), nullptr));
  const std::string flags = FileValue(info, "flags", ':');
  const bool fdivBug = FileValue(info, "fdiv_bug", ':') == "yes";
  return "Processor: " + vendor + ", " + model + ", " + std::to_string(rounded) + " MHz " +
         (HasFlag(flags, "mmx") ? "MMX" : "") + (fdivBug ? " [FDIV Bug]" : "") + kCrLf;
}

}  // namespace

std::string SeparatorLine() {
  return std::string(kSeparatorWidth, '-') + kCrLf;
}

std::string NormaliseCrashMessage(const std::string& message) {
  std::string out;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r' || c == '\n') {
      out += kCrLf;
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  if (out.empty() || out.back() != '.') out += '.';
  return out;
}

TCrashInfo DescribeException(const std::exception_ptr& error) {
  TCrashInfo info;
  // Taken first: rethrowing below goes around the recording throw.
  info.stack = LastThrowStack();
  if (info.stack.count > 0) info.address = info.stack.frames[0];
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    info.message = e.what();
  } catch (...) {
    info.message = "An unknown error";
  }
  // The class of whatever was thrown, std::exception or not.
  try {
    std::rethrow_exception(error);
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    info.className = type != nullptr ? Demangled(type->name()) : "unknown";
  }
  return info;
}

std::string ExceptionLines(const TCrashInfo& info) {
  return "Exception class: " + info.className + kCrLf +
         "Exception address: " + Hex(info.address, 16) + kCrLf + SeparatorLine();
}

std::string StackSection(const TRawStack& stack, const std::vector<TModule>& modules) {
  if (stack.count == 0) return {};
  char when[64] = "";
  std::tm local{};
  if (localtime_r(&stack.when, &local) != nullptr) {
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  }
  std::string out = std::string("Stack list, generated ") + when + kCrLf;
  TSymbolizer symbols;
  for (int i = 0; i < stack.count; ++i) {
    const std::uintptr_t pc = stack.frames[i];
    const bool exact = i == 0 && stack.firstIsExact;
    out += symbols.Describe(pc, ModuleOf(modules, pc), !exact) + kCrLf;
  }
  return out;
}

std::string SystemSection(const TDisplayInfo& display) {
  return SystemLine() + ProcessorLine() + "Display  : " + std::to_string(display.width) + "x" +
         std::to_string(display.height) + " pixels, " + std::to_string(display.bitsPerPixel) +
         " bpp" + kCrLf;
}

std::string ModulesSection(const std::vector<TModule>& modules, const std::string& programVersion) {
  std::string out = std::string("List of loaded modules:") + kCrLf;
  for (const TModule& m : modules) {
    out += "[" + Hex(m.base, 8) + "] " + m.path + kCrLf;
    // Position-independent files have no preferred base to differ from.
    out += std::string(11, ' ') + ModuleVersionText(m.path, programVersion) + kCrLf;
  }
  return out;
}

std::string ActiveControlsSection(const TControlChain& chain) {
  if (chain.empty()) return {};
  std::string out = std::string("Active Controls hierarchy:") + kCrLf;
  for (const auto& [className, name] : chain) out += className + " \"" + name + "\"" + kCrLf;
  return out;
}

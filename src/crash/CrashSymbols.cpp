#include "crash/CrashSymbols.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <gelf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

namespace {

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int AddModule(dl_phdr_info* info, std::size_t, void* data) {
  auto* modules = static_cast<std::vector<TModule>*>(data);
  std::uintptr_t low = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& p = info->dlpi_phdr[i];
    if (p.p_type == PT_LOAD) low = std::min<std::uintptr_t>(low, info->dlpi_addr + p.p_vaddr);
  }
  if (low == UINTPTR_MAX) return 0;
  std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
  if (path.empty()) path = RealPath("/proc/self/exe");  // the program itself
  low &= ~static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE) - 1);
  modules->push_back({low, path});
  return 0;
}

std::string Demangled(const char* name) {
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (plain == nullptr) return name;
  std::string out = plain;
  std::free(plain);
  return out;
}

std::string SharedObjectName(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string soname;
  elf_version(EV_CURRENT);
  if (Elf* elf = elf_begin(fd, ELF_C_READ_MMAP, nullptr)) {
    for (Elf_Scn* scn = nullptr; (scn = elf_nextscn(elf, scn)) != nullptr && soname.empty();) {
      GElf_Shdr shdr;
      if (gelf_getshdr(scn, &shdr) == nullptr || shdr.sh_type != SHT_DYNAMIC) continue;
      Elf_Data* data = elf_getdata(scn, nullptr);
      const std::size_t count = shdr.sh_entsize != 0 ? shdr.sh_size / shdr.sh_entsize : 0;
      for (std::size_t i = 0; data != nullptr && i < count; ++i) {
        GElf_Dyn dyn;
        if (gelf_getdyn(data, static_cast<int>(i), &dyn) == nullptr) break;
        if (dyn.d_tag != DT_SONAME) continue;
        const char* s = elf_strptr(elf, shdr.sh_link, dyn.d_un.d_val);
        if (s != nullptr) soname = s;
        break;
      }
    }
    elf_end(elf);
  }
  ::close(fd);
  return soname;
}

}  // namespace

std::vector<TModule> LoadedModules() {
  std::vector<TModule> modules;
  dl_iterate_phdr(AddModule, &modules);
  std::sort(modules.begin(), modules.end(),
            [](const TModule& a, const TModule& b) { return a.base < b.base; });
  return modules;
}

const TModule* ModuleOf(const std::vector<TModule>& modules, std::uintptr_t address) {
  const TModule* found = nullptr;
  for (const TModule& m : modules) {
    if (m.base > address) break;
    found = &m;
  }
  return found;
}

std::string ModuleVersionText(const std::string& path, const std::string& programVersion) {
  if (path.empty() || path[0] != '/') return "(no version info)";
  const std::string real = RealPath(path);
  if (real == RealPath("/proc/self/exe")) return programVersion + " - " + BaseName(real);
  // A shared library's real name carries its version: libfoo.so.1.2.3.
  static const std::regex kVersioned(R"(\.so\.([0-9]+(?:\.[0-9]+){0,3})$)");
  std::smatch m;
  const std::string name = BaseName(real);
  if (!std::regex_search(name, m, kVersioned)) return "(no version info)";
  std::string numbers = m[1];
  for (auto dots = std::count(numbers.begin(), numbers.end(), '.'); dots < 3; ++dots) {
    numbers += ".0";
  }
  const std::string soname = SharedObjectName(real);
  return numbers + " - " + (soname.empty() ? name : soname);
}

// --- Symbolizer ---------------------------------------------------------------------------

struct TSymbolizer::TFile {
  Dwfl* dwfl = nullptr;
  Dwfl_Module* module = nullptr;
  Dwarf_Addr low = 0;  // the file's own lowest address
  ~TFile() {
    if (dwfl != nullptr) dwfl_end(dwfl);
  }
};

TSymbolizer::TSymbolizer() = default;
TSymbolizer::~TSymbolizer() = default;

TSymbolizer::TFile* TSymbolizer::Open(const std::string& path) {
  auto& slot = files_[path];
  if (slot) return slot->module != nullptr ? slot.get() : nullptr;
  slot = std::make_unique<TFile>();
  static const Dwfl_Callbacks kCallbacks = {dwfl_build_id_find_elf, dwfl_standard_find_debuginfo,
                                            dwfl_offline_section_address, nullptr};
  slot->dwfl = dwfl_begin(&kCallbacks);
  if (slot->dwfl == nullptr) return nullptr;
  // Each file in a session of its own, at its own addresses, so no two overlap.
  slot->module = dwfl_report_elf(slot->dwfl, BaseName(path).c_str(), path.c_str(), -1, 0, false);
  dwfl_report_end(slot->dwfl, nullptr, nullptr);
  if (slot->module == nullptr) return nullptr;
  dwfl_module_info(slot->module, nullptr, &slot->low, nullptr, nullptr, nullptr, nullptr, nullptr);
  return slot.get();
}

std::string TSymbolizer::Describe(std::uintptr_t pc, const TModule* module, bool returnAddress) {
  char head[64];
  std::snprintf(head, sizeof head, "[%016llx] ", static_cast<unsigned long long>(pc));
  std::string line = head;
  if (module == nullptr) return line + "??";
  line += BaseName(module->path);
  TFile* file = Open(module->path);
  if (file == nullptr) return line;
  const Dwarf_Addr at = pc - module->base + file->low - (returnAddress ? 1 : 0);
  GElf_Off offset = 0;
  GElf_Sym sym;
  if (const char* name =
          dwfl_module_addrinfo(file->module, at, &offset, &sym, nullptr, nullptr, nullptr)) {
    char off[32];
    std::snprintf(off, sizeof off, " + 0x%llx",
                  static_cast<unsigned long long>(offset + (returnAddress ? 1 : 0)));
    line += "  " + Demangled(name) + off;
  }
  if (Dwfl_Line* source = dwfl_module_getsrc(file->module, at)) {
    int number = 0;
    if (const char* src = dwfl_lineinfo(source, nullptr, &number, nullptr, nullptr, nullptr)) {
      line += "  (" + std::string(src) + ":" + std::to_string(number) + ")";
    }
  }
  return line;
}

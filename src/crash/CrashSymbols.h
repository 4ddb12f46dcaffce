#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One loaded program file: the lowest address it is mapped at and its path.
struct TModule {
  std::uintptr_t base = 0;
  std::string path;
};

// The modules of this process (dl_iterate_phdr), sorted by base address. The program itself
// is named by its real path.
std::vector<TModule> LoadedModules();
// The module whose mapped range holds `address` in `modules` (ranges are taken as reaching
// up to the next module's base); nullptr when none.
const TModule* ModuleOf(const std::vector<TModule>& modules, std::uintptr_t address);

// What the file tells of its version: "6.4.2.0 - libQt6Core.so.6" from its real name and
// its shared-object name, the program's own version for the program, else
// "(no version info)".
std::string ModuleVersionText(const std::string& path, const std::string& programVersion);

// Names and source lines of code addresses, from the files' symbol tables and debug
// information (elfutils' libdw; separate debug files are found by build ID).
class TSymbolizer {
 public:
  TSymbolizer();
  ~TSymbolizer();
  TSymbolizer(const TSymbolizer&) = delete;
  TSymbolizer& operator=(const TSymbolizer&) = delete;

  // One stack line for `pc` in `module` (mapped at module.base): the address, the file's
  // name, and as far as known "function + 0xoffset" and "(source:line)". A return address
  // is looked up one byte back, inside the call.
  std::string Describe(std::uintptr_t pc, const TModule* module, bool returnAddress);

 private:
  struct TFile;
  TFile* Open(const std::string& path);
  std::map<std::string, std::unique_ptr<TFile>> files_;
};

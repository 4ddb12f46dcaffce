// Parses whatever bytes the fuzzer gives as the settings file, then sets one key and saves:
// the key must read back, and the first key the file itself holds must read as before.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "app/clIniFile.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const std::string& Folder() {
  static const std::string& folder = *new std::string([] {
    std::string pattern =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz_ini.XXXXXX" : "/tmp/fuzz_ini.XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr);
    std::atexit([] {
      ::unlink((Folder() + "/roriroz.ini").c_str());
      ::rmdir(Folder().c_str());
    });
    return pattern;
  }());
  return folder;
}

struct TProbe {
  std::string section, key;
};

// The first "[section]" and a "key=" line after it, found without the parser under test.
bool FindProbe(std::string_view text, TProbe& probe) {
  bool inSection = false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!inSection && line.size() > 2 && line.front() == '[' && line.back() == ']') {
      probe.section = line.substr(1, line.size() - 2);
      inSection = probe.section.find_first_of("[]=") == std::string::npos;
    } else if (inSection) {
      std::size_t eq = line.find('=');
      if (eq == std::string_view::npos || eq == 0 || line.front() == ';' || line.front() == '[')
        return false;
      probe.key = line.substr(0, eq);
      return probe.key.find_first_of(" \t") == std::string::npos;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = Folder() + "/roriroz.ini";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    Check(out.good());
  }
  TProbe probe;
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  // A probe that is one of the keys written would change, rightly.
  const bool hasProbe = FindProbe(text, probe) &&
                        !(same(probe.section, "FuzzSection") && same(probe.key, "FuzzKey")) &&
                        !(same(probe.section, "Global") && same(probe.key, "FuzzNumber"));
  std::string probeValue;
  const std::string value = "a value = with [brackets] ; and more";
  {
    TIniFile ini(path);
    ini.ReadInteger("Global", "Language", 0);
    ini.ReadBool("Renaming", "Overwrite", false);
    if (hasProbe) probeValue = ini.ReadString(probe.section, probe.key, "<none>");
    ini.WriteString("FuzzSection", "FuzzKey", value);
    ini.WriteInteger("Global", "FuzzNumber", -42);
    ini.UpdateFile();
  }
  TIniFile again(path);
  Check(again.ReadString("FuzzSection", "FuzzKey", "") == value);
  Check(again.ReadInteger("Global", "FuzzNumber", 0) == -42);
  if (hasProbe) Check(again.ReadString(probe.section, probe.key, "<none>") == probeValue);
  return 0;
}

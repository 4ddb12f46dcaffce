// Loads whatever bytes the fuzzer gives as a language file. A file that is not well-formed
// is refused with ELanguageFileError and leaves the loaded document as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/clTrans.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const std::string& Folder() {
  static const std::string& folder = *new std::string([] {
    std::string pattern =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz_lang.XXXXXX" : "/tmp/fuzz_lang.XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr);
    std::atexit([] {
      for (const char* name : {"/good.xml", "/lang.xml"}) ::unlink((Folder() + name).c_str());
      ::rmdir(Folder().c_str());
    });
    return pattern;
  }());
  return folder;
}

void Put(const std::string& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  Check(out.good());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string good = Folder() + "/good.xml", path = Folder() + "/lang.xml";
  static const bool once = [] {
    const std::string xml =
        "<language app=\"Roriroz\"><General><OK value=\"Fine\"/></General></language>";
    Put(good, xml.data(), xml.size());
    return true;
  }();
  (void)once;
  Put(path, reinterpret_cast<const char*>(data), size);
  TTrans trans;
  trans.LoadLanguageFile(good);
  try {
    trans.LoadLanguageFile(path);
  } catch (const ELanguageFileError&) {
    Check(trans.LanguageFileName() == good);
    Check(trans.Translate("OK", "General", "x") == "Fine");
  }
  trans.Translate("OK", "General", "OK");
  trans.Translate("Title", "Main", "Title");
  trans.ReadAppAttribute();
  std::string text;
  trans.TryReadValue("OK", "General", "value", text);
  try {
    ReadLanguageName(path);
    ReadLanguageDescription(path);
  } catch (const ELanguageFileError&) {
    // The same refusal as the load's.
  }
  return 0;
}

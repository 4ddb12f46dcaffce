#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/clTrans.h"
#include "support/Fixture.h"

namespace fs = std::filesystem;
using fixture::TempDir;

namespace {

void Put(const std::string& path, const std::string& text) {
  fixture::WriteFile(path, fixture::B(text));
}

// Every lookup rule in one file.
const char* const kEdgeCases = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- comments and text are ignored -->
<language app="Roriroz" lang="Čeština" text="by a tester">
  <General>
    <Shadowed value="an earlier section of the same name is not read"/>
  </General>
  <general>
    <FileReadingError value="Nelze přečíst soubor %s ."/>
    <EmptyValue value=""/>
    <NoValue other="x"/>
    <Twice value="first"/>
    <Twice value="second"/>
    text content
  </general>
  <Writing>
    <Deep value="key"><Deeper value="ignored"/></Deep>
  </Writing>
</language>
)";

}  // namespace

TEST(Translate, LookupRules) {
  TempDir dir;
  Put(dir / "cs.xml", kEdgeCases);
  TTrans t;
  t.LoadLanguageFile(dir / "cs.xml");
  struct Case {
    const char *section, *key, *expected;
  } cases[] = {
      {"General", "FileReadingError", "Nelze přečíst soubor %s ."},
      {"GENERAL", "filereadingerror", "Nelze přečíst soubor %s ."},  // names without case
      {"General", "EmptyValue", ""},                                 // empty, not the default
      {"General", "NoValue", "<default>"},
      {"General", "Twice", "second"},        // of equal keys the last counts
      {"General", "Shadowed", "<default>"},  // of equal sections the last counts
      {"Writing", "Deep", "key"},
      {"Writing", "Deeper", "<default>"},
      {"Menu", "FileReadingError", "<default>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(t.Translate(c.key, c.section, "<default>"), c.expected) << c.section << "/" << c.key;
  EXPECT_EQ(t.ReadAppAttribute(), "Roriroz");
  EXPECT_EQ(t.LanguageFileName(), dir / "cs.xml");
}

TEST(Translate, AttributeNamesWithoutCase) {
  TempDir dir;
  Put(dir / "k.xml",
      R"(<r><General><Twice value="first"/><Twice value="second"/><UPPER VALUE="caps"/>)"
      R"(</General></r>)");
  TTrans t;
  t.LoadLanguageFile(dir / "k.xml");
  EXPECT_EQ(t.Translate("Twice", "General", "d"), "second");
  EXPECT_EQ(t.Translate("upper", "general", "d"), "caps");
  std::string text;
  EXPECT_TRUE(t.TryReadValue("Twice", "General", "VALUE", text));
  EXPECT_EQ(text, "second");
  EXPECT_FALSE(t.TryReadValue("Twice", "General", "missing", text));
  EXPECT_EQ(t.ReadAppAttribute(), "");
}

TEST(Translate, EmptyDocumentAnswersDefaults) {
  TTrans t;
  EXPECT_EQ(t.Translate("FileReadingError", "General", "Could not read the file %s ."),
            "Could not read the file %s .");
  EXPECT_EQ(t.ReadAppAttribute(), "");
  std::string text = "unchanged";
  EXPECT_FALSE(t.TryReadValue("k", "s", "value", text));
  EXPECT_EQ(text, "unchanged");
}

TEST(LoadLanguageFile, RecaptionsOnlyForTheExactAppOrAMissingFile) {
  TempDir dir;
  Put(dir / "ok.xml", R"(<l app="Roriroz"><General><A value="ok"/></General></l>)");
  Put(dir / "case.xml", R"(<l app="roriroz"><General><A value="case"/></General></l>)");
  TTrans t;
  int captions = 0;
  t.SetApplyMainWindowCaptions([&] {
    ++captions;
    t.Translate("A", "General", "");  // captioning looks texts up: no lock may be held
  });
  struct Step {
    std::string path;
    int captionsAfter;
    const char* lookup;
    std::string fileName;
  } steps[] = {
      {dir / "ok.xml", 1, "ok", dir / "ok.xml"},
      {dir / "case.xml", 1, "case", dir / "case.xml"},  // loaded, but no re-captioning
      // Gone: the name empties, the old document goes on answering, captions are re-applied.
      {dir / "gone.xml", 2, "case", ""},
      {dir.path().string(), 3, "case", ""},  // a folder is no language file
  };
  for (const auto& s : steps) {
    t.LoadLanguageFile(s.path);
    EXPECT_EQ(captions, s.captionsAfter) << s.path;
    EXPECT_EQ(t.Translate("A", "General", "default"), s.lookup) << s.path;
    EXPECT_EQ(t.LanguageFileName(), s.fileName) << s.path;
  }
}

TEST(LoadLanguageFile, MalformedFileNamesFileAndLineAndChangesNothing) {
  TempDir dir;
  Put(dir / "good.xml", R"(<l app="Roriroz"><General><A value="good"/></General></l>)");
  Put(dir / "broken.xml", "<l>\n<General>\n<A value=\"x\">\n</General>\n</l>\n");
  Put(dir / "empty.xml", "");
  TTrans t;
  t.LoadLanguageFile(dir / "good.xml");
  for (const char* name : {"broken.xml", "empty.xml"}) {
    try {
      t.LoadLanguageFile(dir / name);
      ADD_FAILURE() << name << " loaded";
    } catch (const ELanguageFileError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(dir / name), std::string::npos) << what;
      EXPECT_NE(what.find("line " + std::string(name[0] == 'b' ? "4" : "1")), std::string::npos)
          << what;
    }
    EXPECT_EQ(t.Translate("A", "General", "d"), "good");
    EXPECT_EQ(t.LanguageFileName(), dir / "good.xml");
  }
  EXPECT_THROW(ReadLanguageName(dir / "broken.xml"), ELanguageFileError);
}

TEST(LoadLanguageFile, DeclaredWindowsCodePageIsDecoded) {
  TempDir dir;
  // "Čeština" in windows-1250: C8 65 9A 74 69 6E 61.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
      "<l lang=\"\xC8\x65\x9Atina\"><General><A value=\"\x9A\"/></General></l>";
  Put(dir / "cp.xml", xml);
  TTrans t;
  t.LoadLanguageFile(dir / "cp.xml");
  EXPECT_EQ(t.Translate("A", "General", ""), "\xC5\xA1");  // š
  EXPECT_EQ(ReadLanguageName(dir / "cp.xml"), "\xC4\x8C\x65\xC5\xA1tina");
}

TEST(LanguageList, NameDescriptionAndFolder) {
  TempDir dir;
  Put(dir / "cs.xml", kEdgeCases);
  Put(dir / "bare.xml", "<l/>");
  EXPECT_EQ(ReadLanguageName(dir / "cs.xml"), "Čeština");
  EXPECT_EQ(ReadLanguageDescription(dir / "cs.xml"), "by a tester");
  EXPECT_EQ(ReadLanguageName(dir / "bare.xml"), "");
  EXPECT_EQ(ReadLanguageDescription(dir / "missing.xml"), "");
  std::string program = fs::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(GetLanguagesFolder(), program + "/langs");
}

TEST(PairedCombo, SplitsAtTheFirstSeparator) {
  struct Case {
    const char *item, *text, *value;
  } cases[] = {
      {"English;|;english", "English", "english"},
      {"freedb.org;|;http://a;|;b", "freedb.org", "http://a;|;b"},
      {";|;empty text", "", "empty text"},
      {"no separator", "no separator", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPairedComboText(c.item), c.text);
    EXPECT_EQ(GetPairedComboValue(c.item), c.value);
  }
}

// A lookup on another thread sees the old or the new document, never a half-built one.
TEST(TranslateConcurrency, LookupsDuringLoadsSeeWholeDocuments) {
  TempDir dir;
  std::vector<std::string> files;
  for (int n = 0; n < 2; ++n) {
    std::string xml = "<l app=\"Roriroz\">";
    for (int s = 0; s < 20; ++s) {
      xml += "<S" + std::to_string(s) + ">";
      for (int k = 0; k < 20; ++k)
        xml += "<K" + std::to_string(k) + " value=\"doc" + std::to_string(n) + "\"/>";
      xml += "</S" + std::to_string(s) + ">";
    }
    files.push_back(dir / ("d" + std::to_string(n) + ".xml"));
    Put(files.back(), xml + "</l>");
  }
  TTrans t;
  t.LoadLanguageFile(files[0]);
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::atomic<long> lookups{0};
  std::thread reader([&] {
    while (!stop.load() || lookups.load() < 1000) {
      // The first and the last key of the document must come from the same file.
      std::string a = t.Translate("K0", "S0", "none");
      std::string b = t.Translate("K19", "S19", "none");
      if (a == "none" || b == "none") ++mixed;
      ++lookups;
    }
  });
  for (int i = 0; i < 300; ++i) t.LoadLanguageFile(files[static_cast<std::size_t>(i % 2)]);
  stop = true;
  reader.join();
  EXPECT_EQ(mixed.load(), 0);
}

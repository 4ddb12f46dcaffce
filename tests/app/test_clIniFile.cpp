#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/clIniFile.h"
#include "support/Fixture.h"

namespace fs = std::filesystem;
using fixture::ReadText;
using fixture::TempDir;

namespace {

void Put(const std::string& path, const std::string& text) {
  fixture::WriteFile(path, fixture::B(text));
}

// A settings file as a user or the Windows profile functions left it.
const char* const kHandWritten =
    "; Roriroz settings\r\n"
    "Orphan=before any section\r\n"
    "[Global]\r\n"
    "v1=1\r\n"
    "  SubDir = 0  \r\n"
    "Trans=\"Czech\"\r\n"
    "FreeDBServer=two\r\n"
    "Count=+12\r\n"
    "Signs=+-5\r\n"
    "Big=99999999999\r\n"
    "NoWarning=5\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "this line means nothing\r\n"
    "\r\n"
    "[prefrenaming]\r\n"
    "SpecialChar1=-\r\n"
    "[Global]\r\n"
    "Hidden=behind the first Global\r\n";

}  // namespace

TEST(IniFile, ReadsAsTheProfileFunctionsDo) {
  TempDir dir;
  Put(dir / "r.ini", kHandWritten);
  TIniFile ini(dir / "r.ini");
  struct Case {
    const char *section, *key;
    std::function<std::string(const TIniFile&, const char*, const char*)> read;
    const char* expected;
  };
  auto str = [](const TIniFile& i, const char* s, const char* k) {
    return i.ReadString(s, k, "<default>");
  };
  auto num = [](const TIniFile& i, const char* s, const char* k) {
    return std::to_string(i.ReadInteger(s, k, -7));
  };
  auto flag = [](const TIniFile& i, const char* s, const char* k) {
    return std::string(i.ReadBool(s, k, true) ? "true" : "false");
  };
  const Case cases[] = {
      {"GLOBAL", "V1", str, "1"},             // names without letter case
      {"Global", "SubDir", str, "0"},         // blanks around key and value dropped
      {"Global", "SubDir", flag, "false"},    // bool from "0"
      {"Global", "NoWarning", flag, "true"},  // any integer other than 0 is true
      {"Global", "Trans", str, "Czech"},      // one pair of quotes dropped
      {"Global", "FreeDBServer", num, "-7"},  // not a number: the default
      {"Global", "FreeDBServer", flag, "true"},
      {"Global", "Count", num, "12"},
      {"Global", "Signs", num, "-7"},  // two signs: not a number
      {"Global", "Big", num, "-7"},    // out of range: the default
      {"Global", "Dup", str, "first"},
      {"Global", "Hidden", str, "<default>"},  // a second section of the same name is not read
      {"Global", "Missing", str, "<default>"},
      {"Global", "Orphan", str, "<default>"},  // a key before any section is in none
      {"Global", "this line means nothing", str, "<default>"},
      {"PrefRenaming", "specialchar1", str, "-"},
      {"Nowhere", "v1", num, "-7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.read(ini, c.section, c.key), c.expected) << c.section << "/" << c.key;
  EXPECT_TRUE(ini.SectionExists("global"));
  EXPECT_FALSE(ini.ValueExists("Global", "Missing"));
}

TEST(IniFile, WritesRewriteLineForLine) {
  struct Case {
    const char* name;
    const char* before;
    std::function<void(TIniFile&)> write;
    const char* after;
  } cases[] = {
      {"key-rewritten-in-its-line-keeping-its-spelling", "; c\n[Global]\nSUBDIR=0\nv1=1\n",
       [](TIniFile& i) { i.WriteBool("global", "SubDir", true); },
       "; c\n[Global]\nSUBDIR=1\nv1=1\n"},
      {"new-key-at-end-of-section-before-blank-lines",
       "[Global]\nv1=1\n\n; about renaming\n[Renaming]\nx=1\n",
       [](TIniFile& i) { i.WriteInteger("Global", "LastTab", 2); },
       "[Global]\nv1=1\nLastTab=2\n\n; about renaming\n[Renaming]\nx=1\n"},
      {"new-section-at-end-of-file", "[Global]\nv1=1\n",
       [](TIniFile& i) { i.WriteString("Writing", "TextArtist", "Queen"); },
       "[Global]\nv1=1\n\n[Writing]\nTextArtist=Queen\n"},
      {"comments-and-unknown-lines-kept", ";top\ngarbage line\n[Global]\n#odd\nv1=1\n",
       [](TIniFile& i) { i.WriteBool("Global", "v1", false); },
       ";top\ngarbage line\n[Global]\n#odd\nv1=0\n"},
      {"windows-line-breaks-kept", "[Global]\r\nv1=1\r\n",
       [](TIniFile& i) { i.WriteString("Global", "Path", "/music"); },
       "[Global]\r\nv1=1\r\nPath=/music\r\n"},
      {"empty-file", "", [](TIniFile& i) { i.WriteString("Global", "Trans", ""); },
       "[Global]\nTrans=\n"},
      {"first-of-duplicate-keys-rewritten", "[G]\nk=1\nK=2\n",
       [](TIniFile& i) { i.WriteInteger("G", "k", 3); }, "[G]\nk=3\nK=2\n"},
      // Blanks at the ends and quoted values would be lost on reading; quoting keeps them.
      {"space-replacement-survives", "[PrefRenaming]\n",
       [](TIniFile& i) { i.WriteString("PrefRenaming", "SpecialChar1", " "); },
       "[PrefRenaming]\nSpecialChar1=\" \"\n"},
      // A folder name may hold a line break; it must not add lines (keys) to the file.
      {"line-break-in-value-adds-no-line", "[Global]\nTrans=cs\n",
       [](TIniFile& i) { i.WriteString("Global", "Path", "/music/a\r\n[Global]\nTrans=xx"); },
       "[Global]\nTrans=cs\nPath=/music/a\n"},
      // An editor's UTF-8 mark before the first section hides neither the section nor itself.
      {"utf8-byte-order-mark-kept", "\xEF\xBB\xBF[Global]\nv1=1\n",
       [](TIniFile& i) { i.WriteBool("Global", "v1", false); }, "\xEF\xBB\xBF[Global]\nv1=0\n"},
      {"quoted-regex-survives", "",
       [](TIniFile& i) { i.WriteString("TagFromFilename", "LastUsedRE", "\"(.+)\""); },
       "[TagFromFilename]\nLastUsedRE=\"\"(.+)\"\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir / "w.ini";
    Put(path, c.before);
    {
      TIniFile ini(path);
      c.write(ini);
      ini.UpdateFile();
    }
    EXPECT_EQ(ReadText(path), c.after);
  }
}

TEST(IniFile, ValuesComeBackAsStored) {
  TempDir dir;
  const std::string values[] = {" ",
                                "  lead",
                                "trail ",
                                "\"",
                                "\"quoted\"",
                                "'x'",
                                "a=b",
                                "\xC4\x8D\x65\x73k\xC3\xBD",
                                ";not a comment",
                                ""};
  {
    TIniFile ini(dir / "v.ini");
    for (std::size_t i = 0; i < std::size(values); ++i)
      ini.WriteString("S", "k" + std::to_string(i), values[i]);
    ini.UpdateFile();
  }
  TIniFile again(dir / "v.ini");
  for (std::size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(again.ReadString("S", "k" + std::to_string(i), "<none>"), values[i]) << i;
}

TEST(IniFile, UnchangedFileIsNotRewritten) {
  TempDir dir;
  std::string path = dir / "u.ini";
  Put(path, kHandWritten);
  struct stat before {};
  stat(path.c_str(), &before);
  {
    TIniFile ini(path);
    ini.WriteString("Global", "v1", "1");  // same value
    ini.UpdateFile();
  }
  struct stat after {};
  stat(path.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(ReadText(path), kHandWritten);
}

TEST(IniFile, UpdateReplacesTheFileAndKeepsModeAndLinks) {
  TempDir dir;
  std::string real = dir / "real.ini";
  Put(real, "[Global]\nv1=1\n");
  chmod(real.c_str(), 0600);
  fs::create_symlink(real, dir / "link.ini");
  TIniFile ini(dir / "link.ini");
  ini.WriteBool("Global", "v1", false);
  ini.UpdateFile();
  EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
  EXPECT_EQ(ReadText(real), "[Global]\nv1=0\n");
  struct stat st {};
  stat(real.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// The settings file is replaced the way every file is (WriteFileReplacing): it keeps its
// extended attributes and its other hard links, which see the new settings.
TEST(IniFile, UpdateKeepsAttributesAndHardLinks) {
  TempDir dir;
  std::string path = dir / "roriroz.ini";
  Put(path, "[Global]\nv1=1\n");
  if (setxattr(path.c_str(), "user.origin", "mine", 4, 0) != 0)
    GTEST_SKIP() << "the test folder's file system takes no user attributes";
  ASSERT_EQ(link(path.c_str(), (dir / "backup.ini").c_str()), 0);
  TIniFile ini(path);
  ini.WriteBool("Global", "v1", false);
  ini.UpdateFile();
  EXPECT_EQ(ReadText(dir / "backup.ini"), "[Global]\nv1=0\n");
  char value[8] = {};
  EXPECT_EQ(getxattr(path.c_str(), "user.origin", value, sizeof value), 4);
  EXPECT_STREQ(value, "mine");
}

TEST(IniFile, RefusedWriteRaisesUnableToWrite) {
  TempDir dir;
  std::string path = dir / "missing-folder/roriroz.ini";
  TIniFile ini(path);
  ini.WriteBool("Global", "v1", true);
  try {
    ini.UpdateFile();
    FAIL() << "no error";
  } catch (const EIniFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
}

// A settings file that exists but cannot be read must not be replaced by what little the
// program wrote, or every other setting in it would be lost.
TEST(IniFile, UnreadableFileIsNeverOverwritten) {
  TempDir dir;
  std::string path = dir / "locked.ini";
  Put(path, "[Global]\nTrans=Czech\n");
  fs::permissions(dir.path(), fs::perms::all);
  chmod(path.c_str(), 0200);  // write-only
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        TIniFile ini(path);
        if (ini.ReadString("Global", "Trans", "") != "") std::_Exit(4);
        ini.WriteBool("Global", "v1", true);
        try {
          ini.UpdateFile();
        } catch (const EIniFileError&) {
          std::_Exit(0);
        }
        std::_Exit(1);
      },
      testing::ExitedWithCode(0), "");
  chmod(path.c_str(), 0600);
  EXPECT_EQ(ReadText(path), "[Global]\nTrans=Czech\n");
}

// The tag-writing commands, run as the real roriroz-cli program on folders of fixture files;
// what they write is read back with mutagen where an outside reader matters.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/FileUtils.h"
#include "support/CliRun.h"
#include "support/Fixture.h"
#include "tags/MPEGaudio.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::TempDir;

namespace {

using fixture::RunProgram;
using fixture::TCliResult;

// The audio and the frames a writer must carry over.
Bytes Audio() {
  return fixture::Frames(fixture::FrameSpec{}, 10, 0xA5);
}
Bytes Picture() {
  using fixture::operator+;
  return fixture::Frame(
      3, "APIC", Bytes{0} + fixture::B("image/png") + Bytes{0, 3, 0} + fixture::Repeat(0x42, 500));
}

Bytes Song(const std::string& title = "Old Title") {
  using namespace fixture;
  Bytes frames =
      Frame(3, "TIT2", TextBody(0, B(title))) + Frame(3, "TPE1", TextBody(0, B("Old Artist"))) +
      Frame(3, "TALB", TextBody(0, B("Old Album"))) + Frame(3, "TRCK", TextBody(0, B("3/12"))) +
      Picture() + Frame(3, "USLT", Bytes{0} + B("eng") + Bytes{0} + B("words"));
  return Id3v2(3, frames, 1024) + Audio() +
         Id3v1({"V1 Title", "V1 Artist", "V1 Album", "1998", "v1_comment", 5, 17});
}

// A write of `title` into `path`'s ID3v2 tag whose copy-over stops at once, as a kill there
// would leave it: the hidden copy beside the file, marked, the file not yet copied over.
void CutCopyOverShort(const std::string& path, const std::string& title) {
  SetCopyOverStopForTests([](std::int64_t) { return true; });
  TMPEGaudio mp3;
  ASSERT_TRUE(mp3.LoadFile(path, TOpenMode::ForWriting));
  mp3.ID3v2().SetTitle(title);
  bool v1Ok = false, v2Ok = false;
  EXPECT_FALSE(mp3.WriteTags(path, false, true, v1Ok, v2Ok));
  SetCopyOverStopForTests({});
}

class CliWrite : public testing::Test {
 protected:
  void SetUp() override { fs::create_directory(music()); }
  std::string music() const { return scratch_ / "music"; }
  std::string Put(const std::string& name, const Bytes& bytes) {
    const std::string path = music() + "/" + name;
    fixture::WriteFile(path, bytes);
    return path;
  }
  TCliResult Cli(std::vector<std::string> args) {
    return RunProgram(RORIROZ_CLI_PATH, args, scratch_);
  }
  // mutagen's view of the ID3v2 tag as it is in the file: one "KEY value" line per frame,
  // sorted.
  std::string Mutagen(const std::string& path) {
    const char* script =
        "import sys, mutagen.id3 as m\n"
        "t = m.ID3()\n"
        "t.load(sys.argv[1], load_v1=False, translate=False)\n"
        "print('version', t.version[1])\n"
        "for k in sorted(t.keys()):\n"
        "    f = t[k]\n"
        "    if k.startswith('APIC'): print(k, f.mime, int(f.type), len(f.data), "
        "f.data[:1].hex())\n"
        "    elif hasattr(f, 'text'): print(k, '|'.join(str(x) for x in (f.text if "
        "isinstance(f.text, list) else [f.text])))\n"
        "    else: print(k)\n";
    return RunProgram("/usr/bin/python3", {"-c", script, path}, scratch_).out;
  }
  TempDir scratch_;
};

TEST_F(CliWrite, WriteSetsAndClearsFieldsAndAnOutsideReaderSeesEverythingElse) {
  const std::string path = Put("a.mp3", Song());
  const TCliResult r = Cli({"write", music(), "--artist", "New Artist", "--clear", "album",
                            "--track", "7", "--disc", "1/2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Mutagen(path),
            "version 3\n"
            "APIC: image/png 3 500 42\n"
            "TIT2 Old Title\n"
            "TPE1 New Artist\n"
            "TPOS 1/2\n"
            "TRCK 7\n"
            "USLT::eng words\n");
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(path));
  EXPECT_EQ(audio.ID3v1().Artist(), "New Artist");
  EXPECT_EQ(audio.ID3v1().Album(), "");
  EXPECT_EQ(audio.ID3v1().Track(), 7);
  const Bytes file = fixture::ReadFile(path);
  const Bytes audioBytes = Audio();
  EXPECT_EQ(fixture::Digest(file, audio.AudioStart(), audio.AudioStart() + audioBytes.size()),
            fixture::Digest(audioBytes));
}

// The largest numbers the tags hold are written as they are; leading zeros do not count.
// Two runs over one folder at the same time (a window and a script), each giving every file
// a value too long for its tag's room, so that both rebuild every file: each file ends with
// both values, and each run counts every file written.
TEST_F(CliWrite, TwoRunsAtOnceOverOneFolderBothLandInEveryFile) {
  for (int i = 0; i < 60; ++i) Put("f" + std::to_string(i) + ".mp3", Song());
  const std::string artist(3000, 'a'), album(3000, 'b');
  TempDir otherScratch;
  TCliResult second;
  std::thread other([&] {
    second = RunProgram(RORIROZ_CLI_PATH, {"write", "--album", album, "--tags", "v2", music()},
                        otherScratch);
  });
  const TCliResult first = Cli({"write", "--artist", artist, "--tags", "v2", music()});
  other.join();
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_NE(first.out.find("60 files: 60 written"), std::string::npos) << first.out;
  EXPECT_NE(second.out.find("60 files: 60 written"), std::string::npos) << second.out;
  int both = 0;
  for (int i = 0; i < 60; ++i) {
    TMPEGaudio back;
    ASSERT_TRUE(back.LoadFile(music() + "/f" + std::to_string(i) + ".mp3"));
    both += back.ID3v2().Artist() == artist && back.ID3v2().Album() == album;
  }
  EXPECT_EQ(both, 60);
}

// On a file system without user extended attributes (ramfs, mounted in a mount namespace of
// the test's own), a file with a second name cannot get a rebuilt tag safely: the run refuses
// it with the cause, and its plan says it fails with the very same cause.
TEST_F(CliWrite, APlanFailsWhereTheRunRefusesALinkedFileWithoutExtendedAttributes) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a ramfs needs root";
  const std::string ramfs = scratch_ / "ramfs";
  fs::create_directory(ramfs);
  const std::string cause =
      "(the file has further hard links or another owner, and its file system keeps no "
      "extended attributes, without which it cannot be written safely in place)";
  const std::vector<std::string> commands[] = {
      {"write", "--title", std::string(3000, 't'), "--tags", "v2", ramfs},
      {"remove-tags", "--tags", "v2", ramfs},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    EXPECT_EXIT(
        {
          auto check = [&](bool ok, const std::string& what) {
            if (!ok) std::fprintf(stderr, "%s\n", what.c_str());
            return ok;
          };
          if (::unshare(CLONE_NEWNS) != 0 ||
              ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
              ::mount("ramfs", ramfs.c_str(), "ramfs", 0, nullptr) != 0)
            std::_Exit(3);
          fixture::WriteFile(ramfs + "/a.mp3", Song());
          const bool linked = ::link((ramfs + "/a.mp3").c_str(), (ramfs + "/b.mp3").c_str()) == 0;
          const Bytes before = fixture::ReadFile(ramfs + "/a.mp3");
          std::vector<std::string> plan = command;
          plan.push_back("--plan");
          const TCliResult planned = Cli(plan);
          std::vector<std::string> run = command;
          run.push_back("--yes");
          const TCliResult ran = Cli(run);
          const bool ok =
              check(linked, "no link") &&
              check(planned.out.find("fails ./a.mp3") != std::string::npos &&
                        planned.out.find(cause) != std::string::npos,
                    planned.out) &&
              check(ran.code == 1 && ran.err.find(cause) != std::string::npos, ran.err) &&
              check(fixture::ReadFile(ramfs + "/a.mp3") == before, "changed");
          std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST_F(CliWrite, TrackNumbersUpToWhatTheTagsHold) {
  struct TCase {
    std::vector<std::string> args;
    int v2, v1;
  };
  const TCase cases[] = {
      {{"--track", "65535"}, 65535, 0},  // ID3v1 holds no track past 255
      {{"--track", "000000000255"}, 255, 255},
      {{"--track", "255", "--tags", "v1"}, 3, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const std::string path = Put("a.mp3", Song());
    std::vector<std::string> args{"write", music()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TCliResult r = Cli(args);
    ASSERT_EQ(r.code, 0) << r.err;
    TMPEGaudio audio;
    ASSERT_TRUE(audio.LoadFile(path));
    EXPECT_EQ(audio.ID3v2().Track(), c.v2);
    EXPECT_EQ(audio.ID3v1().Track(), c.v1);
  }
}

TEST_F(CliWrite, UsageMistakesChangeNothing) {
  const std::string path = Put("01 - Song.mp3", Song());
  const auto before = fixture::Digest(fixture::ReadFile(path));
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen += "(.?)";
  const std::vector<std::vector<std::string>> cases = {
      {"write"},
      {"write", music(), "--clear", "mood"},
      {"write", music(), "--track", "seven"},
      // past what the tags hold: it would be stored as no track
      {"write", music(), "--track", "65536"},
      {"write", music(), "--track", "99999999999999999999999"},
      {"write", music(), "--track", "256", "--tags", "v1"},
      {"track-order", music(), "--track", "65541"},
      {"write", music(), "--artist", "A", "--clear", "artist"},
      {"title-from-file", music()},
      {"sync", music()},
      {"sync", music(), "--from", "v3"},
      {"tag-chars", music(), "--fields", "title"},
      {"tag-chars", music(), "--diacritics", "--replace", "a=b", "--fields", "title"},
      {"tag-chars", music(), "--replace", "ab=c", "--fields", "title"},
      {"tag-chars", music(), "--diacritics"},
      {"tag-from-filename", music(), "--regex", "(..) - (.*)"},
      {"tag-from-filename", music(), "--regex", "(..) - (.*)", "--map", "3=title"},
      {"tag-from-filename", music(), "--regex", "(..) - (.*)", "--map", "1=mood"},
      {"tag-from-filename", music(), "--regex", fifteen, "--map", "1=title"},
      {"tag-from-filename", music(), "--regex", "(..", "--map", "1=title"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const TCliResult r = Cli(args);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("roriroz-cli " + args[0]), std::string::npos) << r.err;
  }
  EXPECT_EQ(fixture::Digest(fixture::ReadFile(path)), before);
}

TEST_F(CliWrite, DryRunPrintsEveryQuestionWithItsChangesAndWritesNothing) {
  const std::string a = Put("a.mp3", Song());
  const auto before = fixture::Digest(fixture::ReadFile(a));
  const TCliResult r = Cli({"write", music(), "--dry-run", "--artist", "New", "--tags", "v2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Would you like to write tag(s) into a.mp3 ?"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ID3v2 Artist: \"Old Artist\" -> \"New\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ID3v1"), std::string::npos) << "ID3v1 is not written: " << r.out;
  EXPECT_EQ(r.out.find("Track"), std::string::npos) << "a kept \"3/12\" is no change: " << r.out;
  EXPECT_EQ(fixture::Digest(fixture::ReadFile(a)), before);

  // The same number still rewrites "3/12" as "3".
  const TCliResult track = Cli({"write", music(), "--dry-run", "--track", "3", "--tags", "v2"});
  EXPECT_EQ(track.code, 0) << track.err;
  EXPECT_NE(track.out.find("ID3v2 Track: \"3/12\" -> \"3\""), std::string::npos) << track.out;
  EXPECT_EQ(track.out.find("(no changes)"), std::string::npos) << track.out;
  EXPECT_EQ(fixture::Digest(fixture::ReadFile(a)), before);

  const TCliResult removal = Cli({"remove-tags", music(), "--dry-run"});
  EXPECT_EQ(removal.code, 0) << removal.err;
  EXPECT_NE(removal.out.find("ID3v2 tag: \"present\" -> \"removed\""), std::string::npos)
      << removal.out;
  EXPECT_EQ(fixture::Digest(fixture::ReadFile(a)), before);
}

// File names and tag texts are outside input: an ESC or BEL in them reaches the terminal
// only as visible text, in questions, dry-run lines, error boxes and the bar alike.
TEST_F(CliWrite, ControlCharactersOfNamesAndTagsAreShownNotSent) {
  const std::string evil = "a\x1b]0;X\x07\x1b[2J.mp3";
  Put(evil, Song("T\x1b[31m"));
  ASSERT_EQ(symlink("loop\x1b[2J.mp3", (music() + "/loop\x1b[2J.mp3").c_str()), 0);
  const TCliResult r =
      Cli({"write", music(), "--dry-run", "--title", "New\x1b[1m", "--tags", "v2"});
  EXPECT_EQ(r.code, 1) << r.err;
  const std::string shown = "a\\x1b]0;X\\x07\\x1b[2J.mp3";
  EXPECT_NE(r.out.find("Would you like to write tag(s) into " + shown + " ?"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ID3v2 Title: \"T\\x1b[31m\" -> \"New\\x1b[1m\""), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("Could not read the file loop\\x1b[2J.mp3 ."), std::string::npos) << r.err;
  for (const std::string* text : {&r.out, &r.err})
    for (char c : *text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

TEST_F(CliWrite, PreviewShowsGroupsAndFieldsAndMarksNamesThatDoNotMatch) {
  const std::string a = Put("01 - Song.mp3", Song());
  const std::string b = Put("nomatch.mp3", Song());
  const auto before = fixture::Digest(fixture::ReadFile(a));
  const TCliResult r = Cli(
      {"tag-from-filename", music(), "--regex", "(..) - (.*)", "--map", "2=title", "--preview"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(a + ":\n  1 \"01\" -> (not used)\n  2 \"Song\" -> Title\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(b + ": no match\n"), std::string::npos) << r.out;
  EXPECT_EQ(fixture::Digest(fixture::ReadFile(a)), before);
}

TEST_F(CliWrite, TagFromFilenameWritesTheMappedGroups) {
  const std::string a = Put("01 - Song.mp3", Song());
  const TCliResult r = Cli({"tag-from-filename", music(), "--regex", "(..) - (.*)", "--map",
                            "1=track,2=title", "--tags", "v2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Mutagen(a),
            "version 3\n"
            "APIC: image/png 3 500 42\n"
            "TALB Old Album\n"
            "TIT2 Song\n"
            "TPE1 Old Artist\n"
            "TRCK 1\n"
            "USLT::eng words\n");
}

TEST_F(CliWrite, RemoveTagsAsksFirstAndRemovesOnlyWithYes) {
  const std::string a = Put("a.mp3", Song());
  const auto before = fixture::Digest(fixture::ReadFile(a));
  const TCliResult asked = Cli({"remove-tags", music()});
  EXPECT_EQ(asked.code, 0) << asked.err;
  EXPECT_NE(asked.err.find("Are you sure?"), std::string::npos) << asked.err;
  EXPECT_EQ(fixture::Digest(fixture::ReadFile(a)), before) << "no terminal answers Cancel";

  const TCliResult removed = Cli({"remove-tags", music(), "--yes"});
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(fixture::ReadFile(a), Audio());
}

TEST_F(CliWrite, OtherCommandsReachTheirWorkers) {
  const std::string a = Put("a.mp3", Song("Old_Title"));
  const std::string titles = scratch_ / "titles.txt";
  fixture::WriteFile(titles, fixture::B("From File\n"));
  struct TCase {
    std::vector<std::string> args;
    std::string v2Title, v1Title;
    int v1Track;
  };
  // One file through a sequence of commands; each row starts from the file the row before left.
  const TCase cases[] = {
      {{"tag-chars", music(), "--replace", "_= ", "--fields", "title,comment"},
       "Old Title",
       "V1 Title",
       5},
      {{"sync", music(), "--from", "v1"}, "V1 Title", "V1 Title", 5},
      {{"title-from-file", music(), titles}, "From File", "From File", 5},
      {{"track-order", music(), "--tags", "v1"}, "From File", "From File", 1},
      {{"sync", music(), "--from", "v2", "--tags", "v1"}, "From File", "From File", 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const TCliResult r = Cli(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    TMPEGaudio audio;
    ASSERT_TRUE(audio.LoadFile(a));
    EXPECT_EQ(audio.ID3v2().Title(), c.v2Title);
    EXPECT_EQ(audio.ID3v1().Title(), c.v1Title);
    EXPECT_EQ(audio.ID3v1().Track(), c.v1Track);
    EXPECT_NE(Mutagen(a).find("APIC: image/png 3 500 42"), std::string::npos);
  }
}

// Title files as editors save them: the byte-order mark is no part of the first title, and
// a file in the code page of old collections keeps its letters.
TEST_F(CliWrite, TitlesFileWithAMarkOrInTheCodePageGivesCleanTitles) {
  const std::string a = Put("a.mp3", Song());
  const std::string titles = scratch_ / "titles.txt";
  struct TCase {
    const char* name;
    std::string bytes, title;
  };
  const TCase cases[] = {
      {"UTF-8 with mark",
       "\xef\xbb\xbf"
       "Caf\xc3\xa9\r\n",
       "Caf\xc3\xa9"},
      {"UTF-16 with mark",
       std::string("\xff\xfe"
                   "C\0a\0f\0\xe9\0\r\0\n\0",
                   14),
       "Caf\xc3\xa9"},
      {"Latin-1", "Caf\xe9\n", "Caf\xc3\xa9"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::WriteFile(titles, fixture::B(c.bytes));
    const TCliResult r = Cli({"title-from-file", music(), titles});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(Mutagen(a).find("\nTIT2 " + c.title + "\n"), std::string::npos) << Mutagen(a);
  }
}

// Both numbering commands also write the typed fields, as the writing tab's ticked ones.
TEST_F(CliWrite, TitleAndTrackCommandsAlsoWriteTheNamedFields) {
  const std::string a = Put("a.mp3", Song());
  const std::string titles = scratch_ / "titles.txt";
  fixture::WriteFile(titles, fixture::B("From File\n"));
  TCliResult r = Cli({"title-from-file", music(), titles, "--artist", "Typed", "--title", "No"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Cli({"track-order", music(), "--album", "Typed Album", "--track", "9"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Mutagen(a),
            "version 3\n"
            "APIC: image/png 3 500 42\n"
            "TALB Typed Album\n"
            "TIT2 From File\n"
            "TPE1 Typed\n"
            "TRCK 1\n"
            "USLT::eng words\n");
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(a));
  EXPECT_EQ(audio.ID3v1().Artist(), "Typed");
  EXPECT_EQ(audio.ID3v1().Album(), "Typed Album");
  EXPECT_EQ(audio.ID3v1().Track(), 1);
}

// "Use full path" is the whole path, also when the folder is named relative to the current
// one.
TEST_F(CliWrite, FullPathIsTheWholePathForARelativeFolder) {
  const std::string a = Put("01 - Song.mp3", Song());
  const std::string relative = fs::relative(music(), fs::current_path()).string();
  ASSERT_NE(relative.front(), '/');
  const TCliResult r =
      Cli({"tag-from-filename", relative, "--regex", "^/.*/([^/]*)/(..) - ([^/]*)$", "--map",
           "1=album,2=track,3=title", "--full-path", "--tags", "v2"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string tag = Mutagen(a);
  EXPECT_NE(tag.find("TALB music\n"), std::string::npos) << tag;
  EXPECT_NE(tag.find("TIT2 Song\n"), std::string::npos) << tag;
  EXPECT_NE(tag.find("TRCK 1\n"), std::string::npos) << tag;
}

TEST_F(CliWrite, FailuresGiveExitCodeOne) {
  Put("a.mp3", Song());
  fs::create_directory(music() + "/folder.mp3");
  const TCliResult r = Cli({"write", music(), "--title", "T"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Could not read the file folder.mp3 ."), std::string::npos) << r.err;
  const TCliResult quiet = Cli({"write", music(), "--title", "T", "--no-warnings"});
  EXPECT_EQ(quiet.code, 1);
  EXPECT_EQ(quiet.err.find("Could not read"), std::string::npos) << quiet.err;
}

// A folder below the one given that cannot be read (here: deeper than a path may reach; for
// a user without root also one without permission) fails with its cause, in the run and in
// its plan, instead of being passed over as if it held no files.
TEST_F(CliWrite, AFolderBelowThatCannotBeReadFailsWithItsCause) {
  fs::create_directories(music() + "/open");
  Put("open/a.mp3", Song());
  int dir = ::open(music().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  const std::string level(200, 'd');
  for (int i = 0; i < 22; ++i) {  // 22 * 201 bytes: past PATH_MAX
    ASSERT_EQ(::mkdirat(dir, level.c_str(), 0755), 0);
    const int next = ::openat(dir, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(dir);
    ASSERT_GE(next, 0);
    dir = next;
  }
  ::close(dir);
  std::vector<std::string> causes = {"(File name too long)"};
  if (::geteuid() != 0) {
    fs::create_directories(music() + "/closed");
    Put("closed/b.mp3", Song());
    fs::permissions(music() + "/closed", fs::perms::none);
    causes.push_back("closed . (Permission denied)");
  }
  const TCliResult plan = Cli({"write", music(), "--subdirs", "--title", "T", "--plan"});
  EXPECT_EQ(plan.code, 1) << plan.err;
  for (const std::string& cause : causes)
    EXPECT_NE(plan.out.find(cause), std::string::npos) << plan.out;
  const TCliResult r = Cli({"write", music(), "--subdirs", "--title", "T", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Could not read the folder " + music() + "/" + level), std::string::npos)
      << r.err;
  for (const std::string& cause : causes) EXPECT_NE(r.err.find(cause), std::string::npos) << r.err;
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(music() + "/open/a.mp3"));
  EXPECT_EQ(audio.ID3v2().Title(), "T");
  if (::geteuid() != 0) fs::permissions(music() + "/closed", fs::perms::owner_all);
}

// A titles file that cannot be read stops the command before any file is touched, and the
// message tells why; a pipe with a writer (a shell's | or <(...)) is read like a file.
TEST_F(CliWrite, TitlesFromAFileThatCannotBeReadOrFromAPipe) {
  const std::string a = Put("a.mp3", Song());
  const Bytes before = fixture::ReadFile(a);
  const std::string fifo = scratch_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* cause;
  } cases[] = {
      {scratch_ / "missing.txt", "No such file or directory"},
      {music(), "Is a directory"},
      {fifo, "a pipe with no writer"},
      {"/dev/stdin", "not a regular file"},  // the test's /dev/null
  };
  for (const auto& c : cases) {
    const TCliResult r = Cli({"title-from-file", music(), c.path, "--yes"});
    EXPECT_EQ(r.code, 1) << c.path;
    EXPECT_EQ(r.err, "Could not read the file " + c.path + " . (" + c.cause + ")\n");
    EXPECT_EQ(fixture::ReadFile(a), before);
  }
  const std::string cli = "'" + std::string(RORIROZ_CLI_PATH) + "' title-from-file '" + music();
  const std::pair<std::string, const char*> piped[] = {
      {"printf 'Piped\\n' | " + cli + "' /dev/stdin --yes", "Piped"},
      {cli + "' <(printf 'Substituted\\n') --yes", "Substituted"},
  };
  for (const auto& [command, title] : piped) {
    const TCliResult r = RunProgram("/bin/bash", {"-c", command}, scratch_);
    EXPECT_EQ(r.code, 0) << command << ": " << r.err;
    TMPEGaudio audio;
    ASSERT_TRUE(audio.LoadFile(a));
    EXPECT_EQ(audio.ID3v2().Title(), title) << command;
  }
}

// A kill between naming a rebuilt file and renaming it over the old one leaves a complete
// copy under a hidden name of the writer's own pattern, marked with that name. A later run
// that rebuilds that file removes it; every other name stays: such a name that is no
// leftover of this user's, and the user's own files that merely look like one.
TEST_F(CliWrite, RebuildRemovesTheHiddenCopyAKillLeftAndNothingElse) {
  using fixture::operator+;
  const Bytes untagged = Audio() + fixture::Id3v1({"V1 Title", "", "", "", "", 1, 0});
  Put("song.mp3", untagged);
  const std::string elsewhere = scratch_ / "elsewhere";
  fs::create_directory(elsewhere);
  fixture::WriteFile(elsewhere + "/other.mp3", untagged);
  auto present = [&](const std::string& name) {
    const std::vector<std::string> names = fixture::Names(music());
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  const std::vector<std::string> ofSong = {".song.mp3.Ab3dE9", ".song.mp3.zzzzzz"};
  const std::string ofOther = elsewhere + "/.other.mp3.Q1w2E3";
  auto mark = [](const std::string& path, const std::string& value) {
    ASSERT_EQ(::setxattr(path.c_str(), "user.roriroz.copy", value.data(), value.size(), 0), 0)
        << path << ": " << std::strerror(errno);
  };
  for (const std::string& name : ofSong) {
    Put(name, Song());
    mark(music() + "/" + name, name);
  }
  fixture::WriteFile(ofOther, Song());
  mark(ofOther, ".other.mp3.Q1w2E3");
  // Names like them that are not the pattern, or not a leftover: a link, a folder, another
  // user's file, a file with a second name, a copy for a file that is gone.
  const std::vector<std::string> kept = {
      ".song.mp3.bak",    ".song.mp3.Ab3dE",  ".song.mp3.Ab3dE97", ".song.mp3.Ab-dE9",
      ".song.mp3Ab3dE9",  "song.mp3.Ab3dE9",  ".song.mp4.Ab3dE9",  ".song.mp3.Ab3dE9~",
      ".song.mp3.link22", ".song.mp3.folder", ".song.mp3.theirs",  ".song.mp3.linked",
      ".gone.mp3.Ab3dE9", ".song.mp3.backup", ".song.mp3.notes1",  ".song.mp3.a1B2c3",
      ".song.mp3.Zz9Zz9"};
  for (const std::string& name : kept) {
    if (name == ".song.mp3.folder") {
      fs::create_directory(music() + "/" + name);
    } else if (name == ".song.mp3.link22") {
      fs::create_symlink("song.mp3", music() + "/" + name);
    } else {
      Put(name, Song());
    }
  }
  // Marked, but as the copy of another name: a copy of a leftover made by the user.
  mark(music() + "/.song.mp3.Zz9Zz9", ".song.mp3.Ab3dE9");
  for (const char* name : {".song.mp3.theirs", ".song.mp3.linked", ".gone.mp3.Ab3dE9"})
    mark(music() + "/" + name, name);
  const bool root = ::geteuid() == 0;
  const std::string theirs = music() + "/.song.mp3.theirs";
  if (root) {
    ASSERT_EQ(::chown(theirs.c_str(), fixture::kOtherUser, fixture::kOtherUser), 0);
  }
  ASSERT_EQ(::link((music() + "/.song.mp3.linked").c_str(), (scratch_ / "second name").c_str()), 0);

  // Rebuilding other.mp3 removes its copy only.
  TCliResult r = Cli({"write", elsewhere, "--title", "New"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fixture::Names(elsewhere), std::vector<std::string>{"other.mp3"});
  for (const std::string& name : ofSong) EXPECT_TRUE(present(name)) << name;
  r = Cli({"write", music(), "--title", "Newer"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const std::string& name : ofSong) EXPECT_FALSE(present(name)) << name;
  for (const std::string& name : kept) {
    if (root || name != ".song.mp3.theirs") {
      EXPECT_TRUE(present(name)) << name;
    }
  }
  EXPECT_EQ(fixture::ReadFile(music() + "/.song.mp3.bak"), Song());
  EXPECT_EQ(fixture::ReadFile(music() + "/.song.mp3.backup"), Song());
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(music() + "/song.mp3"));
  EXPECT_EQ(audio.ID3v2().Title(), "Newer");
  // The mark of the copy does not stay on the file it became.
  EXPECT_LT(::getxattr((music() + "/song.mp3").c_str(), "user.roriroz.copy", nullptr, 0), 0);
}

// A run killed while it copied a grown tag over a file with a second name leaves the file
// naming its complete new copy: the next run that writes the folder puts that copy over the
// file before its own change, and removes a pending copy the file no longer names (the kill
// fell just after the copy was put over). Both runs' changes end under every name, and
// nothing is left beside the files.
TEST_F(CliWrite, TheNextRunFinishesACopyOverAKillCutShort) {
  const std::string title(6000, 'T');  // past the tag's room
  const std::string links = scratch_ / "links";
  fs::create_directory(links);
  for (const char* name : {"a.mp3", "b.mp3"}) {
    const std::string path = Put(name, Song());
    ASSERT_EQ(::link(path.c_str(), (links + "/" + name).c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(CutCopyOverShort(path, title));
  }
  EXPECT_EQ(fixture::Names(music()).size(), 4u) << "each file's copy beside it";
  // b.mp3 got its copy's bytes and stopped naming it, but the copy stayed.
  const std::string b = music() + "/b.mp3";
  for (const std::string& name : fixture::Names(music()))
    if (name.starts_with(".b.mp3.")) fixture::WriteFile(b, fixture::ReadFile(music() + "/" + name));
  ASSERT_EQ(::removexattr(b.c_str(), "user.roriroz.pending-copy"), 0);

  const TCliResult r = Cli({"write", music(), "--artist", "Next", "--tags", "v2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fixture::Names(music()), (std::vector<std::string>{"a.mp3", "b.mp3"}));
  for (const char* name : {"a.mp3", "b.mp3"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fixture::ReadFile(music() + "/" + name), fixture::ReadFile(links + "/" + name));
    TMPEGaudio mp3;
    ASSERT_TRUE(mp3.LoadFile(links + "/" + name));
    EXPECT_EQ(mp3.ID3v2().Title(), title);
    EXPECT_EQ(mp3.ID3v2().Artist(), "Next");
    const Bytes after = fixture::ReadFile(links + "/" + name);
    const Bytes audio = Audio();
    EXPECT_TRUE(std::search(after.begin(), after.end(), audio.begin(), audio.end()) != after.end());
  }
}

// A run killed in the copy-over of one file leaves its copy under a hidden name made from
// that file's name. A load of another file whose hidden names look the same (a name that
// shares its first 247 bytes, a name the file had before a rename) keeps that copy: the
// next run puts it over its own file, which it names, and writes both files.
TEST_F(CliWrite, ACopyOverCutShortIsKeptForItsOwnFileWhateverIsLoadedBeside) {
  const std::string stem(247, 'S');
  struct Case {
    const char* name;
    std::string killed, other;            // the killed file, and the other one of its folder
    std::string killedAfter, otherAfter;  // their names for the next run
  };
  const Case cases[] = {
      {"names sharing their first 247 bytes", stem + "B.mp3", stem + "A.mp3", stem + "B.mp3",
       stem + "A.mp3"},
      {"its old name given to another file", "a.mp3", "z.mp3", "b.mp3", "a.mp3"},
  };
  const std::string title(6000, 'T');  // past the tag's room
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = music() + "/" + std::to_string(++n);
    const std::string links = dir + "-links";
    fs::create_directory(dir);
    fs::create_directory(links);
    fixture::WriteFile(dir + "/" + c.other, Song("Other"));
    const std::string killed = dir + "/" + c.killed;
    fixture::WriteFile(killed, Song());
    ASSERT_EQ(::link(killed.c_str(), (links + "/link.mp3").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(CutCopyOverShort(killed, title));
    ASSERT_EQ(fixture::Names(dir).size(), 3u) << "the copy beside the files";
    if (c.killedAfter != c.killed) {
      ASSERT_EQ(::rename(killed.c_str(), (dir + "/" + c.killedAfter).c_str()), 0);
      ASSERT_EQ(::rename((dir + "/" + c.other).c_str(), (dir + "/" + c.otherAfter).c_str()), 0);
    }

    const TCliResult r = Cli({"write", dir, "--artist", "Next", "--tags", "v2"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::vector<std::string> names = {c.killedAfter, c.otherAfter};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(fixture::Names(dir), names) << "no copy left";
    const std::string song = dir + "/" + c.killedAfter;
    EXPECT_EQ(fixture::ReadFile(song), fixture::ReadFile(links + "/link.mp3"));
    for (const auto& [path, want] :
         {std::pair{song, title}, std::pair{dir + "/" + c.otherAfter, std::string("Other")}}) {
      TMPEGaudio mp3;
      ASSERT_TRUE(mp3.LoadFile(path)) << path;
      EXPECT_TRUE(mp3.ID3v2().Title() == want) << path;  // not printed: 6000 letters
      EXPECT_EQ(mp3.ID3v2().Artist(), "Next") << path;
      const Bytes after = fixture::ReadFile(path);
      const Bytes audio = Audio();
      EXPECT_TRUE(std::search(after.begin(), after.end(), audio.begin(), audio.end()) !=
                  after.end());
    }
  }
}

// A rename of a file whose write a kill cut short first puts the copy over it: the copy
// and its file never part, whatever takes the old name after.
TEST_F(CliWrite, ARenameFirstFinishesACopyOverCutShort) {
  const std::string title(6000, 'T');
  const std::string path = Put("a.mp3", Song());
  ASSERT_EQ(::link(path.c_str(), (scratch_ / "link.mp3").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(CutCopyOverShort(path, title));
  ASSERT_EQ(fixture::Names(music()).size(), 2u);
  const TCliResult r = Cli({"rename", music(), "--formula", "b", "--yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(fixture::Names(music()), std::vector<std::string>{"b.mp3"});
  EXPECT_FALSE(fixture::AttributeOf(music() + "/b.mp3", "user.roriroz.pending-copy"));
  TMPEGaudio mp3;
  ASSERT_TRUE(mp3.LoadFile(scratch_ / "link.mp3"));
  EXPECT_TRUE(mp3.ID3v2().Title() == title);
}

}  // namespace

// `roriroz-cli freedb`, run as the real program against the tests' CDDB server on 127.0.0.1;
// what it writes is read back by mutagen.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/CdFiles.h"
#include "support/CddbServer.h"
#include "support/CliRun.h"
#include "support/Fixture.h"
#include "support/LoopbackHttpServer.h"

namespace {

using fixture::RunProgram;
using fixture::TCliResult;

using fixture::TempDir;

const char* const kMatches =
    "210 Found exact matches, list follows (until terminating `.')\r\n"
    "rock 890e120a Artist / Album\r\nmisc 890e120a Čechomor / Proměny\r\n.\r\n";

std::vector<std::string> AlbumEntry() {
  std::vector<std::string> lines{"DTITLE=Čechomor / Proměny", "DYEAR=2001", "DGENRE=Folk"};
  for (int i = 0; i < 10; ++i)
    lines.push_back("TTITLE" + std::to_string(i) + "=Píseň " + std::to_string(i + 1));
  return lines;
}

class CliFreeDB : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = cd::WriteAlbum(album_, cd::kTenTracks);
    server_.Answer({{"discid", 200, "200 Disc ID is 890e120a\r\n"},
                    {"cddb query", 200, kMatches, "ann example.org"},
                    {"cddb query", 200, "500 Invalid hello\r\n"},
                    {"cddb read misc 890e120a", 200, Entry(AlbumEntry())},
                    {"cddb read", 200, "401 No such CD entry in database.\r\n"}});
  }
  TCliResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"freedb", album_.path().string(), "--server", server_.Host()});
    return RunProgram(RORIROZ_CLI_PATH, args, scratch_);
  }
  // TIT2, TRCK, TPE1 and TDRC (as mutagen reads the tag back) of file n.
  std::string Mutagen(std::size_t n) {
    const char* script =
        "import sys, mutagen.id3\n"
        "t = mutagen.id3.ID3(sys.argv[1])\n"
        "print('|'.join(str(t[k].text[0]) if k in t else '-' for k in "
        "('TIT2', 'TRCK', 'TPE1', 'TDRC', 'TCON')))\n";
    return RunProgram("/usr/bin/python3", {"-c", script, files_[n]}, scratch_).out;
  }

  TCddbServer& server_ = CddbServer();
  TempDir album_, scratch_;
  std::vector<std::string> files_;
};

TEST_F(CliFreeDB, ListsTheMatchesAndWritesNothing) {
  const std::uint64_t before = fixture::Digest(fixture::ReadFile(files_[0]));
  const TCliResult r = Run({"--email", "ann@example.org"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Disc ID: 890e120a\n"
            "Query: 10+150+12767+40487+63225+93410+118115+151865+184340+215260+247455+3604\n"
            "1. rock 890e120a Artist / Album\n"
            "2. misc 890e120a Čechomor / Proměny\n");
  EXPECT_EQ(fixture::Digest(fixture::ReadFile(files_[0])), before);
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(CliFreeDB, PickReadsTheMatchAndWritesFileNTrackN) {
  const TCliResult r = Run({"--email", "ann@example.org", "--pick", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<TCddbRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].cmd, "cddb read misc 890e120a");
  EXPECT_EQ(Mutagen(0), "Píseň 1|1|Čechomor|2001|Folk\n");
  EXPECT_EQ(Mutagen(9), "Píseň 10|10|Čechomor|2001|Folk\n");
}

TEST_F(CliFreeDB, DiscAndCategoryWithShowPrintTheAlbum) {
  const TCliResult r = Run({"--disc", "890e120a", "--category", "misc", "--show"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(
      "Artist: Čechomor\nAlbum: Proměny\nYear: 2001\nGenre: Folk\n\nTrack #1: Píseň 1\n"))
      << r.out;
  EXPECT_NE(r.out.find("Track #10: Píseň 10\n  Comment: \n"), std::string::npos);
  ASSERT_EQ(server_.Requests().size(), 1u);  // no lookup
  EXPECT_EQ(Mutagen(0), "");                 // nothing written: mutagen finds no tag
}

TEST_F(CliFreeDB, FieldsChooseWhatIsWritten) {
  const TCliResult r = Run({"--disc", "890e120a", "--category", "misc", "--fields", "title,track"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Mutagen(2), "Píseň 3|3|-|-|-\n");
}

TEST_F(CliFreeDB, LocalEntryFileInTheTagCodePage) {
  const std::string entry = scratch_ / "album.xmcd";
  fixture::WriteFile(entry, fixture::B("DTITLE=Caf\xe9 / Songs\nTTITLE0=Premi\xe8re\n"));
  const TCliResult r = Run({"--local", entry, "--fields", "artist,title"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(Mutagen(0), "Première|-|Café|-|-\n");
  // The entry has no track for files 2 to 10: they are left as they were (they once got the
  // artist and an empty title), and the run says so.
  EXPECT_EQ(Mutagen(1), "");
  EXPECT_EQ(Mutagen(9), "");
  EXPECT_NE(r.out.find("10 files: 1 written, 9 skipped"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("9 files have no track in the entry (1 of 10): left as they were\n"),
            std::string::npos)
      << r.out;

  const TCliResult missing = Run({"--local", scratch_ / "missing.xmcd"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("Could not read the file " + (scratch_ / "missing.xmcd") + " ."),
            std::string::npos)
      << missing.err;
}

// Text that is no xmcd entry would clear artist, album, title, year and genre of the files.
TEST_F(CliFreeDB, LocalFileThatIsNoEntryIsRefused) {
  const std::uint64_t before = fixture::Digest(fixture::ReadFile(files_[0]));
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"one line of text", "hello\n"},
      {"random bytes", std::string("\x89PNG\r\n\x1a\n\x00\x00=\xff", 12)},
      {"a title alone", "TTITLE0=x\n"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    const std::string path = scratch_ / "notes.txt";
    fixture::WriteFile(path, fixture::B(text));
    const TCliResult r = Run({"--local", path, "--yes"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Could not read the file " + path + " . (not an xmcd entry"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
    EXPECT_EQ(fixture::Digest(fixture::ReadFile(files_[0])), before);
    const TCliResult quiet = Run({"--local", path, "--yes", "--no-warnings"});
    EXPECT_EQ(quiet.code, 1);
    EXPECT_NE(quiet.err.find("not an xmcd entry"), std::string::npos) << quiet.err;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

// ESC, BEL, CR, DEL and the C1 controls of a server's text never reach the terminal raw.
TEST_F(CliFreeDB, ServerTextPrintedWithControlsEscaped) {
  server_.Answer({{"discid", 200, "200 Disc ID is 890e120a\r\n"},
                  {"cddb query", 200,
                   "210 Found\r\nro\x1b[0mck 890e120a A\x1b]0;TITLE-SET\x07"
                   "Art\x7f / Al\xc2\x9b"
                   "bum\r\n.\r\n",
                   "ann example.org"},
                  {"cddb query", 200, "500 \x1b[31mRED\x1b[0m x\r\n"},
                  {"cddb read misc 890e120a", 200,
                   Entry({"DTITLE=\x1b[2JA / B", "TTITLE0=one\x1b[Atwo", "EXTT0=a\\nb\x08"})},
                  {"cddb read", 200, "401 \x1b[5mno\r\n"}});
  const TCliResult listed = Run({"--email", "ann@example.org"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find("1. ro\\x1b[0mck 890e120a A\\x1b]0;TITLE-SET\\x07Art\\x7f / Al\\u009b"
                            "bum\n"),
            std::string::npos)
      << listed.out;
  const TCliResult refused = Run({});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("No match or connection error: 500 \\x1b[31mRED\\x1b[0m x\n"),
            std::string::npos)
      << refused.out;
  const TCliResult unread = Run({"--disc", "00000000", "--category", "rock"});
  EXPECT_EQ(unread.code, 1);
  EXPECT_NE(unread.err.find("(401 \\x1b[5mno)"), std::string::npos) << unread.err;
  const TCliResult shown = Run({"--disc", "890e120a", "--category", "misc", "--show"});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_TRUE(shown.out.starts_with("Artist: \\x1b[2JA\nAlbum: B\n")) << shown.out;
  EXPECT_NE(shown.out.find("Track #1: one\\x1b[Atwo\n  Comment: a\\x0d\\x0ab\\x08\n"),
            std::string::npos)
      << shown.out;
  for (const TCliResult* r : {&listed, &refused, &unread, &shown}) {
    for (const char c : r->out + r->err) {
      const auto u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u == '\n' || (u >= 0x20 && u != 0x7f)) << int(u);
    }
    EXPECT_EQ((r->out + r->err).find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ((r->out + r->err).find("\x9b"), std::string::npos);
  }
}

TEST_F(CliFreeDB, FailuresSayWhy) {
  const TCliResult refused = Run({});  // the default hello is refused
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("No match or connection error: 500 Invalid hello\n"),
            std::string::npos)
      << refused.out;
  const TCliResult unread = Run({"--disc", "00000000", "--category", "rock"});
  EXPECT_EQ(unread.code, 1);
  EXPECT_NE(unread.err.find("Error occured during search. (401 No such CD entry in database.)"),
            std::string::npos)
      << unread.err;
  const TCliResult beyond = Run({"--email", "ann@example.org", "--pick", "3"});
  EXPECT_EQ(beyond.code, 1);
  EXPECT_NE(beyond.err.find("no match 3"), std::string::npos);
  const TCliResult down = RunProgram(
      RORIROZ_CLI_PATH, {"freedb", album_.path().string(), "--server", "127.0.0.1:1"}, scratch_);
  EXPECT_EQ(down.code, 1);
  EXPECT_NE(down.out.find("No match or connection error: "), std::string::npos);
}

// Ctrl+C abandons the lookup in flight at once: the server sees the connection closed, and
// the run ends as a stopped one, with no error of its own.
TEST_F(CliFreeDB, AStopSignalAbandonsTheRequestInFlight) {
  TLoopbackHttpServer hanging(TLoopbackHttpServer::Hang());
  const std::string err = scratch_ / "err";
  const std::string server = "127.0.0.1:" + std::to_string(hanging.Port());
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("XDG_CONFIG_HOME", scratch_.path().c_str(), 1);
    execl(RORIROZ_CLI_PATH, RORIROZ_CLI_PATH, "freedb", album_.path().c_str(), "--server",
          server.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  hanging.WaitForRequests(1);
  kill(pid, SIGINT);
  hanging.WaitForClientClose();
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string output = fixture::ReadText(err);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 130) << output;
  EXPECT_EQ(output.find("connection error"), std::string::npos) << output;
  EXPECT_EQ(output.find("timed out"), std::string::npos) << output;
}

TEST_F(CliFreeDB, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--pick", "0"},
      {"--pick", "x"},
      {"--disc", "890e120a"},
      {"--category", "rock"},
      {"--pick", "1", "--local", "x"},
      {"--fields", "title,composer"},
      {"--show"},
      {"--unknown"},
  };
  for (const auto& args : cases) {
    const TCliResult r = Run(args);
    EXPECT_EQ(r.code, 2) << args[0] << " " << r.err;
  }
  EXPECT_EQ(RunProgram(RORIROZ_CLI_PATH, {"freedb"}, scratch_).code, 2);
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace

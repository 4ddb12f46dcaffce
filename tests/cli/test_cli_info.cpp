// Black-box tests of `roriroz-cli info`: the real program on fixture files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/Fixture.h"

extern char** environ;

namespace {

using fixture::Bytes;
using fixture::operator+;
using Json = nlohmann::ordered_json;

struct TRun {
  int status = -1;
  std::string out, err;
  std::vector<Json> lines;  // stdout parsed line by line (--json)
};

struct TRunHow {
  std::vector<std::string> env;  // added to the environment
  bool merged = false;           // standard error into the standard output's file
};

// Runs the program without a shell, standard output and error into files of `dir`.
TRun RunInfo(const fixture::TempDir& dir, std::vector<std::string> args, TRunHow how = {}) {
  const std::string out = dir / "stdout", err = dir / "stderr";
  args.insert(args.begin(), {RORIROZ_CLI_PATH, "info"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : how.env) envp.push_back(e.data());
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (how.merged)
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  TRun r;
  const int rc = posix_spawn(&pid, RORIROZ_CLI_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const Bytes o = fixture::ReadFile(out), e = fixture::ReadFile(err);
  r.out.assign(o.begin(), o.end());
  if (!how.merged) r.err.assign(e.begin(), e.end());
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    r.lines.push_back(Json::parse(line, nullptr, false));
  return r;
}

std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

Bytes Text(std::string_view id, std::string_view latin1) {
  return fixture::Frame(3, id, fixture::TextBody(0, fixture::Latin1(latin1)));
}

Bytes TaggedFile() {
  const Bytes frames = Text("TIT2", "Caf\xc3\xa9 Song") + Text("TPE1", "Artist") +
                       Text("TALB", "Album") + Text("TRCK", "3/12") + Text("TYER", "1999") +
                       Text("TCON", "(17)") +
                       fixture::Frame(3, "COMM", fixture::B(std::string_view("\0eng\0Nice", 9))) +
                       Text("TCOM", "Composer") + Text("TENC", "Encoder") +
                       Text("TCOP", "2001 Someone") + Text("TLAN", "eng") +
                       fixture::Frame(3, "WXXX", fixture::B(std::string_view("\0\0http://x", 10))) +
                       Text("TPOS", "1/2") + Text("TSIZ", "12345") +
                       fixture::Frame(3, "PRIV", fixture::B(std::string_view("owner\0data", 10)));
  const fixture::FrameSpec spec;
  fixture::V1Spec v1;
  v1.title = "V1 title";
  v1.track = 7;
  v1.genre = 17;
  return fixture::Id3v2(3, frames, 200) + fixture::XingFrame(spec, 1000, 417960) +
         fixture::Frames(spec, 20) + fixture::Lyrics3({{"LYR", "la la"}, {"AUT", "Writer"}}) +
         fixture::Id3v1(v1);
}

TEST(CliInfo, JsonHasExactlyTheKeysAndTheReadValues) {
  fixture::TempDir dir;
  const std::string path = dir / "tagged.mp3";
  fixture::WriteFile(path, TaggedFile());
  TRun r = RunInfo(dir, {"--json", path});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 1u) << r.out;
  const Json& j = r.lines[0];
  ASSERT_FALSE(j.is_discarded()) << r.out;
  using K = std::vector<std::string>;
  EXPECT_EQ(Keys(j), (K{"path", "ok", "id3v1", "id3v2", "audio"}));
  EXPECT_EQ(Keys(j["id3v1"]),
            (K{"exists", "version", "title", "artist", "album", "year", "comment", "track",
               "genreIndex", "genre", "lyrics3", "lyrics", "lyricsAuthor"}));
  EXPECT_EQ(Keys(j["id3v2"]),
            (K{"exists",  "version",    "size",          "title",       "artist",
               "album",   "track",      "trackText",     "year",        "genre",
               "comment", "composer",   "encoder",       "copyright",   "language",
               "link",    "discNumber", "audioSizeText", "otherFrames", "damaged"}));
  EXPECT_EQ(Keys(j["audio"]),
            (K{"found", "bitRate", "sampleRate", "duration", "frameCount", "layer", "channelMode",
               "audioStart", "audioEnd", "vbr", "encoderDelay", "encoderPadding"}));

  EXPECT_EQ(j["path"], path);
  EXPECT_EQ(j["ok"], true);
  const Json& v2 = j["id3v2"];
  EXPECT_EQ(v2["version"], 3);
  EXPECT_EQ(v2["title"], "Caf\xc3\xa9 Song");
  EXPECT_EQ(v2["track"], 3);
  EXPECT_EQ(v2["trackText"], "3/12");
  EXPECT_EQ(v2["genre"], "Rock");
  EXPECT_EQ(v2["comment"], "Nice");
  EXPECT_EQ(v2["link"], "http://x");
  EXPECT_EQ(v2["discNumber"], "1/2");
  EXPECT_EQ(v2["audioSizeText"], "12345");
  // Frames outside the managed fields, in tag order (read-only TSIZ is kept as well).
  EXPECT_EQ(v2["otherFrames"].back(), "PRIV");
  for (const auto& id : v2["otherFrames"]) EXPECT_NE(id, "TIT2");
  EXPECT_TRUE(v2["damaged"].is_null());
  const Json& v1 = j["id3v1"];
  EXPECT_EQ(v1["version"], 2);
  EXPECT_EQ(v1["title"], "V1 title");
  EXPECT_EQ(v1["track"], 7);
  EXPECT_EQ(v1["genre"], "Rock");
  EXPECT_EQ(v1["lyrics3"], true);
  EXPECT_EQ(v1["lyrics"], "la la");
  EXPECT_EQ(v1["lyricsAuthor"], "Writer");
  const Json& a = j["audio"];
  EXPECT_EQ(a["found"], true);
  EXPECT_EQ(a["vbr"], "Xing");
  EXPECT_EQ(a["frameCount"], 1000);
  EXPECT_EQ(a["bitRate"], 128);
  EXPECT_EQ(a["sampleRate"], 44100);
  EXPECT_NEAR(a["duration"].get<double>(), 1000 * 1152 / 44100.0, 1e-9);
  EXPECT_EQ(a["layer"], "Layer III");
  EXPECT_EQ(a["channelMode"], "Joint Stereo");
  EXPECT_EQ(a["audioStart"], v2["size"]);
  // A Xing header without the LAME extension tells no delay or padding.
  EXPECT_EQ(a["encoderDelay"], 0);
  EXPECT_EQ(a["encoderPadding"], 0);
}

TEST(CliInfo, UnreadableFileGivesAnEmptyObjectAndExitStatusOne) {
  fixture::TempDir dir;
  const std::string good = dir / "good.mp3", missing = dir / "missing.mp3";
  fixture::WriteFile(good, fixture::Frames({}, 5));
  TRun r = RunInfo(dir, {"--json", missing, good});
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.lines.size(), 2u) << r.out;
  const Json& m = r.lines[0];
  EXPECT_EQ(m["path"], missing);
  EXPECT_EQ(m["ok"], false);
  EXPECT_EQ(m["id3v1"]["exists"], false);
  EXPECT_EQ(m["id3v1"]["genreIndex"], 0);
  EXPECT_EQ(m["id3v2"]["exists"], false);
  EXPECT_EQ(m["id3v2"]["otherFrames"], Json::array());
  EXPECT_EQ(m["audio"]["found"], false);
  EXPECT_EQ(m["audio"]["frameCount"], 0);
  EXPECT_EQ(m["audio"]["vbr"], "");
  EXPECT_EQ(r.lines[1]["ok"], true);
  EXPECT_EQ(r.lines[1]["audio"]["bitRate"], 128);
  EXPECT_NE(r.err.find("missing.mp3"), std::string::npos);
}

TEST(CliInfo, FileWithoutFramesShowsItsTagsAndNoAudio) {
  fixture::TempDir dir;
  const std::string path = dir / "noaudio.mp3";
  fixture::WriteFile(path, fixture::Id3v2(3, Text("TIT2", "Kept")) + fixture::B("no audio here"));
  TRun r = RunInfo(dir, {"--json", path});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0]["id3v2"]["title"], "Kept");
  EXPECT_EQ(r.lines[0]["audio"]["found"], false);
  EXPECT_EQ(r.lines[0]["audio"]["layer"], "Layer ?");
}

// A tag text that is no UTF-8 reads with U+FFFD; a file name keeps its bytes as lone
// surrogates, as the plan rows write it (each byte \udcXX), so a reader gets the name back.
TEST(CliInfo, InvalidUtf8OfTagsIsReplacedAndNamesKeepTheirBytes) {
  fixture::TempDir dir;
  // A file name of Latin-1 bytes, and a title whose encoding 3 declares UTF-8 wrongly.
  const std::string path = dir / "bad-\xff\xfe.mp3";
  const Bytes body = Bytes{3} + fixture::B("ok \xff\xfe end");
  fixture::WriteFile(path,
                     fixture::Id3v2(3, fixture::Frame(3, "TIT2", body)) + fixture::Frames({}, 3));
  TRun r = RunInfo(dir, {"--json", path});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 1u) << r.out;
  const std::string escaped = "{\"path\":\"" + (dir / "bad-\\udcff\\udcfe.mp3\",");
  ASSERT_EQ(r.out.substr(0, escaped.size()), escaped);
  // The JSON reader here takes no lone surrogates: the rest is read without the name.
  const Json line = Json::parse("{" + r.out.substr(escaped.size()), nullptr, false);
  ASSERT_FALSE(line.is_discarded()) << r.out;
  const std::string title = line["id3v2"]["title"];
  EXPECT_EQ(title.substr(0, 3), "ok ");
  EXPECT_NE(title.find("\xef\xbf\xbd"), std::string::npos);
  EXPECT_NE(title.find("end"), std::string::npos);
}

TEST(CliInfo, ReadableBlockWithoutJson) {
  fixture::TempDir dir;
  const std::string path = dir / "tagged.mp3";
  fixture::WriteFile(path, TaggedFile());
  TRun r = RunInfo(dir, {path});
  EXPECT_EQ(r.status, 0);
  for (const char* part : {"tagged.mp3", "Layer III", "128 kbit/s (Xing)", "44100 Hz",
                           "Title: Caf\xc3\xa9 Song", "PRIV", "Lyrics: la la"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  EXPECT_EQ(r.out.find('{'), std::string::npos);
}

// The whole block, line for line: scripts read it as well as people.
TEST(CliInfo, ReadableBlockHasItsLinesInOrder) {
  fixture::TempDir dir;
  const std::string path = dir / "tagged.mp3";
  fixture::WriteFile(path, TaggedFile());
  TRun r = RunInfo(dir, {path, dir / "missing.mp3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, path + "\n" +
                       "  Audio: Layer III, 128 kbit/s (Xing), 44100 Hz, Joint Stereo, 26.12 s, "
                       "1000 frames, bytes 471 to 9228\n"
                       "  ID3v2: v2.3, 471 bytes\n"
                       "    Title: Caf\xc3\xa9 Song\n"
                       "    Artist: Artist\n"
                       "    Album: Album\n"
                       "    Track: 3/12\n"
                       "    Year: 1999\n"
                       "    Genre: Rock\n"
                       "    Comment: Nice\n"
                       "    Composer: Composer\n"
                       "    Encoder: Encoder\n"
                       "    Copyright: 2001 Someone\n"
                       "    Language: eng\n"
                       "    Link: http://x\n"
                       "    Disc: 1/2\n"
                       "    Audio size: 12345\n"
                       "    Other frames: TSIZ PRIV\n"
                       "  ID3v1: v1.1, Lyrics3 v2\n"
                       "    Title: V1 title\n"
                       "    Track: 7\n"
                       "    Genre: Rock\n"
                       "    Lyrics author: Writer\n"
                       "    Lyrics: la la\n" +
                       dir / "missing.mp3" + "\n  could not be read (No such file or directory)\n");
  EXPECT_EQ(r.err, "roriroz-cli: could not read the file " + dir / "missing.mp3" +
                       " (No such file or directory)\n");
}

// Tag texts reach a terminal: what it would act on (ESC, BEL, CSI) is shown, not sent; the
// cause of a failed read is told as the other commands tell it.
TEST(CliInfo, ReadableBlockShowsControlsAndCauses) {
  fixture::TempDir dir;
  const std::string path = dir / "controls.mp3";
  const std::string title =
      "Song \x1b]0;SET\x07\x1b[2J\xc2\x9b"
      "31m\x7f end";
  fixture::WriteFile(path, fixture::Id3v2(3, Text("TIT2", title) + Text("TPE1", "Tab\there")) +
                               fixture::Frames({}, 3));
  ASSERT_EQ(symlink("loop.mp3", (dir / "loop.mp3").c_str()), 0);
  TRun r = RunInfo(dir, {path, dir / "loop.mp3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("    Title: Song \\x1b]0;SET\\x07\\x1b[2J\\u009b31m\\x7f end\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    Artist: Tab\\x09here\n"), std::string::npos) << r.out;
  for (char c : r.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
  EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
  EXPECT_NE(r.out.find("  could not be read (Too many levels of symbolic links)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "roriroz-cli: could not read the file " + dir / "loop.mp3" +
                       " (Too many levels of symbolic links)\n");
  // a file name is shown the same way as a tag text
  const std::string named = dir / "x\x1b[2J\x07.mp3";
  fixture::WriteFile(named, fixture::Frames({}, 3));
  r = RunInfo(dir, {named});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(dir / "x\\x1b[2J\\x07.mp3\n", 0), 0u) << r.out;
  // the JSON form keeps the text itself, escaped as JSON escapes it
  r = RunInfo(dir, {"--json", path});
  ASSERT_EQ(r.lines.size(), 1u) << r.out;
  EXPECT_EQ(r.lines[0]["id3v2"]["title"], title);
}

// Some JSON Lines readers end a record at U+2028, U+2029 or U+0085, so they never appear raw.
TEST(CliInfo, JsonLinesHoldNoCharacterThatEndsALine) {
  fixture::TempDir dir;
  const std::string path = dir / "breaks.mp3";
  const std::string title =
      "a\xe2\x80\xa8"
      "b\xe2\x80\xa9"
      "c\xc2\x85"
      "d";
  // The title in UTF-8 (encoding 3), the artist as Latin-1 where byte 0x85 is U+0085.
  const Bytes frames = fixture::Frame(3, "TIT2", Bytes{3} + fixture::B(title)) +
                       fixture::Frame(3, "TPE1", fixture::TextBody(0, fixture::B("x\x85y")));
  fixture::WriteFile(path, fixture::Id3v2(3, frames) + fixture::Frames({}, 3));
  TRun r = RunInfo(dir, {"--json", path});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 1u) << r.out;
  for (const char* raw : {"\xe2\x80\xa8", "\xe2\x80\xa9", "\xc2\x85"})
    EXPECT_EQ(r.out.find(raw), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("title":"a\u2028b\u2029c\u0085d")"), std::string::npos) << r.out;
  EXPECT_EQ(r.lines[0]["id3v2"]["title"], title);
  EXPECT_EQ(r.lines[0]["id3v2"]["artist"], "x\xc2\x85y");
}

// A few hundred paths of every kind info meets: tagged, untagged, damaged, files it cannot
// read, a folder, a missing path.
std::vector<std::string> MixedLibrary(const fixture::TempDir& dir) {
  const std::string lib = dir / "lib";
  std::filesystem::create_directory(lib);
  std::vector<std::string> paths;
  for (int i = 0; i < 330; ++i) {
    const std::string path = lib + "/" + std::to_string(i) + ".mp3";
    const std::string n = std::to_string(i);
    fixture::FrameSpec spec;
    spec.bitrateKbps = i % 2 ? 192 : 128;
    switch (i % 11) {
      case 0:
        fixture::WriteFile(path, TaggedFile());
        break;
      case 1:
        fixture::WriteFile(path, fixture::Frames(spec, 3 + i % 7));
        break;
      case 2:
        fixture::WriteFile(path,
                           fixture::Id3v2(3, Text("TIT2", "Song " + n)) + fixture::Frames(spec, 4));
        break;
      case 3: {
        // A frame that overruns its tag.
        const Bytes overrun = fixture::B("TPE1") + Bytes{0, 0, 0x40, 0, 0, 0, 0} + fixture::B("Bo");
        fixture::WriteFile(path,
                           fixture::Id3v2(3, Text("TIT2", n) + overrun) + fixture::Frames(spec, 2));
        break;
      }
      case 4:
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;  // never opened
      case 5:
        break;  // missing
      case 6:
        std::filesystem::create_directory(path);
        break;
      case 7:
        fixture::WriteFile(path, {});
        break;
      case 8: {
        fixture::V1Spec v1;
        v1.title = "only v1 " + n;
        fixture::WriteFile(path, fixture::B("no audio") +
                                     fixture::Lyrics3({{"LYR", "words " + n}}) +
                                     fixture::Id3v1(v1));
        break;
      }
      case 9:
        fixture::WriteFile(
            path, fixture::Id3v2(4, fixture::Frame(4, "TIT2", Bytes{3} + fixture::B("\xff" + n))) +
                      fixture::XingFrame(spec, 9, 9000) + fixture::Frames(spec, 9));
        break;
      default:
        std::filesystem::create_symlink(lib + "/nowhere", path);
        break;
    }
    paths.push_back(path);
  }
  return paths;
}

// Loading on several threads writes what one thread writes, byte for byte, with each
// message in its place between the files and the same exit status.
TEST(CliInfo, SeveralThreadsWriteWhatOneThreadWrites) {
  fixture::TempDir dir;
  const std::vector<std::string> paths = MixedLibrary(dir);
  for (const bool json : {true, false}) {
    for (const bool merged : {false, true}) {
      std::vector<std::string> args = paths;
      if (json) args.insert(args.begin(), "--json");
      const TRun one = RunInfo(dir, args, {{"RORIROZ_INFO_THREADS=1"}, merged});
      ASSERT_EQ(one.status, 1);
      ASSERT_GT(one.out.size(), 0u);
      for (const char* threads :
           {"", "RORIROZ_INFO_THREADS=2", "RORIROZ_INFO_THREADS=3", "RORIROZ_INFO_THREADS=8"}) {
        SCOPED_TRACE(std::string(json ? "json " : "text ") + (merged ? "merged " : "") + threads);
        const TRun many = RunInfo(
            dir, args,
            {*threads ? std::vector<std::string>{threads} : std::vector<std::string>{}, merged});
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.err, one.err);
        EXPECT_TRUE(many.out == one.out) << "outputs differ";
      }
    }
  }
}

// Each message stands right before the output of its file, as on a terminal.
TEST(CliInfo, MessageOfAnUnreadableFileStandsBeforeItsLine) {
  fixture::TempDir dir;
  std::vector<std::string> args = MixedLibrary(dir);
  args.insert(args.begin(), "--json");
  const TRun r = RunInfo(dir, args, {{"RORIROZ_INFO_THREADS=4"}, true});
  EXPECT_EQ(r.status, 1);
  const std::string prefix = "roriroz-cli: could not read the file ";
  std::istringstream lines(r.out);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  std::size_t messages = 0, objects = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].starts_with(prefix)) {
      ++messages;
      ASSERT_LT(i + 1, all.size());
      const Json next = Json::parse(all[i + 1], nullptr, false);
      ASSERT_FALSE(next.is_discarded()) << all[i + 1];
      // the path, then its cause in parentheses when there is one
      const std::string rest = all[i].substr(prefix.size()), shown = next["path"];
      EXPECT_TRUE(rest == shown || rest.starts_with(shown + " (")) << all[i];
      EXPECT_EQ(next["ok"], false);
    } else {
      const Json object = Json::parse(all[i], nullptr, false);
      ASSERT_FALSE(object.is_discarded()) << all[i];
      EXPECT_EQ(object["path"], args[1 + objects]);
      ++objects;
    }
  }
  EXPECT_EQ(objects, args.size() - 1);
  // The FIFO, the missing path, the folder and the broken link, 30 of each.
  EXPECT_EQ(messages, 4u * 30);
}

TEST(CliInfo, UsageErrorsExitWithTwo) {
  fixture::TempDir dir;
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--json"}, {"--bogus", "x"}}) {
    TRun r = RunInfo(dir, args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace

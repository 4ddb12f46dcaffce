// roriroz-cli on files written by other taggers and encoders, made at test time: what
// `info --json` reads must be what those tools wrote, and the write commands must leave
// every other frame and the audio as the tools read them back. A case whose tool is not
// installed is skipped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Fixture.h"

extern char** environ;

namespace {

using fixture::Bytes;
using fixture::TempDir;
using Json = nlohmann::json;

const std::string kPython = "/usr/bin/python3";

struct TRun {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  const Bytes b = fixture::ReadFile(path);
  return {b.begin(), b.end()};
}

// The program's path on PATH (or the path itself when it has a slash), empty when missing.
std::string Which(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Runs a program without a shell; the configuration of every tool (kid3 keeps one) goes
// to the test's own folder, so runs in parallel never share it.
TRun RunTool(const TempDir& dir, std::vector<std::string> argv) {
  const std::string out = dir / "run.out", err = dir / "run.err";
  std::vector<std::string> env{"XDG_CONFIG_HOME=" + (dir / "config"), "HOME=" + dir.path().string(),
                               "LC_ALL=C.UTF-8", "PYTHONIOENCODING=utf-8"};
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (!v.starts_with("XDG_CONFIG_HOME=") && !v.starts_with("HOME=") &&
        !v.starts_with("LC_ALL=") && !v.starts_with("PYTHONIOENCODING="))
      env.push_back(v);
  }
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  TRun r;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

// One second of a tone as 16-bit PCM in a WAV file, the encoders' input.
Bytes Wav(int channels, int rate) {
  Bytes pcm;
  for (int i = 0; i < rate; ++i) {
    const double t = static_cast<double>(i) / rate;
    const auto v = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 440 * t) +
                                             3000 * std::sin(2 * M_PI * 1234 * t * (1 + t)));
    for (int c = 0; c < channels; ++c) {
      pcm.push_back(static_cast<std::uint8_t>(v & 0xFF));
      pcm.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
  }
  auto le = [](std::uint32_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
  };
  using fixture::operator+;
  const auto ch = static_cast<std::uint32_t>(channels), sr = static_cast<std::uint32_t>(rate);
  const auto size = static_cast<std::uint32_t>(pcm.size());
  return fixture::B("RIFF") + le(36 + size, 4) + fixture::B("WAVEfmt ") + le(16, 4) + le(1, 2) +
         le(ch, 2) + le(sr, 4) + le(sr * ch * 2, 4) + le(ch * 2, 2) + le(16, 2) +
         fixture::B("data") + le(size, 4) + pcm;
}

// A 2x2 PNG, the cover the taggers embed.
Bytes Png() {
  using fixture::operator+;
  return Bytes{0x89} + fixture::B("PNG\r\n\x1a\n") + Bytes{0, 0, 0, 13} + fixture::B("IHDR") +
         Bytes{0, 0, 0, 2, 0, 0, 0, 2, 8, 2, 0, 0, 0, 0xFD, 0xD4, 0x9A, 0x73} + Bytes{0, 0, 0, 0} +
         fixture::B("IEND") + Bytes{0xAE, 0x42, 0x60, 0x82};
}

// The inputs of every case: the WAV, a lame-encoded MP3 to tag, a cover and a lyrics file.
struct TInputs {
  std::string wav, base, png, lyrics;
};

// False when lame is missing or fails: every case needs its MP3 or its WAV input.
bool MakeInputs(const TempDir& dir, TInputs& in) {
  in = {dir / "tone.wav", dir / "base.mp3", dir / "cover.png", dir / "lyrics.txt"};
  fixture::WriteFile(in.wav, Wav(2, 44100));
  fixture::WriteFile(in.png, Png());
  fixture::WriteFile(in.lyrics, fixture::B("First line\nSecond line\n"));
  if (Which("lame").empty()) return false;
  return RunTool(dir, {"lame", "--quiet", "-b", "128", in.wav, in.base}).status == 0;
}

std::vector<std::string> Expand(std::vector<std::string> args, const TInputs& in,
                                const std::string& file) {
  const std::pair<std::string, std::string> vars[] = {
      {"{file}", file}, {"{wav}", in.wav}, {"{png}", in.png}, {"{lyrics}", in.lyrics}};
  for (auto& a : args)
    for (const auto& [name, value] : vars)
      for (auto at = a.find(name); at != std::string::npos; at = a.find(name))
        a.replace(at, name.size(), value);
  return args;
}

Json Info(const TempDir& dir, const std::string& file) {
  TRun r = RunTool(dir, {RORIROZ_CLI_PATH, "info", "--json", file});
  EXPECT_EQ(r.status, 0) << r.err;
  Json j = Json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out;
  return j;
}

// mutagen's writers for what its command line cannot do: v2.4 lists, the four encodings,
// genre references. argv: file, encoding, version, title, genre.
const char* const kMutagenWriter = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TPOS, TCON, TCOM, TLAN, COMM, WXXX, USLT, APIC, TXXX
f, enc, ver = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
t = ID3()
t.add(TIT2(encoding=enc, text=[sys.argv[4]]))
t.add(TPE1(encoding=enc, text=['Ann', 'Bob']))
t.add(TALB(encoding=enc, text=['Some Album']))
t.add(TRCK(encoding=enc, text=['07/10']))
t.add(TPOS(encoding=enc, text=['2/3']))
t.add(TCON(encoding=enc, text=[sys.argv[5]]))
t.add(TCOM(encoding=enc, text=['Comp One', 'Comp Two']))
t.add(TLAN(encoding=enc, text=['eng']))
t.add(COMM(encoding=enc, lang='eng', desc='', text=['Main']))
t.add(COMM(encoding=enc, lang='eng', desc='Songs-DB_Custom1', text=['custom']))
t.add(WXXX(encoding=enc, desc='', url='http://example.com/x'))
t.add(USLT(encoding=enc, lang='eng', desc='', text='Some lyrics'))
t.add(APIC(encoding=enc, mime='image/png', type=3, desc='cover', data=b'\x89PNG' + bytes(range(256)) * 20))
t.add(TXXX(encoding=enc, desc='replaygain_track_gain', text=['-7.10 dB']))
t.save(f, v2_version=ver, v1=2 if enc == 0 else 0)
)";

struct TInfoCase {
  const char* name;
  const char* tool;               // must be installed
  std::vector<std::string> args;  // {file} {wav} {png} {lyrics}
  bool encodes;                   // the tool makes {file} from {wav}; else it tags a copy
  const char* expect;             // the part of the JSON line the writer's data decides
  std::vector<std::string> kept;  // ids that must be among otherFrames
};

std::vector<std::string> Mutagen(const char* enc, const char* ver, const char* title,
                                 const char* genre) {
  return {kPython, "-c", kMutagenWriter, "{file}", enc, ver, title, genre};
}

// What mutagen's writer above puts in every tag besides the title and genre.
#define MUTAGEN_FIELDS                                                                             \
  R"("artist": "Ann/Bob", "album": "Some Album", "track": 7, "trackText": "07/10",)"               \
  R"("discNumber": "2/3", "composer": "Comp One/Comp Two", "language": "eng", "comment": "Main",)" \
  R"("link": "http://example.com/x")"

// Each writer in the forms it produces, and what it wrote there.
// clang-format off
std::vector<TInfoCase> InfoCases() {
  const std::vector<std::string> mutagenKept{"COMM", "USLT", "APIC", "TXXX"};
  return {
      {"mid3v2-v24-utf8", "mid3v2",
       {"mid3v2", "-a", "Ärtist ☃", "-t", "Title – dash", "-T", "3/12", "-y", "2001-05-06",
        "-g", "17", "-c", ":Plain comment:eng", "-c", "iTunNORM: 0000 1111:eng", "--TPOS", "1/2",
        "--TCOM", "Composer ç", "--TCOP", "2001 Me", "--TENC", "Encoder X", "--TLAN", "eng",
        "--WXXX", ":http://example.org/", "--TXXX", "REPLAYGAIN_TRACK_GAIN:-6.50 dB",
        "--USLT", "First line:eng", "-p", "{png}:Front:3:image/png", "{file}"},
       false,
       R"({"id3v2": {"version": 4, "artist": "Ärtist ☃", "title": "Title – dash", "track": 3,
           "trackText": "3/12", "year": "2001", "genre": "Rock", "comment": "Plain comment",
           "discNumber": "1/2", "composer": "Composer ç", "copyright": "2001 Me",
           "encoder": "Encoder X", "language": "eng", "link": "http://example.org/"},
           "id3v1": {"exists": false}})",
       {"COMM", "TXXX", "USLT", "APIC"}},
      {"mutagen-v24-utf8-lists", "mid3v2", Mutagen("3", "4", "Café ☃", "17"), false,
       R"({"id3v2": {"version": 4, "title": "Café ☃", "genre": "Rock", )" MUTAGEN_FIELDS "}}",
       mutagenKept},
      {"mutagen-v24-utf16", "mid3v2", Mutagen("1", "4", "Café ☃", "(17)Rock"), false,
       R"({"id3v2": {"title": "Café ☃", "genre": "Rock", )" MUTAGEN_FIELDS "}}",
       mutagenKept},
      {"mutagen-v24-utf16be", "mid3v2", Mutagen("2", "4", "Café ☃", "Synthpop"), false,
       R"({"id3v2": {"title": "Café ☃", "genre": "Synthpop", )" MUTAGEN_FIELDS "}}",
       mutagenKept},
      {"mutagen-v23-utf16", "mid3v2", Mutagen("1", "3", "Café ☃", "(17)"), false,
       R"({"id3v2": {"version": 3, "title": "Café ☃", "genre": "Rock", )" MUTAGEN_FIELDS "}}",
       mutagenKept},
      {"mutagen-v23-latin1-and-v1", "mid3v2", Mutagen("0", "3", "Café", "(RX)"), false,
       R"({"id3v2": {"title": "Café", "genre": "Remix", )" MUTAGEN_FIELDS R"(},
           "id3v1": {"exists": true, "title": "Café", "artist": "Ann", "track": 7}})",
       mutagenKept},
      {"id3lib-v23-and-v1", "id3v2",
       {"id3v2", "-a", "Id3lib Artist", "-t", "Id3lib Title", "-T", "4/9", "-y", "1987",
        "-g", "17", "-c", "Short comment", "--TCOP", "1987 EMI", "--TLAN", "fre", "{file}"},
       false,
       R"({"id3v2": {"version": 3, "title": "Id3lib Title", "trackText": "4/9", "year": "1987",
           "genre": "Rock", "comment": "Short comment", "copyright": "1987 EMI", "language": "fre"},
           "id3v1": {"version": 2, "artist": "Id3lib Artist", "track": 4, "genreIndex": 17,
           "comment": "Short comment"}})",
       {}},
      {"id3lib-described-comments", "id3v2",
       {"id3v2", "-t", "Described", "-c", "MusicMatch_Mood:Happy:eng", "-c", ":The real one:fre",
        "{file}"},
       false, R"({"id3v2": {"comment": "The real one"}})", {"COMM"}},
      {"id3lib-v1-only", "id3v2",
       {"id3v2", "-1", "-t", "Only V1 Title that is long enough", "-y", "1977", "-T", "12",
        "-g", "9", "-c", "v1 comment", "{file}"},
       false,
       R"({"id3v2": {"exists": false}, "id3v1": {"title": "Only V1 Title that is long eno",
           "year": "1977", "track": 12, "genre": "Metal", "comment": "v1 comment"}})",
       {}},
      {"eyed3-v24", "eyeD3",
       {"eyeD3", "-Q", "--to-v2.4", "-t", "Eye Title ½", "-n", "5", "-N", "11", "-d", "1",
        "-D", "2", "-G", "Hard Rock", "-c", "Eye comment", "--add-comment", "private:itunes:eng",
        "--user-url-frame", ":http://eyed3.example/", "--user-text-frame", "RG:-3.2 dB",
        "--add-image", "{png}:FRONT_COVER:Cover", "--add-lyrics", "{lyrics}", "{file}"},
       false,
       R"({"id3v2": {"version": 4, "title": "Eye Title ½", "track": 5, "trackText": "05/11",
           "discNumber": "01/02", "genre": "Hard Rock", "comment": "Eye comment",
           "link": "http://eyed3.example/"}})",
       {"APIC", "COMM", "TXXX", "USLT"}},
      {"eyed3-v23-utf16", "eyeD3",
       {"eyeD3", "-Q", "--to-v2.3", "--encoding", "utf16", "-a", "Eye Ärtist", "-t",
        "Eye Titel ☃", "-G", "17", "-c", "Kommentar ü", "{file}"},
       false,
       R"({"id3v2": {"version": 3, "artist": "Eye Ärtist", "title": "Eye Titel ☃",
           "genre": "Rock", "comment": "Kommentar ü"}})",
       {}},
      {"eyed3-v1", "eyeD3",
       {"eyeD3", "-Q", "-1", "-a", "Ärtist é", "-t", "Tîtle", "-n", "3", "-G", "Jazz", "{file}"},
       false,
       R"({"id3v2": {"exists": false},
           "id3v1": {"artist": "Ärtist é", "title": "Tîtle", "track": 3, "genre": "Jazz"}})",
       {}},
      {"kid3-default", "kid3-cli",
       {"kid3-cli", "-c", "set title 'Kid Title ü'", "-c", "set track '2/8'", "-c", "set date 2005",
        "-c", "set genre 'Trip-Hop'", "-c", "set comment 'Kid comment'", "-c",
        "set 'disc number' 1/2", "-c", "set picture:'{png}' 'Cover'", "-c",
        "set lyrics 'Kid lyrics'", "{file}"},
       false,
       R"({"id3v2": {"version": 3, "title": "Kid Title ü", "trackText": "2/8", "year": "2005",
           "genre": "Trip-Hop", "comment": "Kid comment", "discNumber": "1/2"}})",
       {"APIC", "USLT"}},
      {"kid3-v24-utf8", "kid3-cli",
       {"kid3-cli", "-c", "config Tag.id3v2Version 1", "-c", "config Tag.textEncoding 2",
        "-c", "set title 'Kid4 ☃'", "-c", "set date 2005-02-03", "-c", "set genre Rock",
        "-c", "set comment 'Kid4 comment'", "{file}"},
       false,
       R"({"id3v2": {"version": 4, "title": "Kid4 ☃", "year": "2005", "genre": "Rock",
           "comment": "Kid4 comment"}})",
       {}},
      {"id3tool-v11", "id3tool",
       {"id3tool", "-t", "Id3tool Title", "-n", "note text", "-g", "17", "-c", "7", "{file}"},
       false,
       R"({"id3v1": {"version": 2, "title": "Id3tool Title", "comment": "note text", "track": 7,
           "genre": "Rock"}})",
       {}},
      // lame's "Info" header of CBR files reads like a Xing one, with its LAME extension.
      {"lame-cbr-v23-and-v1", "lame",
       {"lame", "--quiet", "-b", "128", "--tt", "Lame Title", "--ty", "2003", "--tc", "Lame comment",
        "--tn", "6/14", "--tg", "Blues", "--add-id3v2", "{wav}", "{file}"},
       true,
       R"({"id3v2": {"version": 3, "title": "Lame Title", "trackText": "6/14", "genre": "Blues",
           "comment": "Lame comment"}, "id3v1": {"track": 6, "genre": "Blues"},
           "audio": {"bitRate": 128, "sampleRate": 44100, "layer": "Layer III",
           "channelMode": "Joint Stereo", "vbr": "Info", "encoderDelay": 576}})",
       {"TSSE"}},
      {"lame-vbr-utf16-picture", "lame",
       {"lame", "--quiet", "-V", "2", "--tt", "VBR ☃", "--ta", "VBR Ärtist", "--id3v2-only",
        "--id3v2-utf16", "--tv", "TXXX=REPLAYGAIN_TRACK_GAIN=-1.1dB", "--tv", "TPOS=2/2",
        "--ti", "{png}", "{wav}", "{file}"},
       true,
       R"({"id3v2": {"title": "VBR ☃", "artist": "VBR Ärtist", "discNumber": "2/2"},
           "id3v1": {"exists": false}, "audio": {"vbr": "Xing"}})",
       {"TXXX", "APIC"}},
      {"lame-mpeg2-mono", "lame",
       {"lame", "--quiet", "-b", "32", "-m", "m", "--resample", "22.05", "--id3v1-only",
        "--tt", "Mono", "{wav}", "{file}"},
       true,
       R"({"id3v2": {"exists": false}, "id3v1": {"title": "Mono"},
           "audio": {"bitRate": 32, "sampleRate": 22050, "channelMode": "Mono"}})",
       {}},
      {"ffmpeg-v24", "ffmpeg",
       {"ffmpeg", "-loglevel", "error", "-i", "{wav}", "-c:a", "libmp3lame", "-b:a", "128k",
        "-metadata", "title=FF é", "-metadata", "date=2012", "-metadata", "track=9/12",
        "-metadata", "copyright=FF Copy", "{file}"},
       true,
       R"({"id3v2": {"version": 4, "title": "FF é", "year": "2012", "trackText": "9/12",
           "copyright": "FF Copy"}, "audio": {"bitRate": 128, "vbr": "Info"}})",
       {"TSSE"}},
      {"ffmpeg-vbr-v23-and-v1", "ffmpeg",
       {"ffmpeg", "-loglevel", "error", "-i", "{wav}", "-c:a", "libmp3lame", "-q:a", "2",
        "-metadata", "title=FF VBR", "-metadata", "track=3", "-id3v2_version", "3",
        "-write_id3v1", "1", "{file}"},
       true,
       R"({"id3v2": {"version": 3, "title": "FF VBR"}, "id3v1": {"title": "FF VBR", "track": 3},
           "audio": {"vbr": "Xing"}})",
       {"TSSE"}},
  };
}
// clang-format on

// Every member of `want` is in `got` with the same value.
void ExpectSubset(const Json& got, const Json& want, const std::string& at = "") {
  for (const auto& [key, value] : want.items()) {
    const std::string where = at + "/" + key;
    if (!got.contains(key)) {
      ADD_FAILURE() << where << " missing";
    } else if (value.is_object()) {
      ExpectSubset(got[key], value, where);
    } else {
      EXPECT_EQ(got[key], value) << where;
    }
  }
}

TEST(CliPeers, InfoReadsWhatEachWriterWrote) {
  TempDir dir;
  TInputs in;
  if (!MakeInputs(dir, in)) GTEST_SKIP() << "lame is needed to make the audio";
  int ran = 0;
  for (const TInfoCase& c : InfoCases()) {
    SCOPED_TRACE(c.name);
    if (Which(c.tool).empty()) continue;
    const std::string file = dir / (std::string(c.name) + ".mp3");
    if (!c.encodes) fixture::WriteFile(file, fixture::ReadFile(in.base));
    TRun made = RunTool(dir, Expand(c.args, in, file));
    ASSERT_EQ(made.status, 0) << made.err;
    ++ran;
    const Json j = Info(dir, file);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["ok"], true);
    const Json want = Json::parse(c.expect, nullptr, false);
    ASSERT_FALSE(want.is_discarded()) << c.expect;
    ExpectSubset(j, want);
    const Json& others = j["id3v2"]["otherFrames"];
    for (const std::string& id : c.kept)
      EXPECT_NE(std::find(others.begin(), others.end(), id), others.end()) << id << " " << others;
    // Every writer leaves a stream the analysis finds right after the tag, and one second
    // of sound plays for one second plus the encoder's delay and padding.
    const Json& a = j["audio"];
    EXPECT_EQ(a["found"], true);
    EXPECT_EQ(a["audioStart"], j["id3v2"]["size"]);
    if (c.encodes) {
      EXPECT_GE(a["duration"].get<double>(), 1.0);
      EXPECT_LT(a["duration"].get<double>(), 1.1);
    }
  }
  if (ran == 0) GTEST_SKIP() << "no tagger installed";
}

// ---- Write commands on peer-made files, read back by the peers.

// mutagen's view of a file's ID3v2 frames, one value per frame key, in its v2.4 form so
// that a 2.4 tag and its 2.3 rewrite compare equal. Lists are joined by "/".
const char* const kMutagenDump = R"(
import sys, json, hashlib
from mutagen.id3 import ID3, ID3NoHeaderError
def norm(f):
    k = f.FrameID
    if k == 'TCON': return '/'.join(f.genres)
    if k == 'APIC': return [f.mime, int(f.type), f.desc, hashlib.sha1(f.data).hexdigest()]
    if k in ('COMM', 'USLT'): return [f.lang, f.desc, '/'.join(f.text) if k == 'COMM' else f.text]
    if k == 'TXXX': return [f.desc, '/'.join(f.text)]
    if k == 'WXXX': return [f.desc, f.url]
    if hasattr(f, 'text'): return '/'.join(str(x) for x in f.text)
    return f.pprint()
try:
    t = ID3(sys.argv[1], load_v1=False)
    print(json.dumps({k: norm(v) for k, v in t.items()}))
except ID3NoHeaderError:
    print('{}')
)";

Json MutagenFrames(const TempDir& dir, const std::string& file) {
  TRun r = RunTool(dir, {kPython, "-c", kMutagenDump, file});
  EXPECT_EQ(r.status, 0) << r.err;
  return Json::parse(r.out, nullptr, false);
}

// The bytes between the ID3v2 tag and the ID3v1 tag: audio, and whatever else stands there.
std::uint64_t AudioDigest(const Bytes& b) {
  std::size_t from = 0, to = b.size();
  if (b.size() >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3')
    from = 10 + (std::size_t{b[6]} << 21 | std::size_t{b[7]} << 14 | std::size_t{b[8]} << 7 | b[9]);
  if (b.size() >= 128 && b[b.size() - 128] == 'T' && b[b.size() - 127] == 'A' &&
      b[b.size() - 126] == 'G')
    to -= 128;
  return fixture::Digest(b, from, to);
}

// The artist as each installed reader other than mutagen sees it.
std::map<std::string, std::string> OtherReadersArtist(const TempDir& dir, const std::string& file) {
  std::map<std::string, std::string> seen;
  if (!Which("eyeD3").empty()) {
    TRun r =
        RunTool(dir, {kPython, "-c",
                      "import sys, eyed3, eyed3.id3, logging\nlogging.disable(logging.CRITICAL)\n"
                      "a = eyed3.load(sys.argv[1], tag_version=eyed3.id3.ID3_V2)\n"
                      "print(a.tag.artist if a and a.tag else '')",
                      file});
    seen["eyeD3"] = r.out.substr(0, r.out.find('\n'));
  }
  if (!Which("kid3-cli").empty()) {
    TRun r = RunTool(dir, {"kid3-cli", "-c", "get artist 2", file});
    seen["kid3-cli"] = r.out.substr(0, r.out.find('\n'));
  }
  if (!Which("exiftool").empty()) {
    TRun r = RunTool(dir, {"exiftool", "-s3", "-ID3v2_3:Artist", file});
    seen["exiftool"] = r.out.substr(0, r.out.find('\n'));
  }
  return seen;
}

struct TV1 {
  bool exists = false;
  std::string title, artist;
  int track = 0;
};

// ISO-8859-1 fields of the 128-byte tag, up to their first zero byte, as UTF-8.
TV1 ReadV1(const Bytes& b) {
  TV1 v;
  if (b.size() < 128) return v;
  const std::size_t at = b.size() - 128;
  if (b[at] != 'T' || b[at + 1] != 'A' || b[at + 2] != 'G') return v;
  v.exists = true;
  auto field = [&](std::size_t off) {
    std::string s;
    for (std::size_t i = at + off; i < at + off + 30 && b[i] != 0; ++i) {
      if (b[i] < 0x80) {
        s.push_back(static_cast<char>(b[i]));
      } else {
        s.push_back(static_cast<char>(0xC0 | (b[i] >> 6)));
        s.push_back(static_cast<char>(0x80 | (b[i] & 0x3F)));
      }
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  v.title = field(3);
  v.artist = field(33);
  if (b[at + 125] == 0) v.track = b[at + 126];
  return v;
}

struct TSource {
  const char* name;
  const char* tool;
  std::vector<std::string> args;
};

// Files as taggers leave them, with the frames a write must carry over.
// clang-format off
std::vector<TSource> WriteSources() {
  return {
      {"mid3v2-v24", "mid3v2",
       {"mid3v2", "-a", "Old", "-t", "Café", "-T", "3/12", "-y", "2001-05-06", "-g", "Rock",
        "-c", ":Plain:eng", "-c", "iTunNORM: 0000 1111:eng", "--TPOS", "1/2", "--TCOM", "Bach",
        "--WXXX", ":http://example.org/", "--TXXX", "REPLAYGAIN_TRACK_GAIN:-6.50 dB",
        "--USLT", "Words:eng", "-p", "{png}:Front:3:image/png", "--TSSE", "LAME", "{file}"}},
      {"mutagen-v23-utf16", "mid3v2", Mutagen("1", "3", "Tïtle ☃", "(17)Rock")},
      {"mutagen-v23-latin1-v1", "mid3v2", Mutagen("0", "3", "Café", "Jazz")},
      {"id3lib-v23-v1", "id3v2",
       {"id3v2", "-a", "Old", "-t", "Title", "-T", "4/9", "-g", "17", "-c", "Short", "-c",
        "MusicMatch_Mood:Happy:eng", "--TCOP", "1987 EMI", "{file}"}},
      {"eyed3-v24", "eyeD3",
       {"eyeD3", "-Q", "--to-v2.4", "-a", "Old", "-t", "Eye", "-n", "5", "-N", "11", "-c", "Eye",
        "--user-text-frame", "REPLAYGAIN_TRACK_GAIN:-3.2 dB", "--add-image",
        "{png}:FRONT_COVER:Cover", "--add-lyrics", "{lyrics}", "{file}"}},
      {"kid3-v23", "kid3-cli",
       {"kid3-cli", "-c", "set artist 'Old'", "-c", "set title 'Kid ü'", "-c", "set track '2/8'",
        "-c", "set picture:'{png}' 'Cover'", "-c", "set lyrics 'Kid lyrics'", "{file}"}},
      {"lame-v23-v1", "lame",
       {"lame", "--quiet", "-V", "4", "--tt", "Lame", "--ta", "Old", "--tn", "6/14", "--add-id3v2",
        "--tv", "TXXX=REPLAYGAIN_TRACK_GAIN=-1.1dB", "--ti", "{png}", "{wav}", "{file}"}},
      {"ffmpeg-v24", "ffmpeg",
       {"ffmpeg", "-loglevel", "error", "-i", "{wav}", "-c:a", "libmp3lame", "-metadata",
        "title=FF", "-metadata", "artist=Old", "-metadata", "track=9/12", "-metadata",
        "publisher=Pub", "{file}"}},
  };
}
// clang-format on

const std::string kNewArtist = "New Ärtist ☃";

struct TCommandCase {
  const char* name;
  std::vector<std::string> args;  // after the folder
  std::set<std::string> changes;  // mutagen frame keys the command may change
};

const std::vector<TCommandCase>& Commands() {
  static const std::vector<TCommandCase> commands{
      {"write", {"write", "{dir}", "--artist", kNewArtist}, {"TPE1"}},
      {"track-order", {"track-order", "{dir}"}, {"TRCK"}},
      {"sync-from-v2", {"sync", "{dir}", "--from", "v2"}, {}},
      {"remove-tags", {"remove-tags", "{dir}", "--yes"}, {}},
  };
  return commands;
}

// What one command must have done to one file, beyond keeping the audio.
void CheckCommandResult(const TCommandCase& c, const Json& before, const Json& after,
                        const TV1& v1Before, const TV1& v1After, const Bytes& bytes) {
  if (std::string(c.name) == "remove-tags") {
    EXPECT_FALSE(bytes.size() >= 3 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3');
    EXPECT_FALSE(v1After.exists);
    return;
  }
  for (const auto& [key, value] : before.items()) {
    if (!c.changes.count(key)) {
      EXPECT_EQ(after.value(key, Json()), value) << "frame " << key;
    }
  }
  for (const auto& [key, value] : after.items()) {
    if (!c.changes.count(key)) {
      EXPECT_TRUE(before.contains(key)) << "new frame " << key;
    }
  }
  ASSERT_TRUE(v1After.exists);
  if (std::string(c.name) == "write") {
    EXPECT_EQ(after.value("TPE1", Json()), kNewArtist);
    EXPECT_EQ(v1After.artist, "New Ärtist ?");  // ISO-8859-1 lacks the snowman
    if (v1Before.exists) {
      EXPECT_EQ(v1After.title, v1Before.title);
    }
  } else if (std::string(c.name) == "track-order") {
    EXPECT_EQ(after.value("TRCK", Json()), "1");
    EXPECT_EQ(v1After.track, 1);
  } else {
    EXPECT_EQ(v1After.artist, before.value("TPE1", Json("")).get<std::string>().substr(0, 30));
  }
}

// Runs one command on the folder that holds `file` alone, then checks with mutagen what it
// changed and kept, and that the audio is the same.
void CheckCommandOn(const TempDir& dir, const std::string& file, const TCommandCase& c) {
  const std::string folder = std::filesystem::path(file).parent_path().string();
  const Bytes old = fixture::ReadFile(file);
  const Json before = MutagenFrames(dir, file);
  ASSERT_TRUE(before.is_object() && !before.empty()) << before;
  std::vector<std::string> args{RORIROZ_CLI_PATH};
  for (const std::string& a : c.args) args.push_back(a == "{dir}" ? folder : a);
  TRun r = RunTool(dir, args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Bytes now = fixture::ReadFile(file);
  EXPECT_EQ(AudioDigest(now), AudioDigest(old));
  CheckCommandResult(c, before, MutagenFrames(dir, file), ReadV1(old), ReadV1(now), now);
}

// A fresh folder for one file: track-order then numbers it 1.
std::string FileInOwnFolder(const TempDir& dir, const std::string& name) {
  const std::string folder = dir / name;
  EXPECT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
  return folder + "/song.mp3";
}

TEST(CliPeers, WriteCommandsKeepWhatPeersWroteAndReadRightInThem) {
  if (Which("mid3v2").empty()) GTEST_SKIP() << "mutagen reads the results";
  TempDir dir;
  TInputs in;
  if (!MakeInputs(dir, in)) GTEST_SKIP() << "lame is needed to make the audio";
  for (const TSource& s : WriteSources()) {
    if (Which(s.tool).empty()) continue;
    for (const TCommandCase& c : Commands()) {
      SCOPED_TRACE(std::string(s.name) + " / " + c.name);
      const std::string file = FileInOwnFolder(dir, std::string(s.name) + "-" + c.name);
      if (s.tool != std::string("lame") && s.tool != std::string("ffmpeg"))
        fixture::WriteFile(file, fixture::ReadFile(in.base));
      ASSERT_EQ(RunTool(dir, Expand(s.args, in, file)).status, 0);
      CheckCommandOn(dir, file, c);
      if (std::string(c.name) != "write") continue;
      for (const auto& [reader, artist] : OtherReadersArtist(dir, file))
        EXPECT_EQ(artist, kNewArtist) << reader;
    }
  }
}

// argv: file, version, a Python list of mutagen frames added to an artist frame.
const char* const kMutagenFramesWriter = R"(
import sys
from mutagen.id3 import ID3, Frames, CHAP, CTOC, CTOCFlags
globals().update(Frames)
t = ID3()
t.add(TPE1(encoding=3, text=['Old']))
for f in eval('[' + sys.argv[3] + ']'):
    t.add(f)
t.save(sys.argv[1], v2_version=int(sys.argv[2]))
)";

// A seek frame points into the 2.4 tag it stands in: a 2.3 rewrite drops it, and the
// readable block says so before the user writes.
TEST(CliPeers, ReadableBlockCountsTheFramesAWriteDrops) {
  if (Which("mid3v2").empty()) GTEST_SKIP() << "mutagen writes the file";
  TempDir dir;
  TInputs in;
  if (!MakeInputs(dir, in)) GTEST_SKIP() << "lame is needed to make the audio";
  const std::string file = dir / "seek.mp3";
  fixture::WriteFile(file, fixture::ReadFile(in.base));
  ASSERT_EQ(
      RunTool(dir, {kPython, "-c", kMutagenFramesWriter, file, "4", "SEEK(offset=4096)"}).status,
      0);
  TRun r = RunTool(dir, {RORIROZ_CLI_PATH, "info", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Dropped by a write: 1 frame(s)"), std::string::npos) << r.out;
  r = RunTool(dir, {RORIROZ_CLI_PATH, "info", in.base});
  EXPECT_EQ(r.out.find("Dropped"), std::string::npos) << r.out;
}

// Faults this comparison found in the tag code, each as mutagen writes the file; enable the
// test once the tag code is mended.
TEST(CliPeers, GenreListsAndChaptersSurviveAWriteOfAnotherField) {
  if (Which("mid3v2").empty()) GTEST_SKIP() << "mutagen writes and reads the files";
  TempDir dir;
  TInputs in;
  if (!MakeInputs(dir, in)) GTEST_SKIP() << "lame is needed to make the audio";
  struct TCase {
    const char* name;
    const char* version;
    const char* frames;
    const char* genre;  // as info must read it; nullptr: not checked
  };
  const TCase cases[] = {
      // A 2.4 list of a reference and a name: mutagen reads Rock and Jazz before and after;
      // read as one "17/Jazz" it was written back as one unknown genre. It reads as its 2.3
      // form "(17)Jazz" reads, the reference refined, so the write keeps what info shows.
      {"v24-genre-list-with-reference", "4", "TCON(encoding=3, text=['17', 'Jazz'])", "Jazz"},
      // Three genres in 2.3 form: a write of the artist once cut them to "Eurodisco".
      {"v23-genre-references-and-refinement", "3", "TCON(encoding=0, text=['(4)(9)Eurodisco'])",
       nullptr},
      // Chapters are defined for 2.3 too and their sub-frames convert like any frame; a
      // write once dropped them.
      {"v24-chapters", "4",
       "CHAP(element_id='ch0', start_time=0, end_time=1000, sub_frames=[TIT2(encoding=3, "
       "text=['Intro'])]), CTOC(element_id='toc', flags=CTOCFlags.TOP_LEVEL | "
       "CTOCFlags.ORDERED, child_element_ids=['ch0'], sub_frames=[])",
       nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = FileInOwnFolder(dir, c.name);
    fixture::WriteFile(file, fixture::ReadFile(in.base));
    TRun made = RunTool(dir, {kPython, "-c", kMutagenFramesWriter, file, c.version, c.frames});
    ASSERT_EQ(made.status, 0) << made.err;
    if (c.genre) {
      EXPECT_EQ(Info(dir, file)["id3v2"]["genre"], std::string(c.genre));
    }
    CheckCommandOn(dir, file, Commands().front());
    if (c.genre) {
      EXPECT_EQ(Info(dir, file)["id3v2"]["genre"], std::string(c.genre)) << "after the write";
    }
  }
}

}  // namespace

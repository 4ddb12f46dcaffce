// Round trips with mutagen, a real peer: files it tags read right, and after our write of
// one field it reads every other frame as before.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "core/CodePage.h"
#include "tags/ID3v2.h"
#include "test_ID3v2Helpers.h"

namespace {

using namespace id3v2test;
using fixture::Digest;
using fixture::TempDir;

constexpr const char* kPython = "/usr/bin/python3";

// Tags a file as version 4 (UTF-8 texts) or 3 (UTF-16 texts) with a picture and lyrics.
constexpr const char* kMakeScript = R"(
import sys
from mutagen.id3 import (ID3, TIT2, TPE1, TALB, TRCK, TDRC, TCON, COMM, APIC, USLT, TXXX,
                         TPOS, TCOM, WXXX, PRIV)
path, version = sys.argv[1], int(sys.argv[2])
enc = 3 if version == 4 else 1
t = ID3()
t.add(TIT2(encoding=enc, text="Žluťoučký kůň"))
t.add(TPE1(encoding=enc, text="Artist ☃"))
t.add(TALB(encoding=enc, text="Album"))
t.add(TRCK(encoding=enc, text="3/12"))
t.add(TDRC(encoding=enc, text="2004-05-17"))
t.add(TCON(encoding=enc, text="Rock"))
t.add(COMM(encoding=enc, lang="eng", desc="", text="A comment"))
t.add(COMM(encoding=enc, lang="eng", desc="iTunNORM", text=" 0000 1111"))
t.add(APIC(encoding=enc, mime="image/jpeg", type=3, desc="Cover ž", data=bytes(range(256)) * 40))
t.add(USLT(encoding=enc, lang="eng", desc="", text="La la\nSecond line ž"))
t.add(TXXX(encoding=enc, desc="MusicBrainz Album Id", text="abc-123"))
t.add(TPOS(encoding=enc, text="1/2"))
t.add(TCOM(encoding=enc, text="Composer"))
t.add(WXXX(encoding=0, desc="", url="http://example.org/"))
t.add(PRIV(owner="owner@example.org", data=b"\x00\xff\x01"))
t.save(path, v2_version=version)
)";

// One line per frame: its key and every field but the text encoding.
constexpr const char* kDumpScript = R"(
import sys, json, hashlib
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print("version", t.version[1])
for key in sorted(t.keys()):
    f = t[key]
    d = {}
    for spec in f._framespec + getattr(f, "_optionalspec", []):
        if spec.name == "encoding":
            continue
        v = getattr(f, spec.name, None)
        if isinstance(v, bytes):
            v = hashlib.sha1(v).hexdigest()
        elif isinstance(v, list):
            v = [str(x) for x in v]
        elif v is not None and not isinstance(v, (int, str)):
            v = str(v)
        d[spec.name] = v
    print(key, json.dumps(d, ensure_ascii=False, sort_keys=True))
)";

struct TRun {
  int status = -1;
  std::string output;
};

TRun RunPython(const TempDir& dir, const char* script, const std::string& args) {
  std::string file = dir / "script.py";
  fixture::WriteFile(file, B(script));
  TRun run;
  FILE* pipe = ::popen((std::string(kPython) + " " + file + " " + args + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) run.output.append(buf, n);
  run.status = ::pclose(pipe);
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The dump without the lines of `skip` (the version line and the frame we changed).
std::vector<std::string> Without(const std::vector<std::string>& lines, const std::string& skip) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (!l.starts_with("version") && !l.starts_with(skip + " ")) out.push_back(l);
  return out;
}

class ID3v2Mutagen : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (RunPython(dir_, "import mutagen.id3\n", "").status != 0)
      GTEST_SKIP() << kPython << " cannot import mutagen";
  }
  TempDir dir_;
};

TEST_P(ID3v2Mutagen, ReadsItsTagsAndKeepsItsFramesOnWrite) {
  const int version = GetParam();
  const Bytes audio = Audio();
  std::string path = Put(dir_, audio);
  TRun made = RunPython(dir_, kMakeScript, path + " " + std::to_string(version));
  ASSERT_EQ(made.status, 0) << made.output;
  TRun before = RunPython(dir_, kDumpScript, path);
  ASSERT_EQ(before.status, 0) << before.output;

  TID3v2 tag(TCodePage::Latin1());
  ASSERT_TRUE(tag.ReadTag(path));
  EXPECT_EQ(tag.Version(), version);
  EXPECT_EQ(tag.Title(), "Žluťoučký kůň");
  EXPECT_EQ(tag.Artist(), "Artist ☃");
  EXPECT_EQ(tag.Album(), "Album");
  EXPECT_EQ(tag.Track(), 3);
  EXPECT_EQ(tag.TrackText(), "3/12");
  EXPECT_EQ(tag.Year(), "2004");
  EXPECT_EQ(tag.Genre(), "Rock");
  EXPECT_EQ(tag.Comment(), "A comment");
  EXPECT_EQ(tag.Composer(), "Composer");
  EXPECT_EQ(tag.DiscNumber(), "1/2");
  EXPECT_EQ(tag.Link(), "http://example.org/");
  auto ids = tag.OtherFrameIds();
  std::sort(ids.begin(), ids.end());
  // Its 2.3 tag keeps the recording time beside TYER; the 2.4 one becomes TYER and TDAT.
  std::vector<std::string> others{"APIC", "COMM", "PRIV", "TXXX", "USLT"};
  if (version == 3) others.insert(others.begin() + 3, "TDRC");
  EXPECT_EQ(ids, others);
  EXPECT_EQ(tag.DroppedFrameCount(), 0);
  Bytes file = fixture::ReadFile(path);
  ASSERT_EQ(Digest(file, static_cast<std::size_t>(tag.Size())), Digest(audio));

  tag.SetTitle("New title");
  ASSERT_TRUE(tag.WriteTag(path));
  TRun after = RunPython(dir_, kDumpScript, path);
  ASSERT_EQ(after.status, 0) << after.output;
  auto lines = Lines(after.output);
  EXPECT_EQ(lines.front(), "version 3");
  EXPECT_EQ(Without(lines, "TIT2"), Without(Lines(before.output), "TIT2"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), R"(TIT2 {"text": ["New title"]})"), lines.end())
      << after.output;
  file = fixture::ReadFile(path);
  EXPECT_EQ(Digest(file, TagSizeOf(file)), Digest(audio));
}

// argv: file, then "dump" or the name of a tag to make. The dump shows the genres mutagen
// reads (sorted: a 2.3 string lists its references first) and the chapter frames with their
// sub-frames, text encodings left out.
constexpr const char* kGenresAndChaptersScript = R"(
import sys, re
from mutagen.id3 import ID3, Frames, CHAP, CTOC, CTOCFlags
globals().update(Frames)
path, what = sys.argv[1], sys.argv[2]
if what == 'dump':
    t = ID3(path)
    for k in sorted(t.keys()):
        if k == 'TCON':
            print('genres', sorted(t[k].genres))
        elif k.startswith(('CHAP', 'CTOC')):
            print(re.sub(r'encoding=<[^>]*>, ', '', repr(t[k])))
    sys.exit(0)
cover = APIC(encoding=3, mime='image/png', type=3, desc='Kapitola ž', data=bytes(range(256)))
made = {
    'v24-reference-and-name': (4, [TCON(encoding=3, text=['17', 'Jazz'])]),
    'v24-references-in-every-form': (4, [TCON(encoding=1, text=['RX', '(4)Eurodisco', '9'])]),
    'v23-references-and-refinement': (3, [TCON(encoding=0, text=['(4)(9)Eurodisco'])]),
    'v24-chapters': (4, [
        CHAP(element_id='ch0', start_time=0, end_time=1000,
             sub_frames=[TIT2(encoding=3, text=['Intro ☃']), cover]),
        CTOC(element_id='toc', flags=CTOCFlags.TOP_LEVEL | CTOCFlags.ORDERED,
             child_element_ids=['ch0'], sub_frames=[TIT2(encoding=3, text=['Obsah'])])]),
    'v23-chapters': (3, [
        CHAP(element_id='ch0', start_time=5, end_time=9, sub_frames=[TIT2(encoding=1, text=['A'])])]),
}
version, frames = made[what]
t = ID3()
t.add(TIT2(encoding=3, text=['Old']))
for f in frames:
    t.add(f)
t.save(path, v2_version=version)
)";

// What mutagen reads in genre lists and chapters must read the same after our write of
// another field, which turns the tag into 2.3.
TEST_F(ID3v2Mutagen, GenreListsAndChaptersReadTheSameAfterAWriteOfAnotherField) {
  const std::pair<const char*, const char*> cases[] = {
      {"v24-reference-and-name", "Jazz"},
      {"v24-references-in-every-form", "Eurodisco"},
      {"v23-references-and-refinement", "Eurodisco"},
      {"v24-chapters", ""},
      {"v23-chapters", ""},
  };
  for (const auto& [name, genre] : cases) {
    SCOPED_TRACE(name);
    std::string path = Put(dir_, Audio());
    TRun made = RunPython(dir_, kGenresAndChaptersScript, path + " " + name);
    ASSERT_EQ(made.status, 0) << made.output;
    TRun before = RunPython(dir_, kGenresAndChaptersScript, path + " dump");
    ASSERT_EQ(before.status, 0) << before.output;
    ASSERT_FALSE(before.output.empty());
    TID3v2 tag(TCodePage::Latin1());
    ASSERT_TRUE(tag.ReadTag(path));
    EXPECT_EQ(tag.Genre(), genre);
    EXPECT_EQ(tag.DroppedFrameCount(), 0);
    tag.SetTitle("New");
    ASSERT_TRUE(tag.WriteTag(path));
    TRun after = RunPython(dir_, kGenresAndChaptersScript, path + " dump");
    ASSERT_EQ(after.status, 0) << after.output;
    EXPECT_EQ(after.output, before.output);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ID3v2Mutagen, ::testing::Values(4, 3),
                         [](const auto& info) { return "v2_" + std::to_string(info.param); });

}  // namespace

// --plan through the real roriroz-cli: for every command that changes files, the rows of a
// plan on one copy of a folder tell what the real run then does on another, file by file,
// and the plan changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/Fixture.h"
#include "tags/MPEGaudio.h"
#include "writing/TagFields.h"

namespace {

namespace fs = std::filesystem;
using fixture::B;
using fixture::Bytes;
using fixture::operator+;
using fixture::TCliResult;
using fixture::TempDir;

Bytes Song(const std::string& title, const std::string& artist, const std::string& track,
           const std::string& album) {
  using namespace fixture;
  const Bytes frames =
      Frame(3, "TIT2", TextBody(0, Latin1(title))) + Frame(3, "TPE1", TextBody(0, Latin1(artist))) +
      Frame(3, "TRCK", TextBody(0, Latin1(track))) + Frame(3, "TALB", TextBody(0, Latin1(album)));
  return Id3v2(3, frames, 200) + Frames(FrameSpec{}, 10, 0xA5) +
         Id3v1({title, artist, album, "2001", "", 1, 255});
}

// In walk order: audio alone, a damaged ID3v2 tag (a frame that overruns the tag), two
// songs. The last one names the album, so the folder step has a name to give.
void Build(const std::string& root) {
  const std::string music = root + "/music";
  fs::create_directories(music);
  fixture::WriteFile(music + "/00 bare.mp3", fixture::Frames(fixture::FrameSpec{}, 10, 0x11));
  const Bytes tit2 = fixture::Frame(3, "TIT2", fixture::TextBody(0, B("Old Title")));
  const Bytes overrun = B("TPE1") + Bytes{0, 0, 0x40, 0, 0, 0} + Bytes{0} + B("Bo");
  fixture::WriteFile(
      music + "/00 damaged.mp3",
      fixture::Id3v2(3, tit2 + overrun, 100) + fixture::Frames(fixture::FrameSpec{}, 10, 0x22));
  fixture::WriteFile(music + "/01 alpha one.mp3", Song("alpha one", "Band", "1", "Disc"));
  fixture::WriteFile(music + "/02 beta.mp3", Song("beta", "Band", "2", "Disc"));
}

const auto Contents = fixture::TreeDigests;

std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << line;
    if (!j.is_discarded()) rows.push_back(std::move(j));
  }
  return rows;
}

// The field of `key` ("TIT2", "title", "tag") as the file holds it, in the rows' form.
std::string FieldNow(const TMPEGaudio& audio, bool v2, const std::string& key) {
  if (key == "tag")
    return (v2 ? audio.ID3v2().Exists() : audio.ID3v1().Exists()) ? "present" : "removed";
  for (int f = 0; f < kTagFieldCount; ++f) {
    if (v2 && ID3v2FrameOfField(f) == key)
      return f == tfTrack ? audio.ID3v2().TrackText() : GetID3v2Field(audio.ID3v2(), f);
    if (!v2 && f < kID3v1FieldCount && ID3v1KeyOfField(f) == key) {
      if (f == tfTrack)
        return audio.ID3v1().Track() == 0 ? "" : std::to_string(audio.ID3v1().Track());
      return GetID3v1Field(audio.ID3v1(), f);
    }
  }
  ADD_FAILURE() << "unknown key " << key;
  return {};
}

struct TOperation {
  const char* name;
  std::vector<std::string> args;  // "DIR" and "SCRATCH/..." are put in at run time
  bool anyChange = true;
};

const TOperation kOperations[] = {
    {"write", {"write", "DIR", "--artist", "New Artist"}},
    {"title_from_file", {"title-from-file", "DIR", "SCRATCH/titles.txt"}},
    {"track_order", {"track-order", "DIR"}},
    {"tag_from_filename",
     {"tag-from-filename", "DIR", "--regex", "^(..) (.*)$", "--map", "1=track,2=title"}},
    {"remove_tags", {"remove-tags", "DIR"}},
    {"sync", {"sync", "DIR", "--from", "v2"}},
    {"tag_chars", {"tag-chars", "DIR", "--replace", "a=A", "--fields", "title,artist"}},
    {"cd_entry", {"freedb", "DIR", "--local", "SCRATCH/album.xmcd"}},
    {"rename", {"rename", "DIR", "--formula", "%Artist - %Title"}},
    {"rename_into_folders", {"rename", "DIR", "--formula", "%Artist\\%Title", "--create-dirs"}},
    // The second file's folder is new beside the first one's, below a folder the first makes.
    {"rename_into_nested_folders",
     {"rename", "DIR", "--formula", "x\\%Track\\%Title", "--create-dirs"}},
    {"rename_with_folder", {"rename", "DIR", "--formula", "%Track", "--folder-formula", "%Album"}},
    {"rename_overwriting", {"rename", "DIR", "--formula", "%Artist", "--overwrite"}},
    {"rename_chars", {"rename-chars", "DIR", "--space-to-underscore", "--rename-folder"}},
    {"capitalize", {"capitalize", "DIR"}},
};

class CliPlan : public ::testing::TestWithParam<TOperation> {
 protected:
  void SetUp() override {
    fixture::WriteFile(scratch_ / "titles.txt", B("T0\nT1\nT2\nT3\n"));
    fixture::WriteFile(scratch_ / "album.xmcd",
                       B("DTITLE=Artist X / Album Y\nTTITLE0=First\nTTITLE1=Second\n"
                         "TTITLE2=Third\nTTITLE3=Fourth\n"));
  }
  std::vector<std::string> Args(const TOperation& op, const std::string& root) const {
    std::vector<std::string> args;
    for (const std::string& a : op.args) {
      if (a == "DIR")
        args.push_back(root + "/music");
      else if (a.rfind("SCRATCH/", 0) == 0)
        args.push_back(scratch_ / a.substr(8));
      else
        args.push_back(a);
    }
    return args;
  }
  TCliResult Cli(std::vector<std::string> args) const {
    return fixture::RunProgram(RORIROZ_CLI_PATH, args, scratch_);
  }
  TempDir scratch_, plan_, real_;
};

TEST_P(CliPlan, RowsTellWhatTheRunThenDoes) {
  const TOperation& op = GetParam();
  const std::string a = plan_.path().string(), b = real_.path().string();
  Build(a);
  Build(b);
  const auto before = Contents(a);

  std::vector<std::string> planArgs = Args(op, a);
  planArgs.push_back("--plan");
  planArgs.push_back("--json");
  const TCliResult plan = Cli(planArgs);
  EXPECT_EQ(plan.code, 0) << plan.err;
  EXPECT_EQ(Contents(a), before) << "the plan changed the folder";
  const std::vector<nlohmann::json> rows = JsonLines(plan.out);
  ASSERT_GE(rows.size(), 4u) << plan.out << plan.err;
  // A folder's row is told by its path; the count lines count files and folders apart.
  std::size_t folderRows = 0;
  for (const nlohmann::json& row : rows) {
    for (const auto& [key, value] : row.items()) {
      EXPECT_TRUE(key == "path" || key == "status" || key == "newPath" || key == "fields" ||
                  key == "reason")
          << key;
    }
    folderRows += fs::is_directory(row["path"].get<std::string>());
  }
  const std::string files = std::to_string(rows.size() - folderRows) + " files:";
  EXPECT_NE(plan.err.find("Plan: " + files), std::string::npos) << plan.err;
  EXPECT_EQ(plan.err.find("Folders: ") != std::string::npos, folderRows > 0) << plan.err;

  std::vector<std::string> realArgs = Args(op, b);
  realArgs.push_back("--yes");
  const TCliResult real = Cli(realArgs);
  EXPECT_NE(real.out.find(files), std::string::npos) << real.out;
  EXPECT_EQ(real.out.find("Folders: ") != std::string::npos, folderRows > 0) << real.out;

  // The rows, replayed on the listing: renames move entries, writes change their bytes.
  std::map<std::string, std::uint64_t> expected = before;
  std::set<std::string> written;  // relative paths (after the moves) whose bytes change
  std::vector<std::pair<std::string, std::string>> folderMoves;
  std::size_t fails = 0, changes = 0;
  auto rel = [&](const std::string& path) { return fs::relative(path, a).string(); };
  for (const nlohmann::json& row : rows) {
    SCOPED_TRACE(row.dump());
    const std::string status = row["status"];
    const bool change =
        status == "changes" || status == "case-only" || status == "replaces-existing";
    changes += change;
    fails += status == "fails" || status == "collides-batch" || status == "collides-existing" ||
             status == "too-long";
    if (status == "fails" || status == "skipped") {
      EXPECT_TRUE(row.contains("reason"));
    }
    if (!change) continue;
    if (row.contains("fields")) written.insert(rel(row["path"]));
    if (!row.contains("newPath")) continue;
    if (fs::is_directory(row["path"].get<std::string>())) {
      folderMoves.emplace_back(rel(row["path"]) + "/", rel(row["newPath"]) + "/");
      continue;
    }
    const std::uint64_t digest = expected.at(rel(row["path"]));
    expected.erase(rel(row["path"]));
    expected[rel(row["newPath"])] = digest;
    for (fs::path p = fs::path(rel(row["newPath"])).parent_path(); !p.empty(); p = p.parent_path())
      expected[p.string() + "/"] = 0;
  }
  if (op.anyChange) {
    EXPECT_GT(changes, 0u);
  }
  EXPECT_EQ(real.code, fails > 0 ? 1 : 0) << real.out << real.err;
  expected = fixture::MoveFolders(std::move(expected), folderMoves);
  std::map<std::string, std::uint64_t> after = Contents(b);
  for (const std::string& path : written) {
    ASSERT_TRUE(after.count(path)) << path;
    EXPECT_NE(after[path], expected[path]) << path << ": the run left what the plan changes";
    after[path] = expected[path];
  }
  EXPECT_EQ(after, expected);

  // Each field the plan shows is what the file now holds.
  for (const nlohmann::json& row : rows) {
    if (row["status"] != "changes" || !row.contains("fields")) continue;
    TMPEGaudio audio;
    const std::string copy = b + "/" + rel(row["path"]);
    ASSERT_TRUE(audio.LoadFile(copy)) << copy;
    for (const auto& [version, fields] : row["fields"].items())
      for (const auto& [key, change] : fields.items()) {
        ASSERT_EQ(change.size(), 2u);
        EXPECT_NE(change[0], change[1]) << key;
        EXPECT_EQ(FieldNow(audio, version == "v2", key), change[1].get<std::string>())
            << copy << " " << version << " " << key;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, CliPlan, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

std::string Hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) out += kHex[static_cast<unsigned char>(c) >> 4], out += kHex[c & 0xF];
  return out;
}

class CliPlanOutput : public ::testing::Test {
 protected:
  TCliResult Cli(std::vector<std::string> args) const {
    return fixture::RunProgram(RORIROZ_CLI_PATH, args, scratch_);
  }
  // Each JSON line's path, newPath and reason as the bytes (hex) Python's surrogateescape
  // gives them back, "-" for a key the line lacks.
  std::vector<std::vector<std::string>> NameBytes(const std::string& jsonLines) const {
    fixture::WriteFile(scratch_ / "rows.json", B(jsonLines));
    const char* script =
        "import json, os, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8', newline='\\n'):\n"
        "    row = json.loads(line)\n"
        "    print(' '.join(os.fsencode(row.get(k, '')).hex() or '-'\n"
        "                   for k in ('path', 'newPath', 'reason')))\n";
    const TCliResult py =
        fixture::RunProgram("/usr/bin/python3", {"-c", script, scratch_ / "rows.json"}, scratch_,
                            {{"PYTHONUTF8", "1"}});
    EXPECT_EQ(py.code, 0) << py.err;
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(py.out);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::vector<std::string> row(3);
      fields >> row[0] >> row[1] >> row[2];
      rows.push_back(row);
    }
    return rows;
  }
  TempDir scratch_, dir_;
};

TEST_F(CliPlanOutput, OneLinePerFileBelowTheFolderAndACountLine) {
  Build(dir_.path().string());
  const std::string music = dir_ / "music";
  const TCliResult r = Cli(
      {"rename", music, "--formula", "%Artist - %Title", "--folder-formula", "%Album", "--plan"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "fails ./00 bare.mp3 (No tag found in 00 bare.mp3 .)\n"
            "skipped ./00 damaged.mp3 (File tag contains a blank field.)\n"
            "changes ./01 alpha one.mp3 -> ./Band - alpha one.mp3\n"
            "changes ./02 beta.mp3 -> ./Band - beta.mp3\n"
            "changes . -> ../Disc\n"
            "Plan: 4 files: 2 would change, 0 unchanged, 1 skipped, 1 would fail\n"
            "Folders: 1 would change, 0 unchanged, 0 skipped, 0 would fail\n");
  EXPECT_TRUE(fs::exists(music + "/02 beta.mp3"));

  const TCliResult w = Cli({"write", music, "--title", "New", "--tags", "v2", "--plan"});
  EXPECT_EQ(w.code, 0) << w.err;
  EXPECT_NE(w.out.find("changes ./00 bare.mp3: ID3v2 Title: \"\" -> \"New\"\n"), std::string::npos)
      << w.out;
  EXPECT_NE(w.out.find("fails ./00 damaged.mp3: ID3v2 Title: \"Old Title\" -> \"New\" (Could not "
                       "write tag to the 00 damaged.mp3 . (the ID3v2 tag is damaged at byte"),
            std::string::npos)
      << w.out;
  EXPECT_NE(w.out.find("Plan: 4 files: 3 would change, 0 unchanged, 0 skipped, 1 would fail"),
            std::string::npos)
      << w.out;

  // One file is said in the singular, as the run's own summary says it.
  fs::create_directories(dir_ / "lone");
  fs::copy_file(music + "/02 beta.mp3", dir_ / "lone/b.mp3");
  const TCliResult lone = Cli({"write", dir_ / "lone", "--title", "New", "--plan"});
  EXPECT_NE(lone.out.find("Plan: 1 file: 1 would change, 0 unchanged, 0 skipped, 0 would fail\n"),
            std::string::npos)
      << lone.out;

  // The count line and the short reasons come from the language file.
  const TCliResult de = Cli({"tag-from-filename", music, "--regex", "^02 (beta)$", "--map",
                             "1=comment", "--plan", "--lang", RORIROZ_SOURCE_DIR "/langs/de.xml"});
  EXPECT_EQ(de.code, 0) << de.err;
  EXPECT_NE(de.out.find("skipped ./00 bare.mp3 (kein Treffer des Ausdrucks)\n"), std::string::npos)
      << de.out;
  EXPECT_NE(de.out.find("Plan: 4 Dateien: 1 würden geändert, 0 unverändert, 3 übersprungen, 0 "
                        "würden fehlschlagen\n"),
            std::string::npos)
      << de.out;
  const TCliResult deFolder =
      Cli({"rename-chars", music, "--space-to-underscore", "--rename-folder", "--plan", "--lang",
           RORIROZ_SOURCE_DIR "/langs/de.xml"});
  EXPECT_EQ(deFolder.code, 0) << deFolder.err;
  EXPECT_NE(deFolder.out.find("\nOrdner: 0 würden geändert, 1 unverändert, 0 übersprungen, 0 "
                              "würden fehlschlagen\n"),
            std::string::npos)
      << deFolder.out;
}

// A folder given as "DIR/." shows its rows below it, as DIR does, for every command.
TEST_F(CliPlanOutput, RowsOfAFolderGivenWithADotAreBelowIt) {
  Build(dir_.path().string());
  const std::string music = dir_ / "music";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"rename", music + "/.", "--formula", "%Artist - %Title"},
        std::vector<std::string>{"write", music + "/.", "--title", "New"}}) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> plan = args;
    plan.push_back("--plan");
    const TCliResult r = Cli(plan);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("changes ./02 beta.mp3"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" ../"), std::string::npos) << r.out;
  }
}

TEST_F(CliPlanOutput, JsonRowsKeyTheFieldsByFrameAndName) {
  Build(dir_.path().string());
  const std::string music = dir_ / "music";
  const TCliResult r = Cli({"write", music, "--artist", "X", "--plan", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  const auto rows = JsonLines(r.out);
  ASSERT_EQ(rows.size(), 4u) << r.out;
  EXPECT_EQ(rows[2]["path"], music + "/01 alpha one.mp3");
  EXPECT_EQ(rows[2]["status"], "changes");
  EXPECT_EQ(rows[2]["fields"]["v2"]["TPE1"], nlohmann::json::array({"Band", "X"}));
  EXPECT_EQ(rows[2]["fields"]["v1"]["artist"], nlohmann::json::array({"Band", "X"}));
  EXPECT_FALSE(rows[2].contains("reason"));
  EXPECT_EQ(rows[1]["status"], "fails");
  EXPECT_NE(rows[1]["reason"].get<std::string>().find("damaged at byte"), std::string::npos);

  const TCliResult f = Cli(
      {"rename", music, "--formula", "%Title", "--folder-formula", "%Album", "--plan", "--json"});
  const auto renames = JsonLines(f.out);
  ASSERT_EQ(renames.size(), 5u) << f.out;
  EXPECT_EQ(renames[4]["path"], music);
  EXPECT_FALSE(renames[4].contains("folder"));
  EXPECT_NE(f.err.find("Plan: 4 files: 3 would change, 0 unchanged, 0 skipped, 1 would fail\n"
                       "Folders: 1 would change, 0 unchanged, 0 skipped, 0 would fail\n"),
            std::string::npos)
      << f.err;
  EXPECT_EQ(renames[4]["newPath"], dir_ / "Disc");
  EXPECT_EQ(renames[3]["newPath"], music + "/beta.mp3");
}

// File names that are no UTF-8 keep their bytes in the JSON rows, as Python's
// surrogateescape reads them: each row names its own file, and two such names stay two.
TEST_F(CliPlanOutput, JsonRowsKeepTheBytesOfNamesThatAreNoUtf8) {
  const std::string music = dir_ / "music";
  fs::create_directories(music);
  // In walk order: the first one's new name is the third's, a file of the run.
  const std::string names[] = {"a \xfe.mp3", "a \xff.mp3", "a_\xfe.mp3"};
  for (const std::string& name : names)
    fixture::WriteFile(music + "/" + name, Song("T", "Band", "1", "Disc"));
  const TCliResult r = Cli({"rename-chars", music, "--space-to-underscore", "--plan", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto rows = NameBytes(r.out);
  ASSERT_EQ(rows.size(), 3u) << r.out;
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i][0], Hex(music + "/" + names[i])) << i;
  EXPECT_EQ(rows[0][1], Hex(music + "/" + names[2]));
  EXPECT_NE(rows[0][2].find(Hex(names[0])), std::string::npos) << "the reason names the file";
  EXPECT_EQ(rows[1][1], Hex(music + "/a_\xff.mp3"));
  EXPECT_EQ(rows[2][1], "-") << "unchanged";
}

// The paths of info --json and unfilled --json are written as the plan rows write them.
TEST_F(CliPlanOutput, EveryJsonPathKeepsTheBytesOfANameThatIsNoUtf8) {
  const std::string music = dir_ / "music";
  fs::create_directories(music);
  const std::string names[] = {"a \xfe.mp3", "b \xc3.mp3", "c \xe2\x82.mp3"};
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    paths.push_back(music + "/" + name);
    fixture::WriteFile(paths.back(), Song("T", "Band", "1", "Disc"));
  }
  std::vector<std::string> info{"info", "--json"};
  info.insert(info.end(), paths.begin(), paths.end());
  const std::vector<std::string> commands[] = {
      info,
      {"unfilled", music, "--json", "--missing", ""},  // every file
      {"rename-chars", music, "--space-to-underscore", "--plan", "--json"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    const TCliResult r = Cli(command);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> shown;
    for (const auto& row : NameBytes(r.out)) shown.push_back(row[0]);
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> expected;
    for (const std::string& path : paths) expected.push_back(Hex(path));
    EXPECT_EQ(shown, expected) << r.out;
  }
}

TEST_F(CliPlanOutput, OnlyTheCommandsThatChangeFilesTakeIt) {
  Build(dir_.path().string());
  const std::string music = dir_ / "music";
  const std::vector<std::vector<std::string>> refused = {
      {"info", "--plan", music + "/02 beta.mp3"},
      {"unfilled", music, "--plan"},
      {"playlist", music, "--plan"},
      {"check-version", "--plan"},
      {"write", music, "--artist", "X", "--json"},
      {"write", music, "--artist", "X", "--plan", "--dry-run"},
  };
  for (const auto& args : refused) {
    const TCliResult r = Cli(args);
    EXPECT_EQ(r.code, 2) << args[0] << " " << r.err;
  }
  const auto before = Contents(dir_.path().string());
  const TCliResult yes = Cli({"remove-tags", music, "--plan", "--yes", "--confirm"});
  EXPECT_EQ(yes.code, 0) << yes.err;
  EXPECT_EQ(yes.err.find("Are you sure"), std::string::npos);
  EXPECT_EQ(Contents(dir_.path().string()), before);
}

// A command refused as given ran nothing: its usage message is all it prints, with or without
// a plan, and no count line follows it.
TEST_F(CliPlanOutput, AUsageErrorPrintsNoCounts) {
  Build(dir_.path().string());
  const std::string music = dir_ / "music";
  const std::vector<std::vector<std::string>> cases = {
      {"rename-chars", "--replace", "a=", music, "--plan"},
      {"rename-chars", "--replace", "a=", music, "--plan", "--json"},
      {"rename-chars", "--replace", "a=", music, "--yes"},
      {"tag-chars", music, "--replace", "a=", "--fields", "title", "--plan"},
      {"tag-chars", music, "--replace", "a=", "--fields", "title", "--plan", "--json"},
      {"write", music, "--colour", "red", "--plan"},
      {"tag-from-filename", music, "--regex", "(..) (.*)", "--map", "2=title", "--preview",
       "--plan"},
      {"tag-from-filename", music, "--regex", "(..) (.*)", "--map", "2=title", "--preview",
       "--plan", "--json"},
      {"tag-from-filename", music, "--regex", "(..) (.*)", "--map", "2=title", "--preview",
       "--dry-run"},
  };
  const auto before = Contents(dir_.path().string());
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const TCliResult r = Cli(args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("--help)"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Contents(dir_.path().string()), before);
}

}  // namespace

// Previews of the renaming workers: the rows say what the real run then does on an
// identical copy of the folder, and the preview itself changes nothing.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "RenamingFiles.h"
#include "core/RunPlan.h"
#include "renaming/thCapitalizeFirstLetter.h"
#include "renaming/thRenamingBasic.h"
#include "renaming/thRenaming_WithSystemCharsInFormula.h"
#include "renaming/thReplacingCharsR.h"

namespace {

namespace fs = std::filesystem;
using namespace rename_test;

using TPlanHost = TPlanRowsHost<TSummaryHost>;

enum class TWorker { Formula, FormulaDirs, Capitalize, SpaceToUnderscore };

struct TCase {
  const char* name;
  std::vector<std::pair<std::string, TSong>> files;  // in walk order
  std::string formula = "%Artist - %Title";
  TWorker worker = TWorker::Formula;
  bool overwrite = false, sameLength = false;
  std::string folderFormula;  // renames the folder when not empty
  // The status key of each file's row, in walk order (the folder's row last).
  std::vector<std::string> statuses;
  // A text each row's reason contains ("" for any), in the same order.
  std::vector<std::string> reasons = {};
};

TSong Song(std::string artist, std::string title, int frames = 10) {
  TSong s = V2Song(std::move(artist), std::move(title));
  s.frames = frames;
  return s;
}

const std::string kLong(300, 'x');

const TCase kCases[] = {
    {"RenamesAndLeavesTheNamedOne",
     {{"ABBA - Waterloo.mp3", Song("ABBA", "Waterloo")}, {"b.mp3", Song("Queen", "Bohemian")}},
     "%Artist - %Title",
     TWorker::Formula,
     false,
     false,
     "",
     {"unchanged", "changes"}},
    {"TwoFilesToOneName",
     {{"a.mp3", Song("X", "Same")}, {"b.mp3", Song("X", "Same")}},
     "%Artist - %Title",
     TWorker::Formula,
     false,
     false,
     "",
     {"changes", "collides-batch"},
     {"", "renamed from a.mp3"}},
    {"TargetIsALaterFileOfTheRun",
     {{"1.mp3", Song("", "2")}, {"2.mp3", Song("", "3")}},
     "%Title",
     TWorker::Formula,
     false,
     false,
     "",
     {"collides-batch", "changes"},
     {"not renamed yet", ""}},
    // The first file's rename failed, so it is still waiting at its name: no target either.
    {"SwapNeverReplacesTheFileLeftBehind",
     {{"p.mp3", Song("", "q")}, {"q.mp3", Song("", "p")}},
     "%Title",
     TWorker::Formula,
     true,
     false,
     "",
     {"collides-batch", "collides-batch"},
     {"not renamed yet", "p.mp3 is a file of this run that was not renamed"}},
    {"ChainTakesAFreedName",
     {{"1.mp3", Song("", "9")}, {"2.mp3", Song("", "1")}},
     "%Title",
     TWorker::Formula,
     false,
     false,
     "",
     {"changes", "changes"}},
    {"ExistingTargetKept",
     {{"A - T.mp3", Song("A", "T")}, {"z.mp3", Song("A", "T")}},
     "%Artist - %Title",
     TWorker::Formula,
     false,
     false,
     "",
     {"unchanged", "collides-existing"},
     {"", "File exists"}},
    {"ExistingTargetReplaced",
     {{"A - T.mp3", Song("A", "T")}, {"z.mp3", Song("A", "T")}},
     "%Artist - %Title",
     TWorker::Formula,
     true,
     false,
     "",
     {"unchanged", "replaces-existing"}},
    {"ExistingTargetOfAnotherLengthKept",
     {{"A - T.mp3", Song("A", "T", 10)}, {"z.mp3", Song("A", "T", 12)}},
     "%Artist - %Title",
     TWorker::Formula,
     true,
     true,
     "",
     {"unchanged", "collides-existing"}},
    {"ExistingTargetOfTheSameLengthReplaced",
     {{"A - T.mp3", Song("A", "T", 10)}, {"z.mp3", Song("A", "T", 10)}},
     "%Artist - %Title",
     TWorker::Formula,
     true,
     true,
     "",
     {"unchanged", "replaces-existing"}},
    {"CaseOnly",
     {{"abba - waterloo.mp3", Song("ABBA", "Waterloo")}},
     "%Artist - %Title",
     TWorker::Formula,
     false,
     false,
     "",
     {"case-only"}},
    {"NameTooLong",
     {{"a.mp3", Song("A", kLong)}, {"b.mp3", Song("B", "Fine")}},
     "%Artist - %Title",
     TWorker::Formula,
     false,
     false,
     "",
     {"too-long", "changes"},
     {"File name too long", ""}},
    {"BlankFieldAndNoTag",
     {{"a.mp3", Song("A", "")}, {"b.mp3", TSong{}}},
     "%Artist - %Title",
     TWorker::Formula,
     false,
     false,
     "",
     {"skipped", "fails"},
     {"blank", "No tag found in b.mp3"}},
    {"FolderRenamed",
     {{"a.mp3", Song("A", "T")}},
     "%Artist - %Title",
     TWorker::Formula,
     false,
     false,
     "%Album",
     {"changes", "changes"}},
    {"FolderTargetTaken",
     {{"a.mp3", Song("A", "T")}},
     "%Artist - %Title",
     TWorker::Formula,
     false,
     false,
     "taken",
     {"changes", "collides-existing"}},
    {"FoldersMadeOnceForTwoFiles",
     {{"a.mp3", Song("A", "One")}, {"b.mp3", Song("A", "Two")}, {"c.mp3", Song("A", "One")}},
     "%Artist\\%Title",
     TWorker::FormulaDirs,
     false,
     false,
     "",
     {"changes", "changes", "collides-batch"},
     {"new folder A", "", "renamed from a.mp3"}},
    // Folders below a folder an earlier file would make: the later files see it as made.
    {"SecondFileIntoASiblingNewFolder",
     {{"a.mp3", Song("Alpha", "One")}, {"b.mp3", Song("Beta", "Two")}},
     "x\\%Artist\\%Title",
     TWorker::FormulaDirs,
     false,
     false,
     "",
     {"changes", "changes"},
     {"new folders x, x/Alpha", "new folder x/Beta"}},
    {"ThirdFileIntoAFolderTheSecondMakes",
     {{"a.mp3", Song("Alpha", "One")},
      {"b.mp3", Song("Beta", "Two")},
      {"c.mp3", Song("Beta", "Three")}},
     "x\\%Artist\\%Title",
     TWorker::FormulaDirs,
     false,
     false,
     "",
     {"changes", "changes", "changes"},
     {"new folders x, x/Alpha", "new folder x/Beta", ""}},
    {"CollisionInsideANewFolder",
     {{"a.mp3", Song("Alpha", "One")},
      {"b.mp3", Song("Beta", "Two")},
      {"c.mp3", Song("Beta", "Two")}},
     "x\\%Artist\\%Title",
     TWorker::FormulaDirs,
     false,
     false,
     "",
     {"changes", "changes", "collides-batch"},
     {"new folders x, x/Alpha", "new folder x/Beta", "renamed from b.mp3"}},
    {"FolderInTheWayOfTheLevels",
     {{"a.mp3", Song("b.mp3", "T")}, {"b.mp3", Song("X", "Y")}},
     "%Artist\\%Title",
     TWorker::FormulaDirs,
     false,
     false,
     "",
     {"fails", "changes"},
     {"Not a directory", ""}},
    {"Capitalize",
     {{"abc def.mp3", Song("", "")}, {"Xyz.mp3", Song("", "")}},
     "",
     TWorker::Capitalize,
     false,
     false,
     "",
     {"case-only", "unchanged"}},
    {"SpaceToUnderscoreOntoAnExistingName",
     {{"a b.mp3", Song("", "")}, {"a_b.mp3", Song("", "")}},
     "",
     TWorker::SpaceToUnderscore,
     false,
     false,
     "",
     {"collides-batch", "unchanged"}},
};

class RenamePreview : public ::testing::TestWithParam<TCase> {
 protected:
  // music/ holds the files; the folder step renames music itself, inside the temporary
  // folder. "taken" beside it is a folder the folder step may not replace.
  void Build(const std::string& root, const TCase& c) {
    for (const auto& [rel, song] : c.files) Put(root + "/music/" + rel, song);
    fs::create_directories(root + "/taken");
  }

  void Run(TPlanHost& host, const std::string& root, const TCase& c) {
    const std::string music = root + "/music";
    const bool folder = !c.folderFormula.empty();
    switch (c.worker) {
      case TWorker::Formula:
        StartWorker<Tth_RenamingBasic>(host, nullptr, c.formula, music, false, std::uint8_t{3},
                                       false, false, c.overwrite, c.sameLength, true, true,
                                       std::uint16_t{1}, c.folderFormula, folder, kUnderscores,
                                       "ISO-8859-1");
        break;
      case TWorker::FormulaDirs:
        StartWorker<Tth_Renaming_WithSystemCharsInFormula>(
            host, nullptr, c.formula, music, false, std::uint8_t{3}, false, false, c.overwrite,
            c.sameLength, true, true, std::uint16_t{1}, c.folderFormula, folder, FolderLevels(),
            "ISO-8859-1");
        break;
      case TWorker::Capitalize:
        StartWorker<Tth_CapitalizeFirstLetter>(host, nullptr, music, false, false, false, folder);
        break;
      case TWorker::SpaceToUnderscore:
        StartWorker<Tth_ReplacingCharsR>(host, nullptr, music, std::string(" "), std::string("_"),
                                         false, false, false, c.overwrite, c.sameLength, folder,
                                         kUnderscores);
        break;
    }
  }

  static std::map<std::string, std::uint64_t> Contents(const std::string& root) {
    return fixture::TreeDigests(root);
  }

  fixture::TempDir preview_, real_;
};

TEST_P(RenamePreview, RowsTellWhatTheRunThenDoes) {
  const TCase& c = GetParam();
  const std::string a = preview_.path().string(), b = real_.path().string();
  Build(a, c);
  Build(b, c);
  const auto before = Contents(a);

  TPlanHost plan;
  Run(plan, a, c);
  EXPECT_EQ(Contents(a), before) << "the preview changed the folder";
  EXPECT_TRUE(plan.questions.empty());
  EXPECT_TRUE(plan.errors.empty());
  EXPECT_TRUE(plan.RenamedFolders().empty());

  ASSERT_EQ(plan.rows.size(), c.statuses.size());
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    const TPlanRow& row = plan.rows[i];
    EXPECT_EQ(PlanStatusKey(row.status), c.statuses[i])
        << i << " " << row.path << " " << row.reason;
    if (i < c.reasons.size()) {
      EXPECT_NE(row.reason.find(c.reasons[i]), std::string::npos) << i << ": " << row.reason;
    }
  }

  TPlanHost real;
  real.previewing = false;
  Run(real, b, c);
  EXPECT_TRUE(real.rows.empty());
  // The same counts, file by file and for the folder.
  EXPECT_EQ(plan.summary.changed, real.summary.changed);
  EXPECT_EQ(plan.summary.unchanged, real.summary.unchanged);
  EXPECT_EQ(plan.summary.skipped, real.summary.skipped);
  EXPECT_EQ(plan.summary.failed, real.summary.failed);
  EXPECT_EQ(plan.summary.folders.renamed, real.summary.folders.renamed);
  EXPECT_EQ(plan.summary.folders.failed, real.summary.folders.failed);

  // Each row, replayed on the preview's copy of the listing, gives the real run's result.
  std::map<std::string, std::uint64_t> expected = before;
  auto rel = [&](const std::string& path) { return fs::relative(path, a).string(); };
  std::vector<std::pair<std::string, std::string>> folderMoves;
  for (const TPlanRow& row : plan.rows) {
    const bool moves = row.status == TPlanStatus::Changes || row.status == TPlanStatus::CaseOnly ||
                       row.status == TPlanStatus::ReplacesExisting;
    if (!moves) continue;
    if (row.folder) {
      folderMoves.emplace_back(rel(row.path) + "/", rel(row.newPath) + "/");
      continue;
    }
    const std::uint64_t digest = expected.at(rel(row.path));
    expected.erase(rel(row.path));
    expected[rel(row.newPath)] = digest;
    // Folders the rename makes.
    for (fs::path p = fs::path(rel(row.newPath)).parent_path(); !p.empty(); p = p.parent_path())
      expected[p.string() + "/"] = 0;
  }
  expected = fixture::MoveFolders(std::move(expected), folderMoves);
  EXPECT_EQ(Contents(b), expected);

  // A real run that keeps its rows, on the preview's own (untouched) folder, gives the
  // preview's rows: nothing differs.
  TPlanHost checked;
  checked.previewing = false;
  checked.keepsRows = true;
  Run(checked, a, c);
  EXPECT_EQ(Contents(a), expected);
  ASSERT_EQ(checked.rows.size(), plan.rows.size());
  for (const TPlanDifference& d : ComparePlanRows(plan.rows, checked.rows, true))
    ADD_FAILURE() << d.path << ": " << (d.previewed ? PlanStatusKey(d.previewed->status) : "-")
                  << " -> " << (d.done ? PlanStatusKey(d.done->status) : "-") << " "
                  << (d.done ? d.done->newPath : "");
}

// A folder changed between the preview and the run: the run's rows say what it did, and
// held against the preview they name each file (and the folder) that came out otherwise.
TEST(RenameCheckedRun, FilesChangedSinceThePreviewDiffer) {
  fixture::TempDir root;
  const std::string music = root.path().string() + "/music";
  for (const auto& [name, artist] : {std::pair{"a.mp3", "A"}, {"b.mp3", "B"}, {"c.mp3", "C"}}) {
    Put(music + "/" + name, Song(artist, "T"));
  }
  auto run = [&](TPlanHost& host) {
    StartWorker<Tth_RenamingBasic>(host, nullptr, std::string("%Artist - %Title"), music, false,
                                   std::uint8_t{3}, false, false, false, false, true, true,
                                   std::uint16_t{1}, std::string("%Artist"), true, kUnderscores,
                                   "ISO-8859-1");
  };
  TPlanHost plan;
  run(plan);
  ASSERT_EQ(plan.rows.size(), 4u);
  // a.mp3 moved to a name that comes last (so it names the folder now), and c.mp3 given
  // another artist.
  fs::rename(music + "/a.mp3", music + "/z.mp3");
  Put(music + "/c.mp3", Song("D", "T"));

  TPlanHost checked;
  checked.previewing = false;
  checked.keepsRows = true;
  run(checked);
  std::map<std::string, std::string> differed;  // name -> the run's new name, or "-"
  for (const TPlanDifference& d : ComparePlanRows(plan.rows, checked.rows, true))
    differed[fs::path(d.path).filename()] =
        d.done ? fs::path(d.done->newPath).filename().string() : "-";
  const std::map<std::string, std::string> expected = {
      {"a.mp3", "-"}, {"c.mp3", "D - T.mp3"}, {"music", "A"}, {"z.mp3", "A - T.mp3"}};
  EXPECT_EQ(differed, expected);
  EXPECT_TRUE(fs::exists(root.path() / "A" / "B - T.mp3"));
}

// A sticky folder (a shared one such as /tmp) that every user may write: another user's
// file may be renamed there only by the folder's owner. The preview foresees the refusal the
// real run meets, with the same message, and the user's own file is renamed in both.
TEST(RenameStickyFolder, AnotherUsersFileFailsAsTheRunWill) {
  for (const bool folderMine : {false, true}) {
    SCOPED_TRACE(folderMine ? "the user's folder" : "root's folder");
    fixture::TempDir root;
    const std::string music = root.path().string() + "/music";
    fs::create_directories(music);
    ::chmod(root.path().c_str(), 0755);
    ::chmod(music.c_str(), 01777);
    const std::string rootFile = Put(music + "/a.mp3", Song("A", "T"));
    ::chmod(rootFile.c_str(), 0666);
    const std::string mine = Put(music + "/b.mp3", Song("B", "T"));
    if (::chown(mine.c_str(), fixture::kOtherUser, fixture::kOtherUser) != 0 ||
        (folderMine && ::chown(music.c_str(), fixture::kOtherUser, fixture::kOtherUser) != 0))
      GTEST_SKIP() << "needs root to give a file to another user";
    const auto status = fixture::RunAsOtherUser([&] {
      auto run = [&](TPlanHost& host) {
        StartWorker<Tth_RenamingBasic>(host, nullptr, std::string("%Artist - %Title"), music, false,
                                       std::uint8_t{3}, false, false, false, false, true, true,
                                       std::uint16_t{1}, std::string(), false, kUnderscores,
                                       "ISO-8859-1");
      };
      TPlanHost plan, real;
      real.previewing = false;
      run(plan);
      if (plan.rows.size() != 2) return 10;
      if (folderMine) {
        run(real);
        const bool both = plan.rows[0].status == TPlanStatus::Changes &&
                          plan.rows[1].status == TPlanStatus::Changes && real.errors.empty() &&
                          real.summary.changed == 2;
        return both ? 0 : 11;
      }
      const TPlanRow& other = plan.rows[0];
      if (other.status != TPlanStatus::Fails ||
          other.reason.find("(Operation not permitted)") == std::string::npos)
        return 12;
      if (plan.rows[1].status != TPlanStatus::Changes) return 13;
      run(real);
      const bool same = real.errors.size() == 1 && real.errors[0] == other.reason &&
                        real.summary.failed == 1 && real.summary.changed == 1;
      return same ? 0 : 14;
    });
    if (!status) GTEST_SKIP() << "needs root to run as another user";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(fs::exists(rootFile), !folderMine);
    EXPECT_TRUE(fs::exists(music + "/B - T.mp3"));
  }
}

// Runs `body` in a forked child with mounts of its own (a mount namespace, in a user
// namespace of its own when not root), so that what it mounts goes with it; the child's
// exit status, or nullopt when the system gives it no such namespace.
std::optional<int> RunWithOwnMounts(const std::function<int()>& body) {
  std::fflush(nullptr);
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    auto write = [](const char* path, const std::string& text) {
      std::ofstream out(path);
      return static_cast<bool>(out << text << std::flush);
    };
    bool ready = false;
    if (uid == 0) {
      ready = ::unshare(CLONE_NEWNS) == 0;
    } else {
      ready = ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
              write("/proc/self/setgroups", "deny") &&
              write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
              write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    // Mounts made here do not reach the parent's namespace.
    ready = ready && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    ::_exit(ready ? body() : 125);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return std::nullopt;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return code == 125 ? std::nullopt : std::optional<int>(code);
}

// A rename that crosses a mount: a folder given that is itself mounted there (a stick, a
// share) renamed by the folder formula, a file moved into a folder that is another mount
// (a bind mount of the same file system too). rename() does neither; the preview says the
// row fails with the cause the run then meets, and the counts are the run's.
struct TMountCase {
  const char* name;
  std::string formula;  // the files' formula, a backslash for a folder level
  std::string folderFormula;
  const char* cause;
};

const TMountCase kMountCases[] = {
    {"FolderThatIsAMountPoint", "%Artist - %Title", "%Artist", "(Device or resource busy)"},
    {"FileIntoAFolderMountedThere", "mnt\\%Title", "", "(Invalid cross-device link)"},
};

void PrintTo(const TMountCase& c, std::ostream* os) {
  *os << c.name;
}

class RenameAcrossMounts : public ::testing::TestWithParam<TMountCase> {};

TEST_P(RenameAcrossMounts, PreviewFailsAsTheRunWill) {
  const TMountCase& c = GetParam();
  fixture::TempDir root;
  const std::string base = root.path().string();
  // The files sit in other/, mounted at music/ for the folder case; for the file case
  // music/ holds them, and other/ is mounted at music/mnt.
  const bool folderCase = !c.folderFormula.empty();
  const std::string music = base + "/music", other = base + "/other";
  const std::string mountPoint = folderCase ? music : music + "/mnt";
  fs::create_directories(mountPoint);
  fs::create_directories(other);
  Put((folderCase ? other : music) + "/a.mp3", Song("Art", "Song"));
  const auto status = RunWithOwnMounts([&] {
    if (::mount(other.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0) return 20;
    auto run = [&](TPlanHost& host) {
      StartWorker<Tth_Renaming_WithSystemCharsInFormula>(
          host, nullptr, c.formula, music, false, std::uint8_t{3}, false, false, false, false, true,
          true, std::uint16_t{1}, c.folderFormula, folderCase, FolderLevels(), "ISO-8859-1");
    };
    TPlanHost plan, real;
    real.previewing = false;
    run(plan);
    const std::size_t failing = folderCase ? 1 : 0;  // the folder's row comes last
    if (plan.rows.size() != failing + 1) return 21;
    const TPlanRow& row = plan.rows[failing];
    if (row.status != TPlanStatus::Fails) return 22;
    if (row.reason.find(c.cause) == std::string::npos) return 23;
    run(real);
    if (real.errors.size() != 1 || real.errors[0] != row.reason) return 24;
    const bool sameCounts = plan.summary.changed == real.summary.changed &&
                            plan.summary.failed == real.summary.failed &&
                            plan.summary.folders.failed == real.summary.folders.failed &&
                            real.summary.failed + real.summary.folders.failed == 1;
    return sameCounts ? 0 : 25;
  });
  if (!status) GTEST_SKIP() << "needs a mount namespace of its own";
  EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenameAcrossMounts, ::testing::ValuesIn(kMountCases),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Cases, RenamePreview, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// A run that filled the disk of its journal: its undo finds no room for a journal of its own.
// It asks once whether to go on without one; yes restores every file (and that undo is not
// undone in turn), no leaves them and keeps the run undoable.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <string>

#include "UndoFiles.h"
#include "writing/TagFields.h"
#include "writing/thWritingBasic.h"

namespace {

using namespace undo_test;

// A tmpfs of `size` mounted on a folder of its own, for the journal; mounting needs root.
class TSmallFileSystem {
 public:
  explicit TSmallFileSystem(const std::string& size) {
    std::filesystem::create_directories(dir_ / "fs");
    mounted_ = ::mount("tmpfs", (dir_ / "fs").c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~TSmallFileSystem() {
    if (mounted_) ::umount2((dir_ / "fs").c_str(), MNT_DETACH);
  }
  TSmallFileSystem(const TSmallFileSystem&) = delete;
  TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }
  std::string Path() const { return dir_ / "fs"; }

 private:
  fixture::TempDir dir_;
  bool mounted_ = false;
};

TEST(UndoWithoutRoom, AsksOnceThenGoesOnWithoutItsOwnJournalOrLeavesTheFiles) {
  for (const bool goOn : {true, false}) {
    SCOPED_TRACE(goOn ? "go on" : "do not");
    TSmallFileSystem small("64k");
    if (!small.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    TJournalStore store(small.Path() + "/journal");
    fixture::TempDir work;
    const std::string music = work / "cd";
    std::filesystem::create_directories(music);
    for (int i = 0; i < 40; ++i)
      fixture::WriteFile(music + "/s" + std::to_string(i) + ".mp3",
                         Song(TSong{.fill = static_cast<std::uint8_t>(i)}));
    const auto before = Snapshot(music);

    TJournalHost host;
    auto journal = store.StartRun("write", {});
    host.journal = journal;
    TagFieldValues values{};
    values[tfTitle] = "New";
    StartWorker<Tth_WritingBasic>(host, nullptr, music, false, std::uint8_t{3}, false, true, values,
                                  TagFieldBit(tfTitle));
    journal->Finish();
    ASSERT_EQ(host.summaries.size(), 1u);
    const std::size_t written = host.summaries[0].changed;
    ASSERT_GT(written, 0u);
    ASSERT_GT(host.summaries[0].failed, 0u) << "the journal's disk did not fill";
    const auto after = Snapshot(music);
    std::string why;
    const auto run = store.FindRun(journal->Id(), why);
    ASSERT_TRUE(run) << why;

    TJournalHost undoHost;
    undoHost.ScriptAnswers({goOn});
    auto own = store.StartRun(Tth_UndoRun::UndoDescription(*run), {});
    undoHost.journal = own;
    StartWorker<Tth_UndoRun>(undoHost, nullptr, store, *run, true);
    own->Finish();
    ASSERT_EQ(undoHost.questions.size(), 1u);
    EXPECT_NE(undoHost.questions[0].find("cannot be undone in turn"), std::string::npos)
        << undoHost.questions[0];
    ASSERT_EQ(undoHost.summaries.size(), 1u);
    const TRunSummary& undone = undoHost.summaries[0];
    if (goOn) {
      EXPECT_EQ(undone.changed, written);
      EXPECT_EQ(undone.failed, 0u);
      EXPECT_TRUE(Snapshot(music) == before);
      EXPECT_TRUE(store.ReadRun(*run)->undoneBy) << "the run is taken back";
    } else {
      EXPECT_EQ(undone.changed, 0u);
      EXPECT_EQ(undone.failed, written);
      EXPECT_TRUE(Snapshot(music) == after);
      EXPECT_FALSE(store.ReadRun(*run)->undoneBy) << "the run stays undoable";
    }
  }
}

}  // namespace

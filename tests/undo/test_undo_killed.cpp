// The undo of a run killed (SIGKILL, a child process) while it had a file in hand: right after
// that file's entry was kept, or right after its change but before the change's end was kept.
// The file is taken back only when it is as the run left it; one changed since (by a later
// run, say) keeps that change and is reported.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "UndoFiles.h"
#include "core/WrittenState.h"
#include "tags/MPEGaudio.h"
#include "undo/RunJournal.h"
#include "writing/TagFields.h"
#include "writing/thTagRemoval.h"
#include "writing/thWritingBasic.h"

namespace {

using namespace undo_test;

// The run's journal, which kills the process at its `nth` tag entry: once the entry is kept
// (before the change), or once the change is made (before its end is kept).
class TKillingJournal : public TRunJournal {
 public:
  TKillingJournal(const std::string& folder, int nth, bool afterChange)
      : TRunJournal(folder, "killed", {}), nth_(nth), afterChange_(afterChange) {}
  bool BeforePlannedTagChange(const std::string& path, TTagEnds ends,
                              const TPlannedTags& plan) override {
    const bool kept = TRunJournal::BeforePlannedTagChange(path, ends, plan);
    if (++entries_ == nth_ && !afterChange_) ::kill(::getpid(), SIGKILL);
    return kept;
  }
  void AfterTagChange(const std::string& path, bool done) override {
    KillAfter();
    TRunJournal::AfterTagChange(path, done);
  }
  void AfterTagChangeWritten(const std::string& path, const TWrittenState& written) override {
    KillAfter();
    TRunJournal::AfterTagChangeWritten(path, written);
  }

 private:
  void KillAfter() const {
    if (entries_ == nth_ && afterChange_) ::kill(::getpid(), SIGKILL);
  }
  int nth_;
  bool afterChange_;
  int entries_ = 0;
};

// What a later run does to the file: a field of its ID3v2 tag written anew, in the tag's
// room, so that the file and its tags keep their lengths.
void RetagLater(const std::string& path) {
  TMPEGaudio audio;
  ASSERT_TRUE(audio.LoadFile(path));
  audio.ID3v2().SetArtist("Later Band");
  bool v1 = false, v2 = false;
  ASSERT_TRUE(audio.WriteTags(path, false, true, v1, v2));
}

TEST(UndoOfAKilledRun, TheFileInHandIsTakenBackOnlyAsTheRunLeftIt) {
  struct TRun {
    const char* name;
    std::function<void(TJournalHost&, const std::string&)> run;
  };
  const TRun runs[] = {
      {"ID3v2 written in place",
       [](TJournalHost& h, const std::string& d) { WriteTitle(h, d, "New", 2); }},
      {"both tags written in place",
       [](TJournalHost& h, const std::string& d) { WriteTitle(h, d, "New", 3); }},
      {"both tags, the file rebuilt",
       [](TJournalHost& h, const std::string& d) { WriteTitle(h, d, std::string(6000, 'n'), 3); }},
      {"tags removed",
       [](TJournalHost& h, const std::string& d) {
         StartWorker<Tth_TagRemoval>(h, nullptr, d, true, std::uint8_t{3}, false, false);
       }},
  };
  for (const TRun& r : runs)
    for (bool afterChange : {false, true})
      for (bool later : {false, true}) {
        SCOPED_TRACE(std::string(r.name) + (afterChange ? ", killed after the change" : "") +
                     (later ? ", changed later" : ""));
        fixture::TempDir work;
        TJournalFolder j;
        for (int i = 0; i < 3; ++i) {
          TSong song;
          song.fill = static_cast<std::uint8_t>(0x30 + i);
          fixture::WriteFile(work / ("s" + std::to_string(i) + ".mp3"), Song(song));
        }
        const auto before = Snapshot(work.path().string());
        const pid_t pid = ::fork();
        if (pid == 0) {
          TJournalHost host;
          host.journal = std::make_shared<TKillingJournal>(j.store.Folder(), 2, afterChange);
          r.run(host, work.path().string());
          ::_exit(3);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        const auto runList = j.store.ListRuns();
        ASSERT_EQ(runList.size(), 1u);
        const auto parsed = j.store.ReadRun(runList[0]);
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->entries.size(), 2u);
        ASSERT_FALSE(parsed->entries[1].tagAfter) << "the kill came too late";
        const std::string inHand = parsed->entries[1].tagBefore->path;
        if (later) RetagLater(inHand);
        const auto changed = fixture::ReadFile(inHand);

        TJournalHost undoHost;
        j.Undo(undoHost, runList[0].id);
        auto now = Snapshot(work.path().string());
        if (!later) {
          EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
          EXPECT_EQ(now, before);
          continue;
        }
        ASSERT_EQ(undoHost.errors.size(), 1u);
        EXPECT_NE(undoHost.errors[0].find(inHand), std::string::npos) << undoHost.errors[0];
        EXPECT_NE(undoHost.errors[0].find("changed since the run"), std::string::npos)
            << undoHost.errors[0];
        EXPECT_EQ(fixture::ReadFile(inHand), changed) << "the later change is kept";
        const std::string name = ExtractFileName(inHand);
        now.erase(name);
        auto rest = before;
        rest.erase(name);
        EXPECT_EQ(now, rest) << "the files done before are taken back";
      }
}

// A kill inside a long write in place leaves the leading tag part new, part old: the undo of
// the run puts the old bytes back; part new and then changed elsewhere, it is left.
TEST(UndoOfAKilledRun, ALeadingTagWrittenInPartIsTakenBack) {
  for (bool changedElsewhere : {false, true}) {
    SCOPED_TRACE(changedElsewhere ? "changed elsewhere since" : "as the kill left it");
    fixture::TempDir work;
    TJournalFolder j;
    const std::string path = work / "s.mp3";
    const Bytes song = Song({});
    fixture::WriteFile(path, song);
    const std::size_t tagSize = 10 + ((std::size_t{song[6]} << 21) | (std::size_t{song[7]} << 14) |
                                      (std::size_t{song[8]} << 7) | song[9]);
    Bytes tag(song.begin(), song.begin() + static_cast<std::ptrdiff_t>(tagSize));
    for (std::size_t i = 100; i < 3000; ++i) tag[i] = 'x';

    TRunJournal journal(j.store.Folder(), "cut short", {});
    TPlannedTags plan;
    plan.leadingWritten = true;
    plan.leading = tag;
    plan.inPlace = true;
    ASSERT_TRUE(journal.BeforePlannedTagChange(path, {.leading = true, .trailing = false}, plan));
    // The kill came after the first 1,000 bytes of the write.
    Bytes cut = song;
    std::copy(tag.begin() + 100, tag.begin() + 1100, cut.begin() + 100);
    if (changedElsewhere) cut[tagSize - 1] = 'y';
    fixture::WriteFile(path, cut);
    journal.Finish();

    TJournalHost host;
    j.Undo(host, journal.Id());
    if (changedElsewhere) {
      ASSERT_EQ(host.errors.size(), 1u);
      EXPECT_NE(host.errors[0].find("changed since the run"), std::string::npos) << host.errors[0];
      EXPECT_EQ(fixture::ReadFile(path), cut);
    } else {
      EXPECT_TRUE(host.errors.empty()) << host.errors.front();
      EXPECT_EQ(fixture::ReadFile(path), song);
    }
  }
}

}  // namespace

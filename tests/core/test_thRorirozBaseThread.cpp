#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "core/FailureCause.h"
#include "core/functions.h"
#include "core/thRorirozBaseThread.h"
#include "support/Fixture.h"
#include "support/TestHost.h"

namespace {

// What the test worker does with file i: nothing, or throw one of these.
enum class TStep {
  Ok,
  ReadError,
  WriteError,
  NoTag,
  RenameFolder,
  Blank,
  BadCount,
  Fatal,
  WriteErrorWithCause,  // the file helper noted why
  OkLeavingCause,       // a cause noted on the way, yet the file succeeds
  Unchanged,
  Skipped,
  OwnFailure,   // the step showed its own message and reports the file failed
  RequestStop,  // the user asks to stop while this file is in hand
};

struct TRunLog {
  bool* stopFlag = nullptr;  // set by TStep::RequestStop
  std::vector<std::string> processed;
  bool destroyed = false;
  bool terminated = false;
  int questionsAnsweredOk = 0;
};

class Tth_Test : public Vor_ArarozeVidiRideva {
 public:
  Tth_Test(IOperationHost& host, std::vector<std::string> files, std::vector<TStep> steps,
           bool noWarnings, unsigned caught, bool confirm, TRunLog& log)
      : Vor_ArarozeVidiRideva(host, nullptr),
        files_(std::move(files)),
        steps_(std::move(steps)),
        noWarnings_(noWarnings),
        caught_(caught),
        confirm_(confirm),
        log_(log) {
    OnTerminate = [this] { log_.terminated = true; };
  }
  ~Tth_Test() override { log_.destroyed = true; }

 protected:
  void Execute() override {
    ForEachFile(files_, noWarnings_, caught_,
                [this](std::size_t i, const std::string& path) { Do(steps_.at(i), path); });
  }

 private:
  void Do(TStep step, const std::string& path) {
    switch (step) {
      case TStep::Ok:
        break;
      case TStep::ReadError:
        throw EReadingFileError("Could not read the file.");
      case TStep::WriteError:
        throw EWritingTag2Error("Could not write.");
      case TStep::NoTag:
        throw ETagNotFound("No tag.");
      case TStep::RenameFolder:
        throw ERenameFolderError("Could not rename.");
      case TStep::Blank:
        throw ESomeBlankField("Blank.");
      case TStep::BadCount:
        throw EBadCountOfRows("Rows.");
      case TStep::Fatal:
        throw std::runtime_error("outside the per-file set");
      case TStep::WriteErrorWithCause:
        SetFailureCause("No space left on device");
        throw EWritingTag1Error("Could not write.");
      case TStep::OkLeavingCause:
        SetFailureCause("a cause of no failure");
        break;
      case TStep::Unchanged:
        NoteFileOutcome(TFileOutcome::Unchanged);
        break;
      case TStep::Skipped:
        NoteFileOutcome(TFileOutcome::Skipped);
        break;
      case TStep::OwnFailure:
        NoteFileOutcome(TFileOutcome::Failed);
        return;
      case TStep::RequestStop:
        *log_.stopFlag = true;
        break;
    }
    if (confirm_) {
      MessageText = "change " + path + "?";
      SyncAskQuestion();
      if (!Answer) return;
      ++log_.questionsAnsweredOk;
    }
    log_.processed.push_back(path);
  }

  std::vector<std::string> files_;
  std::vector<TStep> steps_;
  bool noWarnings_;
  unsigned caught_;
  bool confirm_;
  TRunLog& log_;
};

constexpr unsigned kAll =
    kCatchReading | kCatchWriting | kCatchTagNotFound | kCatchRename | kCatchBlank | kCatchBadCount;

// Also records the runs that an error outside the per-file set cut short.
// Also records the run summaries and answers the stop request.
class TEndingHost : public TTestHost {
 public:
  void NoteRunEndedEarly(const std::string& reason) override { endedEarly.push_back(reason); }
  void NoteRunSummary(const TRunSummary& summary) override {
    summaries.push_back(summary);
    closedBeforeSummary = Closed();
  }
  bool StopRequested() override {
    ++stopPolls;
    return stop;
  }
  std::vector<std::string> endedEarly;
  std::vector<TRunSummary> summaries;
  bool closedBeforeSummary = false;
  bool stop = false;
  int stopPolls = 0;
};

std::vector<std::string> Files(std::size_t n) {
  std::vector<std::string> f;
  for (std::size_t i = 0; i < n; ++i) f.push_back("/music/dir/f" + std::to_string(i) + ".mp3");
  return f;
}

}  // namespace

TEST(WorkerBase, FourFilesPostProgressThenCloseThenTerminateThenFree) {
  TTestHost host;
  TRunLog log;
  StartWorker<Tth_Test>(host, Files(4), std::vector<TStep>(4, TStep::Ok), false, kAll, false, log);
  EXPECT_EQ(host.progressWindowsOpened, 1);
  using P = std::pair<std::intptr_t, std::intptr_t>;
  EXPECT_EQ(host.Progress(), (std::vector<P>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back().msg, WM_PROCESSING_CLOSE);
  EXPECT_EQ(host.messages.back().window, host.messages.front().window);
  EXPECT_EQ(log.processed.size(), 4u);
  EXPECT_TRUE(log.terminated);
  EXPECT_TRUE(log.destroyed);
  EXPECT_TRUE(host.errors.empty());
}

TEST(WorkerBase, EmptyListClosesAtOnceWithoutProgress) {
  TTestHost host;
  TRunLog log;
  StartWorker<Tth_Test>(host, Files(0), std::vector<TStep>{}, false, kAll, false, log);
  EXPECT_TRUE(host.Progress().empty());
  EXPECT_TRUE(host.Closed());
  EXPECT_TRUE(host.errors.empty());
  EXPECT_TRUE(log.destroyed);
}

TEST(WorkerBase, PerFileErrorsAreReportedByNameAndTheRunGoesOn) {
  struct Case {
    TStep step;
    const char* message;  // nullptr: skipped silently
  } cases[] = {
      {TStep::ReadError, "Could not read the file f1.mp3 ."},
      {TStep::WriteError, "Could not write tag to the f1.mp3 ."},
      {TStep::NoTag, "No tag found in f1.mp3 ."},
      {TStep::RenameFolder, "Error occured during renaming file f1.mp3 ."},
      {TStep::BadCount, "Row count not equal to file count."},
      {TStep::Blank, nullptr},
  };
  for (const auto& c : cases) {
    for (bool noWarnings : {false, true}) {
      SCOPED_TRACE(std::string(c.message ? c.message : "blank") + (noWarnings ? " quiet" : ""));
      TEndingHost host;
      TRunLog log;
      StartWorker<Tth_Test>(host, Files(3), std::vector<TStep>{TStep::Ok, c.step, TStep::Ok},
                            noWarnings, kAll, false, log);
      std::vector<std::string> expected;
      if (c.message && !noWarnings) expected.push_back(c.message);
      EXPECT_EQ(host.errors, expected);
      EXPECT_TRUE(host.endedEarly.empty());
      EXPECT_EQ(log.processed, (std::vector<std::string>{Files(3)[0], Files(3)[2]}));
      EXPECT_EQ(host.Progress().size(), 3u);
      EXPECT_TRUE(host.Closed());
      EXPECT_TRUE(log.destroyed);
    }
  }
}

TEST(WorkerBase, ExceptionOutsideTheCaughtSetEndsTheRunSilently) {
  struct Case {
    TStep step;
    unsigned caught;
    const char* reason;  // told to the host, which may count the run as failed
  } cases[] = {
      {TStep::Fatal, kAll, "outside the per-file set"},
      // a per-file error this operation does not catch
      {TStep::WriteError, kCatchReading, "Could not write."},
      {TStep::Blank, kCatchRename, "Blank."},
  };
  for (const auto& c : cases) {
    TEndingHost host;
    TRunLog log;
    StartWorker<Tth_Test>(host, Files(4),
                          std::vector<TStep>{TStep::Ok, c.step, TStep::Ok, TStep::Ok}, false,
                          c.caught, false, log);
    EXPECT_EQ(log.processed, (std::vector<std::string>{Files(4)[0]}));
    EXPECT_EQ(host.Progress().size(), 2u);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(host.Closed());
    EXPECT_TRUE(log.terminated);
    EXPECT_TRUE(log.destroyed);
    EXPECT_EQ(host.endedEarly, (std::vector<std::string>{c.reason}));
  }
}

TEST(WorkerBase, CancelledQuestionSkipsTheChangeWithoutMessage) {
  TTestHost host;
  host.ScriptAnswers({true, false, true});
  TRunLog log;
  StartWorker<Tth_Test>(host, Files(3), std::vector<TStep>(3, TStep::Ok), false, kAll, true, log);
  EXPECT_EQ(host.questions.size(), 3u);
  EXPECT_EQ(host.questions[1], "change " + Files(3)[1] + "?");
  EXPECT_EQ(log.processed, (std::vector<std::string>{Files(3)[0], Files(3)[2]}));
  EXPECT_TRUE(host.errors.empty());
}

namespace {

class Tth_FailingConstructor : public Vor_ArarozeVidiRideva {
 public:
  explicit Tth_FailingConstructor(IOperationHost& host) : Vor_ArarozeVidiRideva(host, nullptr) {
    throw std::invalid_argument("bad parameter");
  }

 protected:
  void Execute() override {}
};

}  // namespace

// The owner window is disabled while a progress window is open; a worker that never
// started must not leave it so.
TEST(WorkerBase, ConstructorFailureStillClosesTheProgressWindow) {
  TTestHost host;
  EXPECT_THROW(StartWorker<Tth_FailingConstructor>(host), std::invalid_argument);
  EXPECT_EQ(host.progressWindowsOpened, 1);
  EXPECT_TRUE(host.Closed());
}

// Front ends learn of every failed file, also those --no-warnings keeps quiet; skipped
// blank-field files are no failures.
TEST(WorkerBase, HostIsToldOfFailedFilesEvenWithoutWarnings) {
  for (bool noWarnings : {false, true}) {
    TTestHost host;
    TRunLog log;
    StartWorker<Tth_Test>(
        host, Files(4),
        std::vector<TStep>{TStep::ReadError, TStep::Blank, TStep::NoTag, TStep::OwnFailure},
        noWarnings, kAll, false, log);
    EXPECT_EQ(host.failedFiles, (std::vector<std::string>{Files(4)[0], Files(4)[2], Files(4)[3]}));
  }
}

// The message names the cause a file helper noted; a cause noted for another file, or
// before the run, never attaches to this one.
TEST(WorkerBase, PerFileMessageAddsTheCauseOfItsOwnFile) {
  TEndingHost host;
  TRunLog log;
  SetFailureCause("left from before the run");
  StartWorker<Tth_Test>(host, Files(5),
                        std::vector<TStep>{TStep::ReadError, TStep::WriteErrorWithCause,
                                           TStep::WriteError, TStep::OkLeavingCause, TStep::NoTag},
                        false, kAll, false, log);
  EXPECT_EQ(host.errors, (std::vector<std::string>{
                             "Could not read the file f0.mp3 .",
                             "Could not write tag to the f1.mp3 . (No space left on device)",
                             "Could not write tag to the f2.mp3 .", "No tag found in f4.mp3 ."}));
}

struct TSummaryCase {
  const char* what;
  std::vector<TStep> steps;
  unsigned caught;
  TRunSummary expected;
};

TEST(WorkerBase, SummaryCountsEveryFileOnceAndReachesTheHostBeforeTheClose) {
  auto sum = [](std::size_t files, std::size_t changed, std::size_t unchanged, std::size_t skipped,
                std::size_t failed, bool stopped = false) {
    TRunSummary s;
    s.files = files;
    s.changed = changed;
    s.unchanged = unchanged;
    s.skipped = skipped;
    s.failed = failed;
    s.stopped = stopped;
    return s;
  };
  using S = TStep;
  const TSummaryCase cases[] = {
      {"empty", {}, kAll, sum(0, 0, 0, 0, 0)},
      {"each outcome",
       {S::Ok, S::Unchanged, S::Skipped, S::Blank, S::ReadError, S::WriteErrorWithCause, S::Ok},
       kAll,
       sum(7, 2, 1, 2, 2)},
      {"a failure the step reported itself",
       {S::Ok, S::OwnFailure, S::Ok},
       kAll,
       sum(3, 2, 0, 0, 1)},
      {"quiet errors count too",
       {S::NoTag, S::RenameFolder, S::BadCount},
       kAll,
       sum(3, 0, 0, 0, 3)},
      {"stop: the file in hand ends, no later one starts",
       {S::Ok, S::RequestStop, S::Ok, S::Ok},
       kAll,
       sum(4, 2, 0, 0, 0, true)},
      {"stop on the last file: nothing left to stop",
       {S::Ok, S::RequestStop},
       kAll,
       sum(2, 2, 0, 0, 0)},
      {"an early end: the file in hand failed, the rest not reached",
       {S::Ok, S::Fatal, S::Ok},
       kAll,
       sum(3, 1, 0, 0, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TEndingHost host;
    TRunLog log;
    log.stopFlag = &host.stop;
    StartWorker<Tth_Test>(host, Files(c.steps.size()), c.steps, true, c.caught, false, log);
    ASSERT_EQ(host.summaries.size(), 1u);
    const TRunSummary& s = host.summaries.front();
    EXPECT_EQ(s.files, c.expected.files);
    EXPECT_EQ(s.changed, c.expected.changed);
    EXPECT_EQ(s.unchanged, c.expected.unchanged);
    EXPECT_EQ(s.skipped, c.expected.skipped);
    EXPECT_EQ(s.failed, c.expected.failed);
    EXPECT_EQ(s.stopped, c.expected.stopped);
    EXPECT_FALSE(host.closedBeforeSummary);
    EXPECT_TRUE(host.Closed());
  }
}

// A stop asked before the run reaches no file at all, and the run still closes and frees.
TEST(WorkerBase, StopBeforeTheFirstFileProcessesNothing) {
  TEndingHost host;
  host.stop = true;
  TRunLog log;
  StartWorker<Tth_Test>(host, Files(3), std::vector<TStep>(3, TStep::Ok), false, kAll, false, log);
  EXPECT_TRUE(log.processed.empty());
  EXPECT_TRUE(host.Progress().empty());
  ASSERT_EQ(host.summaries.size(), 1u);
  EXPECT_TRUE(host.summaries[0].stopped);
  EXPECT_EQ(host.summaries[0].files, 3u);
  EXPECT_EQ(host.summaries[0].Reached(), 0u);
  EXPECT_TRUE(host.Closed());
  EXPECT_TRUE(log.destroyed);
}

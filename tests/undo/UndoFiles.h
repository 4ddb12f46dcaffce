#pragma once
// Test files and helpers for the journal and the undo: songs with a picture, a Lyrics3 block
// and an ID3v1 tag, snapshots of whole folders, and a host that hands out a journal.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "support/Fixture.h"
#include "support/TestHost.h"
#include "undo/JournalStore.h"
#include "undo/thUndoRun.h"
#include "writing/TagFields.h"
#include "writing/thWritingBasic.h"

namespace undo_test {

using fixture::Bytes;
using fixture::operator+;

struct TSong {
  std::string title = "Old Title";
  std::string artist = "Old Artist";
  std::string v1Title = "V1 Title";
  std::size_t padding = 4096;  // 0: a tag without room, which any write must rebuild
  bool v2 = true, v1 = true, lyrics3 = true;
  std::uint8_t fill = 0x11;  // the audio's payload bytes, to tell files apart
};

inline Bytes Picture() {
  Bytes data = fixture::B("image/png") + Bytes{0, 3} + fixture::B("cover") + Bytes{0};
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<std::uint8_t>(i * 7));
  return fixture::Frame(3, "APIC", data);
}

inline Bytes Song(const TSong& s) {
  Bytes out;
  if (s.v2) {
    Bytes frames =
        fixture::Frame(3, "TIT2", fixture::TextBody(0, fixture::Latin1(s.title))) +
        fixture::Frame(3, "TPE1", fixture::TextBody(0, fixture::Latin1(s.artist))) + Picture() +
        fixture::Frame(3, "TXXX",
                       fixture::TextBody(0, fixture::B(std::string_view("mood\0calm", 9))));
    out = fixture::Id3v2(3, frames, s.padding);
  }
  out = out + fixture::Frames(fixture::FrameSpec{}, 12, s.fill);
  if (s.lyrics3) out = out + fixture::Lyrics3({{"LYR", "la la la"}, {"AUT", "Somebody"}});
  if (s.v1) out = out + fixture::Id3v1({s.v1Title, "V1 Artist", "V1 Album", "1998", "c", 5, 17});
  return out;
}

// Every file and folder below `root` with its bytes (folders: empty), by relative path.
inline std::map<std::string, Bytes> Snapshot(const std::string& root) {
  return fixture::TreeBytes(root);
}

// Names of a snapshot, for messages that show what differs.
inline std::string Listing(const std::map<std::string, Bytes>& snap) {
  std::string out;
  for (const auto& [name, bytes] : snap) out += name + " (" + std::to_string(bytes.size()) + ")\n";
  return out;
}

// The recording host, with the journal a front end would give each run.
class TJournalHost : public TTestHost {
 public:
  std::shared_ptr<IRunJournal> journal;
  std::shared_ptr<IRunJournal> Journal() override { return journal; }
};

// A journal folder in a temporary folder.
struct TJournalFolder {
  fixture::TempDir dir;
  TJournalStore store{dir / "journal"};

  // Runs `run` with a fresh journal of the store on `host`; the run's id.
  template <class F>
  std::string Journaled(TJournalHost& host, const std::string& description, F run,
                        TJournalSettings settings = {}) {
    auto journal = store.StartRun(description, settings);
    host.journal = journal;
    run();
    host.journal.reset();
    if (!journal) return {};
    journal->Finish();
    return journal->Id();
  }

  TJournalRunInfo Run(const std::string& id) {
    std::string why;
    auto run = store.FindRun(id, why);
    EXPECT_TRUE(run) << id << ": " << why;
    return run ? *run : TJournalRunInfo{};
  }

  // Undoes the run `id`, itself journaled; the undo run's id.
  std::string Undo(TJournalHost& host, const std::string& id, bool noWarnings = false) {
    const TJournalRunInfo run = Run(id);
    return Journaled(host, Tth_UndoRun::UndoDescription(run),
                     [&] { StartWorker<Tth_UndoRun>(host, nullptr, store, run, noWarnings); });
  }
};

// A tag run that writes `title` into every file of `folder` and its subfolders.
inline void WriteTitle(TJournalHost& host, const std::string& folder, const std::string& title,
                       std::uint8_t versions = 3) {
  TagFieldValues values{};
  values[tfTitle] = title;
  StartWorker<Tth_WritingBasic>(host, nullptr, folder, true, versions, false, false, values,
                                TagFieldBit(tfTitle));
}

}  // namespace undo_test

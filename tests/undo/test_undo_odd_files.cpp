// Files too short for what their header says (an ID3v2 header alone, one that declares more
// bytes than the file has): a write makes the declared size fit, so a fresh look at the file
// after the write, or after its undo, finds other ends than the run saw. Each undo keeps the
// ends as it found and left them, so the undo of the undo and its undo go back byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "UndoFiles.h"
#include "writing/TagFields.h"
#include "writing/thWritingBasic.h"

namespace {

using namespace undo_test;

// An ID3v2.3 header that declares `declared` bytes after it.
Bytes Header(std::uint32_t declared) {
  Bytes h = fixture::B("ID3") + Bytes{3, 0, 0};
  for (int shift = 21; shift >= 0; shift -= 7)
    h.push_back(static_cast<std::uint8_t>((declared >> shift) & 0x7F));
  return h;
}

struct TOddCase {
  const char* name;
  Bytes file;
};

const TOddCase kOddFiles[] = {
    {"HeaderAloneDeclaringMore", Header(16)},
    {"HeaderAndAFewBytesDeclaringMore", Header(16) + Bytes{1, 2, 3}},
    {"HeaderDeclaringFarPastTheEnd", Header(100000) + fixture::Frames(fixture::FrameSpec{}, 2)},
    {"HeaderDeclaringNothing", Header(0)},
    {"HeaderDeclaringExactlyTheRest", Header(16) + Bytes(16, 0)},
};

struct TWriteCase {
  const char* name;
  std::uint8_t versions;
  TTagField field;
};

const TWriteCase kWrites[] = {
    {"V1", 1, tfComment},
    {"V2", 2, tfTitle},
    {"Both", 3, tfArtist},
};

class UndoOfAnOddFile : public ::testing::TestWithParam<std::tuple<TOddCase, TWriteCase>> {};

TEST_P(UndoOfAnOddFile, EveryUndoGoesBackByteForByte) {
  const auto& [odd, write] = GetParam();
  TJournalFolder j;
  fixture::TempDir work;
  const std::string music = work / "cd";
  std::filesystem::create_directories(music);
  fixture::WriteFile(music + "/odd.mp3", odd.file);
  const auto before = Snapshot(music);
  TJournalHost host;
  const std::string id = j.Journaled(host, "write", [&] {
    TagFieldValues values{};
    values[write.field] = std::string(40, 'c');
    StartWorker<Tth_WritingBasic>(host, nullptr, music, false, write.versions, false, false, values,
                                  TagFieldBit(write.field));
  });
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  const auto after = Snapshot(music);
  ASSERT_NE(after, before);

  std::string last = id;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round == 0 ? "undo" : round == 1 ? "undo of the undo" : "its undo");
    TJournalHost undoHost;
    last = j.Undo(undoHost, last);
    EXPECT_TRUE(undoHost.errors.empty()) << undoHost.errors.front();
    ASSERT_EQ(undoHost.summaries.size(), 1u);
    EXPECT_EQ(undoHost.summaries[0].changed, 1u);
    EXPECT_EQ(undoHost.summaries[0].failed, 0u);
    EXPECT_TRUE(Snapshot(music) == (round % 2 == 0 ? before : after));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, UndoOfAnOddFile,
                         ::testing::Combine(::testing::ValuesIn(kOddFiles),
                                            ::testing::ValuesIn(kWrites)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

}  // namespace

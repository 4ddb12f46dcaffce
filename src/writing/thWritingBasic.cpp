#include "writing/thWritingBasic.h"

#include "core/Exceptions.h"
#include "tags/MPEGaudio.h"

Tth_WritingBasic::Tth_WritingBasic(IOperationHost& host, TWindowHandle owner, std::string Directory,
                                   bool SubDir, std::uint8_t TagVersionSet, bool Confirm,
                                   bool NoWarning, TagFieldValues values, TagFieldMask mask,
                                   std::string codePage)
    : Tth_WritingBase(host, owner, std::move(Directory), SubDir, TagVersionSet, Confirm, NoWarning,
                      std::move(codePage)),
      FieldValues(std::move(values)),
      FieldMask(mask) {}

void Tth_WritingBasic::ApplyFieldsToID3v2(TMPEGaudio& audio) const {
  for (int f = 0; f < kTagFieldCount; ++f)
    if (IsFieldInMask(FieldMask, f)) SetID3v2Field(audio.ID3v2(), f, FieldValues[f]);
}

void Tth_WritingBasic::ApplyFieldsToID3v1(TMPEGaudio& audio) const {
  for (int f = 0; f < kID3v1FieldCount; ++f)
    if (IsFieldInMask(FieldMask, f)) SetID3v1Field(audio.ID3v1(), f, FieldValues[f]);
}

void Tth_WritingBasic::Execute() {
  TMPEGaudio audio(CodePageName);
  ForEachWriterFile(CollectFiles(), [&](std::size_t, const std::string& path) {
    LoadWrittenTags(audio, path);
    if (WritesID3v2()) ApplyFieldsToID3v2(audio);
    if (WritesID3v1()) ApplyFieldsToID3v1(audio);
    ConfirmAndSave(path, audio);
  });
}

Tth_Writing_TitleFromFile::Tth_Writing_TitleFromFile(IOperationHost& host, TWindowHandle owner,
                                                     std::string Directory, bool SubDir,
                                                     std::uint8_t TagVersionSet, bool Confirm,
                                                     bool NoWarning, TagFieldValues values,
                                                     TagFieldMask mask, std::string Titles,
                                                     std::string codePage)
    : Tth_WritingBasic(host, owner, std::move(Directory), SubDir, TagVersionSet, Confirm, NoWarning,
                       std::move(values), mask, std::move(codePage)),
      Titles(std::move(Titles)) {}

void Tth_Writing_TitleFromFile::Execute() {
  TMPEGaudio audio(CodePageName);
  const std::vector<std::string> files = CollectFiles();
  const std::vector<std::string> lines = SplitTitleLines(Titles);
  if (lines.size() != files.size()) {
    try {
      throw EBadCountOfRows("File doesn't contain equal count of rows");
    } catch (const EBadCountOfRows&) {
      ReportPerFileError(Directory, NoWarning, kCatchBadCount);
    }
    // No file gets its title: each is counted, not the folder as one file.
    CountRefusedFiles(files);
    return;
  }
  ForEachWriterFile(files, [&](std::size_t i, const std::string& path) {
    LoadWrittenTags(audio, path);
    if (WritesID3v2()) {
      ApplyFieldsToID3v2(audio);
      audio.ID3v2().SetTitle(lines[i]);
    }
    if (WritesID3v1()) {
      ApplyFieldsToID3v1(audio);
      audio.ID3v1().SetTitle(lines[i]);
    }
    ConfirmAndSave(path, audio);
  });
}

void Tth_Writing_TrackFromFileOrder::Execute() {
  TMPEGaudio audio(CodePageName);
  ForEachWriterFile(CollectFiles(), [&](std::size_t i, const std::string& path) {
    LoadWrittenTags(audio, path);
    const auto track = static_cast<long long>(i) + 1;
    if (WritesID3v2()) {
      ApplyFieldsToID3v2(audio);
      audio.ID3v2().SetTrack(ToID3v2Track(track));
    }
    if (WritesID3v1()) {
      ApplyFieldsToID3v1(audio);
      audio.ID3v1().SetTrack(ToID3v1Track(track));
    }
    ConfirmAndSave(path, audio);
  });
}

std::vector<std::string> SplitTitleLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

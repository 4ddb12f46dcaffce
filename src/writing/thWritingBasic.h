#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "writing/TagFields.h"
#include "writing/thWritingBase.h"

// Writes the ticked field values into every file of the folder.
class Tth_WritingBasic : public Tth_WritingBase {
 public:
  Tth_WritingBasic(IOperationHost& host, TWindowHandle owner, std::string Directory, bool SubDir,
                   std::uint8_t TagVersionSet, bool Confirm, bool NoWarning, TagFieldValues values,
                   TagFieldMask mask, std::string codePage = "ISO-8859-1");

 protected:
  void Execute() override;
  // Copy the ticked values into the loaded tag objects; an unticked field keeps its value.
  void ApplyFieldsToID3v2(TMPEGaudio& audio) const;
  void ApplyFieldsToID3v1(TMPEGaudio& audio) const;

  TagFieldValues FieldValues;
  TagFieldMask FieldMask;
};

// The ticked values, then the title of line i of a text for file i.
class Tth_Writing_TitleFromFile : public Tth_WritingBasic {
 public:
  Tth_Writing_TitleFromFile(IOperationHost& host, TWindowHandle owner, std::string Directory,
                            bool SubDir, std::uint8_t TagVersionSet, bool Confirm, bool NoWarning,
                            TagFieldValues values, TagFieldMask mask, std::string Titles,
                            std::string codePage = "ISO-8859-1");

 protected:
  void Execute() override;

  std::string Titles;
};

// The ticked values, then track i + 1 for file i of the list.
class Tth_Writing_TrackFromFileOrder : public Tth_WritingBasic {
 public:
  using Tth_WritingBasic::Tth_WritingBasic;

 protected:
  void Execute() override;
};

// Lines end at CR, LF or CR LF; a break at the very end adds no empty line.
std::vector<std::string> SplitTitleLines(std::string_view text);

#pragma once
// Renaming by formula: every file gets the name its tags and audio values give the formula,
// and the folder of the last file optionally the name of the folder formula.

#include <cstdint>
#include <string>
#include <string_view>

#include "renaming/thRenamingBase.h"

class TMPEGaudio;

class Tth_RenamingBasic : public Tth_RenamingBase {
 public:
  Tth_RenamingBasic(IOperationHost& host, TWindowHandle owner, std::string RenamingFormula,
                    std::string Directory, bool SubDir, std::uint8_t TagVersionSet, bool Confirm,
                    bool NoWarning, bool ForceOverwrite, bool ForceOverwrite_OnlySameAudioLength,
                    bool IgnoreBlankFields, bool TrimLeftPaddingZerosInTrack,
                    std::uint16_t PaddingZerosCount4FixedLength, std::string FolderFormula,
                    bool RenameFolder, TSpecialCharReplacements SpecialCharReplacements,
                    std::string codePage = "ISO-8859-1");

  // Expands the placeholders of `text` in place with the values of the loaded file at
  // `path`; `forFolder` gives %OriginalName the folder's name. Raises ETagNotFound when no
  // allowed tag exists and ESomeBlankField for a blank value when blanks are skipped.
  void ExpandFormula(std::string& text, const std::string& path, const TMPEGaudio& audio,
                     bool forFolder) const;
  // The value itself, or ESomeBlankField when it is blank and blanks are skipped.
  std::string CheckBlank(std::string value) const;
  // With `trim`, a whole-number text, or the n of a text "n/m" of two whole numbers, is
  // rewritten without leading zeros and filled with zeros to `width`; any other text is
  // returned as it is.
  static std::string FormatTrack(const std::string& track, bool trim, std::uint16_t width);

 protected:
  void Execute() override;

  std::uint8_t TagVersionSet;
  std::string RenamingFormula;
  std::string FolderFormula;
  bool IgnoreBlankFields;
  bool TrimLeftPaddingZerosInTrack;
  std::uint16_t PaddingZerosCount4FixedLength;

 private:
  void ExpandAudio(std::string& text, const TMPEGaudio& audio) const;
  void ExpandID3v2(std::string& text, const TMPEGaudio& audio) const;
  void ExpandID3v1(std::string& text, const TMPEGaudio& audio) const;
};

#pragma once
// Character replacement in file names, and the table of Czech diacritics shared with the
// tag text transforms.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "renaming/thRenamingBase.h"

// 30 pairs (60 UTF-8 one-letter strings): entry 2k is a letter with a diacritic, entry
// 2k + 1 its plain letter. Lower case first, then upper case, in a fixed order.
extern const std::array<std::string, 60> DiacriticsTable;

// Applies replacement pairs one after another: every occurrence of pairs[2k] in the text
// left by the earlier pairs is replaced by pairs[2k + 1]. An odd last entry and empty search
// strings are ignored. Comparison is exact (bytes of UTF-8).
std::string ReplaceCharPairs(std::string_view text, const std::vector<std::string>& pairs);

// ReplaceCharPairs with DiacriticsTable.
std::string RemoveDiacritics(std::string_view text);

// The table as a vector, ready to pass as replacement pairs.
std::vector<std::string> DiacriticsPairs();

// Renames every file (and optionally the folder of the last one) by replacing characters of
// its name, extension included, then the characters a file name cannot hold.
class Tth_ReplacingCharsR : public Tth_RenamingBase {
 public:
  Tth_ReplacingCharsR(IOperationHost& host, TWindowHandle owner, std::string Directory,
                      std::vector<std::string> pairs, bool SubDir, bool Confirm, bool NoWarning,
                      bool ForceOverwrite, bool ForceOverwrite_OnlySameAudioLength,
                      bool RenameFolder, TSpecialCharReplacements SpecialCharReplacements,
                      std::string codePage = "ISO-8859-1");
  // One pair: `replaced` (one character) becomes `with`.
  Tth_ReplacingCharsR(IOperationHost& host, TWindowHandle owner, std::string Directory,
                      std::string replaced, std::string with, bool SubDir, bool Confirm,
                      bool NoWarning, bool ForceOverwrite, bool ForceOverwrite_OnlySameAudioLength,
                      bool RenameFolder, TSpecialCharReplacements SpecialCharReplacements,
                      std::string codePage = "ISO-8859-1");

  void SetReplacePairs(const std::vector<std::string>& pairs) { ReplacePairs = pairs; }
  std::string ReplaceChars(std::string_view text) const;

 protected:
  void Execute() override;

  std::vector<std::string> ReplacePairs;
};

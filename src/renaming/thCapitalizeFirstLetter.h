#pragma once
// Writes the first letter of every word of the file names (and optionally of the folder of
// the last file) in capitals.

#include <string>
#include <string_view>

#include "renaming/thRenamingBase.h"

class Tth_CapitalizeFirstLetter : public Tth_RenamingBase {
 public:
  // Never overwrites: an existing target makes the rename fail.
  Tth_CapitalizeFirstLetter(IOperationHost& host, TWindowHandle owner, std::string Directory,
                            bool SubDir, bool Confirm, bool NoWarning, bool RenameFolder);

  // The first character and every letter after a character that is neither a letter nor an
  // apostrophe in upper case (the user's locale); nothing is turned into lower case. UTF-8;
  // bytes that are not UTF-8 are copied and count as non-letters. A combining accent counts
  // as part of the letter before it, and each character stays one character.
  static std::string CapitalizeWords(std::string_view text);

 protected:
  void Execute() override;
};

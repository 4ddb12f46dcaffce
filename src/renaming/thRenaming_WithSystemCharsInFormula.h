#pragma once
// Renaming by formula where a backslash left in the expanded formula separates folder
// levels, created below the file's folder (below the parent folder for the folder formula).

#include "renaming/thRenamingBasic.h"

class Tth_Renaming_WithSystemCharsInFormula : public Tth_RenamingBasic {
 public:
  using Tth_RenamingBasic::Tth_RenamingBasic;

 protected:
  // Creates the missing folders of the target first; those it made go again when the move
  // fails, so a failed rename leaves no empty folder behind.
  bool DoRename(const std::string& oldPath, const std::string& newPath) override;
  // Splits `name` at '\' (and '/') into levels; empty levels are dropped and "." or ".."
  // become "_", so the target never leaves `prefix`.
  std::string TargetPath(const std::string& prefix, std::string_view name) const override;
};

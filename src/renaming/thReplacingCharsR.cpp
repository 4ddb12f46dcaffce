#include "renaming/thReplacingCharsR.h"

#include <utility>

#include "core/FileUtils.h"
#include "core/functions.h"

const std::array<std::string, 60> DiacriticsTable = {
    "á", "a", "č", "c", "ď", "d", "ě", "e", "é", "e", "í", "i", "ň", "n", "ó",
    "o", "ř", "r", "š", "s", "ť", "t", "ú", "u", "ů", "u", "ý", "y", "ž", "z",  //
    "Á", "A", "Č", "C", "Ď", "D", "Ě", "E", "É", "E", "Í", "I", "Ň", "N", "Ó",
    "O", "Ř", "R", "Š", "S", "Ť", "T", "Ú", "U", "Ů", "U", "Ý", "Y", "Ž", "Z"};

std::string ReplaceCharPairs(std::string_view text, const std::vector<std::string>& pairs) {
  std::string result(text);
  for (std::size_t k = 0; k + 1 < pairs.size(); k += 2)
    ReplaceAllText(result, pairs[k], pairs[k + 1]);
  return result;
}

std::vector<std::string> DiacriticsPairs() {
  return std::vector<std::string>(DiacriticsTable.begin(), DiacriticsTable.end());
}

std::string RemoveDiacritics(std::string_view text) {
  static const std::vector<std::string> pairs = DiacriticsPairs();
  return ReplaceCharPairs(text, pairs);
}

Tth_ReplacingCharsR::Tth_ReplacingCharsR(IOperationHost& host, TWindowHandle owner,
                                         std::string Directory, std::vector<std::string> pairs,
                                         bool SubDir, bool Confirm, bool NoWarning,
                                         bool ForceOverwrite,
                                         bool ForceOverwrite_OnlySameAudioLength, bool RenameFolder,
                                         TSpecialCharReplacements SpecialCharReplacements,
                                         std::string codePage)
    : Tth_RenamingBase(host, owner, std::move(Directory), SubDir, Confirm, NoWarning,
                       ForceOverwrite, ForceOverwrite_OnlySameAudioLength, RenameFolder,
                       std::move(SpecialCharReplacements), std::move(codePage)),
      ReplacePairs(std::move(pairs)) {}

Tth_ReplacingCharsR::Tth_ReplacingCharsR(IOperationHost& host, TWindowHandle owner,
                                         std::string Directory, std::string replaced,
                                         std::string with, bool SubDir, bool Confirm,
                                         bool NoWarning, bool ForceOverwrite,
                                         bool ForceOverwrite_OnlySameAudioLength, bool RenameFolder,
                                         TSpecialCharReplacements SpecialCharReplacements,
                                         std::string codePage)
    : Tth_ReplacingCharsR(host, owner, std::move(Directory),
                          std::vector<std::string>{std::move(replaced), std::move(with)}, SubDir,
                          Confirm, NoWarning, ForceOverwrite, ForceOverwrite_OnlySameAudioLength,
                          RenameFolder, std::move(SpecialCharReplacements), std::move(codePage)) {}

std::string Tth_ReplacingCharsR::ReplaceChars(std::string_view text) const {
  return ReplaceCharPairs(text, ReplacePairs);
}

void Tth_ReplacingCharsR::Execute() {
  std::vector<std::string> files = ListRunFiles(Directory, SubDir, NoWarning);
  auto newName = [this](const std::string& name) {
    return ReplaceSpecialChars(ReplaceChars(name), SpecialCharReplacements);
  };
  auto fileStep = [&](const std::string& path) {
    return ConfirmAndRename(path, TargetPath(ParentPrefix(path), newName(ExtractFileName(path))));
  };
  auto folderStep = [&](const std::string& path) {
    std::string folder = FolderOfFile(path);
    return RenameFolderTo(folder, newName(ExtractFileName(folder)));
  };
  RenameEach(files, kCatchBlank | kCatchRename, fileStep, folderStep);
}

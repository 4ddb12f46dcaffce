#include "renaming/thRenaming_WithSystemCharsInFormula.h"

#include <cerrno>
#include <vector>

#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "renaming/FileMove.h"
#include "renaming/thRenamingBase.h"

bool Tth_Renaming_WithSystemCharsInFormula::DoRename(const std::string& oldPath,
                                                     const std::string& newPath) {
  if (Previewing()) {
    // The folders are noted, not made; the rename's checks see them.
    const std::vector<std::string> missing = PlanFolderCreation(ExtractFileDir(newPath));
    NotePlannedFolders(missing, ParentPrefix(oldPath));
    try {
      return Tth_RenamingBase::DoRename(oldPath, newPath);
    } catch (...) {
      DropPlannedFolders(missing);  // as a failed rename removes what it made
      throw;
    }
  }
  // Journaled before they are made, so that an undo removes them again once they are empty.
  std::vector<std::string> created;
  if (!CreateMissingFolders(ExtractFileDir(newPath), created, Journal())) {
    if (errno == ENAMETOOLONG) NotePlanStatus(TPlanStatus::TooLong);  // as a preview notes it
    RemoveCreatedFolders(created);
    throw ECreatingDirectoriesInRename("Could not create the specified directories.");
  }
  try {
    return Tth_RenamingBase::DoRename(oldPath, newPath);
  } catch (...) {
    RemoveCreatedFolders(created);
    throw;
  }
}

std::string Tth_Renaming_WithSystemCharsInFormula::TargetPath(const std::string& prefix,
                                                              std::string_view name) const {
  std::string path = prefix;
  bool first = true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view level = name.substr(start, end - start);
    if (!level.empty()) {
      if (!first) path += '/';
      path = Tth_RenamingBase::TargetPath(path, level);
      first = false;
    }
    start = end + 1;
  }
  return path;
}

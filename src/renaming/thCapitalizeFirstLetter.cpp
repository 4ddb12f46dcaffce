#include "renaming/thCapitalizeFirstLetter.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <climits>
#include <utility>
#include <vector>

#include "core/FileUtils.h"
#include "core/functions.h"

Tth_CapitalizeFirstLetter::Tth_CapitalizeFirstLetter(IOperationHost& host, TWindowHandle owner,
                                                     std::string Directory, bool SubDir,
                                                     bool Confirm, bool NoWarning,
                                                     bool RenameFolder)
    : Tth_RenamingBase(
          host, owner, std::move(Directory), SubDir, Confirm, NoWarning, false, false, RenameFolder,
          TSpecialCharReplacements{"_", "_", "_", "_", "_", "_", "_", "_", "_"}, "ISO-8859-1") {}

namespace {

// Appends the upper-case form of `c` for the default locale (ICU takes it from LANG/LC_*).
// A mapping to several characters (German sharp s, ligatures) gives way to the simple
// one-character mapping, so every character stays one character. `original` stands in
// when ICU cannot map it.
void AppendUpper(std::string& out, UChar32 c, std::string_view original) {
  UChar source[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, c);
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t upperLength = u_strToUpper(upper, 8, source, length, nullptr, &status);
  if (U_SUCCESS(status) && u_countChar32(upper, upperLength) != 1) {
    upperLength = 0;
    U16_APPEND_UNSAFE(upper, upperLength, u_toupper(c));
  }
  char utf8[32];
  int32_t utf8Length = 0;
  if (U_SUCCESS(status)) u_strToUTF8(utf8, sizeof utf8, &utf8Length, upper, upperLength, &status);
  if (U_FAILURE(status))
    out.append(original);
  else
    out.append(utf8, static_cast<std::size_t>(utf8Length));
}

bool IsLetter(UChar32 c) {
  return c >= 0 && u_isalpha(c);
}

// A combining accent (a decomposed name: "e" followed by U+0301) is part of the character
// before it, not a character that ends a word.
bool IsCombiningMark(UChar32 c) {
  return c >= 0 && (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

}  // namespace

std::string Tth_CapitalizeFirstLetter::CapitalizeWords(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string out;
  out.reserve(text.size());
  UChar32 previous = 0;
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    std::string_view original = text.substr(start, i - start);
    bool upper = start == 0 || (IsLetter(c) && !IsLetter(previous) && previous != '\'');
    if (upper && c >= 0)
      AppendUpper(out, c, original);
    else
      out.append(original);
    if (start == 0 || !IsCombiningMark(c)) previous = c;
  }
  return out;
}

void Tth_CapitalizeFirstLetter::Execute() {
  std::vector<std::string> files = ListRunFiles(Directory, SubDir, NoWarning);
  auto fileStep = [&](const std::string& path) {
    std::string name = ExtractFileName(path);
    std::string stem = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
    return ConfirmAndRename(path, TargetPath(ParentPrefix(path), CapitalizeWords(stem) + ".mp3"));
  };
  auto folderStep = [&](const std::string& path) {
    std::string folder = FolderOfFile(path);
    return RenameFolderTo(folder, CapitalizeWords(ExtractFileName(folder)));
  };
  RenameEach(files, kCatchBlank | kCatchRename, fileStep, folderStep);
}

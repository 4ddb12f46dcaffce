#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/RegExpr.h"
#include "writing/TagFields.h"
#include "writing/thWritingBase.h"

class TCodePage;

// Fills tag fields from the parts of each file name that the groups of a regular expression
// match. FieldMap[g - 1] is the field number of group g.
class Tth_TagFromFilename : public Tth_WritingBase {
 public:
  Tth_TagFromFilename(IOperationHost& host, TWindowHandle owner, std::string Directory, bool SubDir,
                      std::uint8_t TagVersionSet, bool Confirm, bool NoWarning,
                      std::string Expression, std::vector<int> FieldMap, bool ExcludeExtension,
                      bool UseFullPath, std::string codePage = "ISO-8859-1");

  void SetFieldMap(std::vector<int> map) { FieldMap = std::move(map); }
  bool IsFieldMapped(int field) const;
  // Sets the mapped fields of the loaded tags from the subject; a subject that does not
  // match leaves them as loaded. False when it does not match.
  bool ApplyFileName(std::string_view subject, TMPEGaudio& audio);

  // The text the expression runs on: the path or its name part, without the last four
  // characters when the extension is excluded.
  static std::string Subject(const std::string& path, bool useFullPath, bool excludeExtension);
  // Subject as text: a name that is not UTF-8 is read in the code page of the tags.
  static std::string SubjectText(const std::string& path, bool useFullPath, bool excludeExtension,
                                 const TCodePage& codePage);
  // The texts of the thirteen fields after the last successful match of `re`: groups mapped
  // to one field are joined in group order; field numbers outside 0 to 12 and groups beyond
  // the map are ignored.
  static std::array<std::string, kTagFieldCount> FieldTexts(const TRegExpr& re,
                                                            const std::vector<int>& map);

 protected:
  void Execute() override;

  std::string Expression;
  std::vector<int> FieldMap;
  TRegExpr RegExpr;
  bool ExcludeExtension;
  bool UseFullPath;
};

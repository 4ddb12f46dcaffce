#pragma once

#include <stdexcept>
#include <string>

// The silent-abort exception and the per-file failures derived from it. Their texts are
// never shown: workers show the translated per-file message instead.
class EAbort : public std::runtime_error {
 public:
  explicit EAbort(const std::string& what = "Operation aborted") : std::runtime_error(what) {}
};

#define RORIROZ_EXCEPTION(Name, Parent)                      \
  class Name : public Parent {                               \
   public:                                                   \
    explicit Name(const std::string& what) : Parent(what) {} \
  }

RORIROZ_EXCEPTION(EReadingFileError, EAbort);
RORIROZ_EXCEPTION(ETagNotFound, EAbort);
RORIROZ_EXCEPTION(ESomeBlankField, EAbort);
RORIROZ_EXCEPTION(EBadCountOfRows, EAbort);
RORIROZ_EXCEPTION(EWritingTagError, EAbort);
RORIROZ_EXCEPTION(EWritingTag1Error, EWritingTagError);
RORIROZ_EXCEPTION(EWritingTag2Error, EWritingTagError);
RORIROZ_EXCEPTION(ERenameError, EAbort);
RORIROZ_EXCEPTION(ERenameFolderError, ERenameError);
RORIROZ_EXCEPTION(ECreatingDirectoriesInRename, ERenameError);

#undef RORIROZ_EXCEPTION

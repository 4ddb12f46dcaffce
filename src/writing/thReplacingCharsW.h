#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "writing/TagFields.h"
#include "writing/thWritingBase.h"

// Character replacement (diacritics removal, one chosen pair) in the ticked tag fields.
class Tth_ReplacingCharsW : public Tth_WritingBase {
 public:
  Tth_ReplacingCharsW(IOperationHost& host, TWindowHandle owner, std::string Directory, bool SubDir,
                      std::uint8_t TagVersionSet, bool Confirm, bool NoWarning, TagFieldMask mask,
                      std::vector<std::string> pairs, std::string codePage = "ISO-8859-1");
  // One pair: `replaced` becomes `replacement`.
  Tth_ReplacingCharsW(IOperationHost& host, TWindowHandle owner, std::string Directory, bool SubDir,
                      std::uint8_t TagVersionSet, bool Confirm, bool NoWarning, TagFieldMask mask,
                      std::string replaced, std::string replacement,
                      std::string codePage = "ISO-8859-1");

  void SetReplacePairs(std::vector<std::string> pairs) { ReplacePairs = std::move(pairs); }
  std::string ReplaceChars(std::string_view text) const;

 protected:
  void Execute() override;
  void TransformID3v2Fields(TMPEGaudio& audio) const;
  void TransformID3v1Fields(TMPEGaudio& audio) const;

  std::vector<std::string> ReplacePairs;
  TagFieldMask FieldMask;
};

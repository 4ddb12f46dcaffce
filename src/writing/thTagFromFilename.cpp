#include "writing/thTagFromFilename.h"

#include <algorithm>

#include "app/clTrans.h"
#include "core/CodePage.h"
#include "core/FileUtils.h"
#include "tags/MPEGaudio.h"
#include "writing/TextBytes.h"

Tth_TagFromFilename::Tth_TagFromFilename(IOperationHost& host, TWindowHandle owner,
                                         std::string Directory, bool SubDir,
                                         std::uint8_t TagVersionSet, bool Confirm, bool NoWarning,
                                         std::string Expression, std::vector<int> FieldMap,
                                         bool ExcludeExtension, bool UseFullPath,
                                         std::string codePage)
    : Tth_WritingBase(host, owner, std::move(Directory), SubDir, TagVersionSet, Confirm, NoWarning,
                      std::move(codePage)),
      Expression(std::move(Expression)),
      ExcludeExtension(ExcludeExtension),
      UseFullPath(UseFullPath) {
  SetFieldMap(std::move(FieldMap));
  RegExpr.Compile(this->Expression);
}

bool Tth_TagFromFilename::IsFieldMapped(int field) const {
  return std::find(FieldMap.begin(), FieldMap.end(), field) != FieldMap.end();
}

std::string Tth_TagFromFilename::Subject(const std::string& path, bool useFullPath,
                                         bool excludeExtension) {
  std::string subject = useFullPath ? path : ExtractFileName(path);
  if (excludeExtension) subject.resize(subject.size() >= 4 ? subject.size() - 4 : 0);
  return subject;
}

std::string Tth_TagFromFilename::SubjectText(const std::string& path, bool useFullPath,
                                             bool excludeExtension, const TCodePage& codePage) {
  return BytesToUtf8(Subject(path, useFullPath, excludeExtension), codePage);
}

std::array<std::string, kTagFieldCount> Tth_TagFromFilename::FieldTexts(
    const TRegExpr& re, const std::vector<int>& map) {
  std::array<std::string, kTagFieldCount> texts;
  const int last = std::min(re.HighestGroup(), static_cast<int>(map.size()));
  for (int g = 1; g <= last; ++g) {
    const int f = map[g - 1];
    if (f >= 0 && f < kTagFieldCount) texts[f] += re.Match(g);
  }
  return texts;
}

bool Tth_TagFromFilename::ApplyFileName(std::string_view subject, TMPEGaudio& audio) {
  if (!RegExpr.Exec(subject) || RegExpr.HighestGroup() <= 0) return false;
  const auto texts = FieldTexts(RegExpr, FieldMap);
  for (int f = 0; f < kTagFieldCount; ++f) {
    if (!IsFieldMapped(f)) continue;
    if (WritesID3v2()) SetID3v2Field(audio.ID3v2(), f, texts[f]);
    if (WritesID3v1() && f < kID3v1FieldCount) SetID3v1Field(audio.ID3v1(), f, texts[f]);
  }
  return true;
}

void Tth_TagFromFilename::Execute() {
  // The dialog never starts an expression that does not compile; rewriting every file
  // unchanged for one would be pointless churn.
  if (!RegExpr.IsCompiled()) return;
  TMPEGaudio audio(CodePageName);
  const TCodePage names(CodePageName);
  ForEachWriterFile(CollectFiles(), [&](std::size_t, const std::string& path) {
    LoadWrittenTags(audio, path);
    if (!ApplyFileName(SubjectText(path, UseFullPath, ExcludeExtension, names), audio)) {
      NoteFileOutcome(TFileOutcome::Skipped,
                      Translator.Translate("NoMatch", "Preview", "no match of the expression"));
      return;
    }
    ConfirmAndSave(path, audio);
  });
}

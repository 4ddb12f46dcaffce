#include "renaming/thRenamingBasic.h"

#include <charconv>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/functions.h"
#include "tags/MPEGaudio.h"

Tth_RenamingBasic::Tth_RenamingBasic(
    IOperationHost& host, TWindowHandle owner, std::string RenamingFormula, std::string Directory,
    bool SubDir, std::uint8_t TagVersionSet, bool Confirm, bool NoWarning, bool ForceOverwrite,
    bool ForceOverwrite_OnlySameAudioLength, bool IgnoreBlankFields,
    bool TrimLeftPaddingZerosInTrack, std::uint16_t PaddingZerosCount4FixedLength,
    std::string FolderFormula, bool RenameFolder, TSpecialCharReplacements SpecialCharReplacements,
    std::string codePage)
    : Tth_RenamingBase(host, owner, std::move(Directory), SubDir, Confirm, NoWarning,
                       ForceOverwrite, ForceOverwrite_OnlySameAudioLength, RenameFolder,
                       std::move(SpecialCharReplacements), std::move(codePage)),
      TagVersionSet(TagVersionSet),
      RenamingFormula(std::move(RenamingFormula)),
      FolderFormula(std::move(FolderFormula)),
      IgnoreBlankFields(IgnoreBlankFields),
      TrimLeftPaddingZerosInTrack(TrimLeftPaddingZerosInTrack),
      PaddingZerosCount4FixedLength(PaddingZerosCount4FixedLength) {}

void Tth_RenamingBasic::Execute() {
  std::vector<std::string> files = ListRunFiles(Directory, SubDir, NoWarning);
  TMPEGaudio audio(CodePageName);
  auto fileStep = [&](const std::string& path) {
    if (!audio.LoadFile(path)) throw EReadingFileError("Could not read the file.");
    std::string name = RenamingFormula;
    ExpandFormula(name, path, audio, false);
    name = ReplaceSpecialChars(name, SpecialCharReplacements) + ".mp3";
    return ConfirmAndRename(path, TargetPath(ParentPrefix(path), name));
  };
  auto folderStep = [&](const std::string& path) {
    std::string name = FolderFormula;
    ExpandFormula(name, path, audio, true);
    name = ReplaceSpecialChars(name, SpecialCharReplacements);
    return RenameFolderTo(FolderOfFile(path), name);
  };
  RenameEach(files, kCatchBlank | kCatchTagNotFound | kCatchRename | kCatchReading, fileStep,
             folderStep);
}

namespace {

// The name without its last extension ("a.b.mp3" -> "a.b").
std::string WithoutExtension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// At most `count` UTF-8 characters from the start of `text`.
std::string FirstCharacters(const std::string& text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

}  // namespace

void Tth_RenamingBasic::ExpandFormula(std::string& text, const std::string& path,
                                      const TMPEGaudio& audio, bool forFolder) const {
  if (text.find("%OriginalName") != std::string::npos) {
    std::string original =
        forFolder ? ExtractFileName(FolderOfFile(path)) : WithoutExtension(ExtractFileName(path));
    ReplaceAllText(text, "%OriginalName", original);
  }
  ExpandAudio(text, audio);
  // Values come from one tag only, ID3v2 first; they are never mixed.
  if ((TagVersionSet & 2) && audio.ID3v2().Exists())
    ExpandID3v2(text, audio);
  else if ((TagVersionSet & 1) && audio.ID3v1().Exists())
    ExpandID3v1(text, audio);
  else
    throw ETagNotFound("No tag found in the file.");
}

namespace {

using TValue = std::function<std::string()>;
struct TPlaceholder {
  std::string_view name;
  TValue value;
};

// Each placeholder in turn, on the text the earlier ones left: a value may bring in a later
// placeholder, which is then replaced too. A value is computed only when needed. Control
// characters of a value never reach the name (the typed formula and the old name are the
// user's own and stay as they are).
void FillAll(std::string& text, std::span<const TPlaceholder> list,
             const Tth_RenamingBasic& formula) {
  for (const TPlaceholder& p : list) {
    if (text.find(p.name) == std::string::npos) continue;
    ReplaceAllText(text, p.name,
                   Tth_RenamingBase::ReplaceControlChars(formula.CheckBlank(p.value())));
  }
}

}  // namespace

void Tth_RenamingBasic::ExpandAudio(std::string& text, const TMPEGaudio& a) const {
  const TPlaceholder list[] = {
      {"%BitRate", [&] { return std::to_string(a.BitRate()); }},
      {"%Length", [&] { return FormatLength(a.Duration()); }},
      {"%SampleRate", [&] { return std::to_string(a.SampleRate()); }},
      {"%ChannelMode", [&] { return std::string(a.ChannelModeName()); }},
      {"%Layer", [&] { return std::string(a.LayerName()); }},
  };
  FillAll(text, list, *this);
}

void Tth_RenamingBasic::ExpandID3v2(std::string& text, const TMPEGaudio& a) const {
  const TID3v2& t = a.ID3v2();
  const TPlaceholder list[] = {
      {"%Artist", [&] { return t.Artist(); }},
      {"%Album", [&] { return t.Album(); }},
      {"%Title", [&] { return t.Title(); }},
      {"%Track",
       [&] {
         return FormatTrack(t.TrackText(), TrimLeftPaddingZerosInTrack,
                            PaddingZerosCount4FixedLength);
       }},
      {"%Year", [&] { return t.Year(); }},
      {"%Genre", [&] { return t.Genre(); }},
      {"%Comment", [&] { return t.Comment(); }},
      {"%Composer", [&] { return t.Composer(); }},
      {"%Copyright", [&] { return t.Copyright(); }},
      {"%Link", [&] { return t.Link(); }},
      {"%Language", [&] { return t.Language(); }},
      {"%Encoder", [&] { return t.Encoder(); }},
      {"%DiscNumber", [&] { return t.DiscNumber(); }},
  };
  FillAll(text, list, *this);
}

void Tth_RenamingBasic::ExpandID3v1(std::string& text, const TMPEGaudio& a) const {
  const TID3v1& t = a.ID3v1();
  const TPlaceholder list[] = {
      {"%Artist", [&] { return t.Artist(); }},
      {"%Album", [&] { return t.Album(); }},
      {"%Title", [&] { return t.Title(); }},
      {"%Track",
       [&] {
         std::string track = t.Track() == 0 ? std::string() : std::to_string(t.Track());
         return FormatTrack(track, TrimLeftPaddingZerosInTrack, PaddingZerosCount4FixedLength);
       }},
      {"%Year", [&] { return FirstCharacters(t.Year(), 4); }},
      {"%Genre",
       [&] {
         return t.GenreIndex() < GenreNames.size() ? std::string(GenreNames[t.GenreIndex()])
                                                   : std::string();
       }},
      {"%Comment", [&] { return t.Comment(); }},
  };
  FillAll(text, list, *this);
}

std::string Tth_RenamingBasic::CheckBlank(std::string value) const {
  if (IgnoreBlankFields && Trim(value).empty())
    throw ESomeBlankField("File tag contains a blank field.");
  return value;
}

namespace {

// Leading blanks, an optional sign, decimal digits, nothing after them; 32-bit range.
std::optional<std::int32_t> WholeNumber(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  if (*first == '+') {
    ++first;
    if (first == last || *first < '0' || *first > '9') return std::nullopt;
  }
  std::int32_t number = 0;
  auto [end, ec] = std::from_chars(first, last, number);
  if (ec != std::errc() || end != last) return std::nullopt;
  return number;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string Tth_RenamingBasic::FormatTrack(const std::string& track, bool trim,
                                           std::uint16_t width) {
  if (!trim) return track;
  // "n/m" (track n of m), as most taggers store it, is numbered by n.
  std::string_view number = track;
  if (std::size_t slash = track.find('/');
      slash != std::string::npos && AllDigits(number.substr(slash + 1)))
    number = number.substr(0, slash);
  std::optional<std::int32_t> n = WholeNumber(number);
  if (!n) return track;
  std::string digits = std::to_string(*n);
  if (width > digits.size()) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// `roriroz-cli unfilled DIR`: the files whose tags lack chosen fields, as the unfilled-files
// window lists them.
#include <array>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/CliCommand.h"
#include "core/JsonWriter.h"
#include "core/functions.h"
#include "tools/thUnfilledFiles_Loading.h"

namespace {

// The field names of --missing and of the JSON lines, in field-number order.
constexpr std::array<std::string_view, kTagFieldCount> kFieldNames = {
    "artist",   "album",     "title", "track",    "year",    "genre", "comment",
    "composer", "copyright", "link",  "language", "encoder", "disc"};

int FieldByName(std::string_view name) {
  for (int f = 0; f < kTagFieldCount; ++f)
    if (EqualNoCase(kFieldNames[f], name)) return f;
  return -1;
}

// One item of the list: "v1", "v2", "v1:FIELD" or "v2:FIELD".
void AddCriterion(TUnfilledCriteria& c, std::string_view item) {
  const bool v1 = EqualNoCase(item.substr(0, 2), "v1");
  if (!v1 && !EqualNoCase(item.substr(0, 2), "v2"))
    throw TUsageError{"--missing takes v1, v2, v1:FIELD or v2:FIELD, not '" + std::string(item) +
                      "'"};
  if (item.size() == 2) {
    (v1 ? c.Tag1 : c.Tag2) = true;
    return;
  }
  const int field = item[2] == ':' ? FieldByName(item.substr(3)) : -1;
  if (field < 0 || (v1 && field >= kID3v1FieldCount))
    throw TUsageError{"unknown field in '" + std::string(item) +
                      "' (ID3v1: artist, album, title, " +
                      "track, year, genre, comment; ID3v2 also composer, copyright, link, " +
                      "language, encoder, disc)"};
  (v1 ? c.Fields1 : c.Fields2) |= TagFieldBit(field);
}

TUnfilledCriteria CriteriaOption(const TCliInvocation& inv) {
  TUnfilledCriteria c;
  c.JoinAnd = !inv.Has("or");
  if (!inv.Has("missing")) return c;  // the window's defaults: both tag boxes, AND
  c.Tag1 = c.Tag2 = false;
  const std::string list = inv.Value("missing");
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = std::min(list.find(',', start), list.size());
    AddCriterion(c, std::string_view(list).substr(start, end - start));
    start = end + 1;
  }
  // The window disables a version's field boxes while its tag box is checked.
  if ((c.Tag1 && c.Fields1 != 0) || (c.Tag2 && c.Fields2 != 0))
    throw TUsageError{"--missing: v1 (v2) and a v1:FIELD (v2:FIELD) exclude each other"};
  return c;
}

void FieldList(TJsonWriter& w, TagFieldMask filled, int count) {
  w.BeginArray();
  for (int f = 0; f < count; ++f)
    if ((filled & TagFieldBit(f)) != 0) w.String(kFieldNames[f]);
  w.EndArray();
}

// A name that is not valid UTF-8 keeps its bytes, as the plan rows write them.
void PrintJson(std::ostream& out, const TUnfilledFiles_FileInfo& r) {
  std::string line;
  TJsonWriter w(line);
  w.BeginObject();
  w.Key("path").ByteString(r.FileName);
  w.Key("hasV1").Bool(r.HasV1);
  w.Key("hasV2").Bool(r.HasV2);
  w.Key("filledV1");
  FieldList(w, r.FilledV1, kID3v1FieldCount);
  w.Key("filledV2");
  FieldList(w, r.FilledV2, kTagFieldCount);
  w.EndObject();
  out << line << "\n";
}

std::string AbsoluteFolder(const std::string& path) {
  std::error_code ec;
  std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
  if (ec) return path;
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  return full;
}

int RunUnfilled(TCliInvocation& inv) {
  if (inv.positional.size() != 1) throw TUsageError{"give one folder DIR"};
  const TUnfilledCriteria criteria = CriteriaOption(inv);
  const std::vector<std::string> folders = BatchFolders(inv);
  if (folders.empty()) return kExitFailed;
  const std::string folder = AbsoluteFolder(folders.front());
  const auto& p = inv.preferences;
  auto records = std::make_shared<TUnfilledFilesList>();
  StartWorker<Tth_UnfilledFiles_Loading>(*inv.host, inv.owner, folder, p.SubDir, p.NoWarning,
                                         records, inv.deployment.TagCodePage);
  const bool json = inv.Has("json");
  for (const TUnfilledFiles_FileInfo& r : records->Shown(criteria)) {
    if (json)
      PrintJson(*inv.out, r);
    else
      *inv.out << VisibleControls(UnfilledDisplayPath(r.FileName, folder)) << "\n";
  }
  inv.out->flush();
  return kExitOk;  // a file that could not be read makes it 1
}

const bool registered = RegisterCliCommand({
    "unfilled",
    "list the files whose tags lack chosen fields",
    "Lists the .mp3 files of DIR, as ./path below DIR, that meet the criteria of --missing:\n"
    "v1 or v2 (the file has no such tag), v1:FIELD or v2:FIELD (the field is empty). FIELD:\n"
    "artist, album, title, track, year, genre, comment, and for v2 also composer, copyright,\n"
    "link, language, encoder, disc. A version's tag and its fields exclude each other.\n"
    "By default --missing v1,v2: files with neither tag. Exit status 1 when a file could not\n"
    "be read.",
    {{"missing", true, "comma list of criteria (default v1,v2)", "LIST"},
     {"or", false, "list files meeting any criterion (default: all of them)"},
     {"json", false, "one JSON object per line: path, hasV1, hasV2, filledV1, filledV2"}},
    true,
    RunUnfilled,
    "DIR",
    std::nullopt,
    false,  // it only reads: no --confirm, --yes or --dry-run
});

}  // namespace

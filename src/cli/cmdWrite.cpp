// The tag-writing commands: write, title-from-file, track-order, remove-tags, sync,
// tag-chars and tag-from-filename.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "app/clTrans.h"
#include "cli/CliCommand.h"
#include "core/CodePage.h"
#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "core/RegExpr.h"
#include "core/functions.h"
#include "renaming/thReplacingCharsR.h"
#include "writing/TagFields.h"
#include "writing/TextBytes.h"
#include "writing/thReplacingCharsW.h"
#include "writing/thTagFromFilename.h"
#include "writing/thTagRemoval.h"
#include "writing/thTagSynchonizing.h"
#include "writing/thWritingBasic.h"

namespace {

// A command-line mistake found by a command: printed like the dispatcher's, exit code 2.
struct TCommandUsage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Forwards everything to the terminal host and prints, before each write question, what
// the write would change. The host's own boxes and counts stay as they are.
class TChangePrintingHost : public IOperationHost, public ITagChangeObserver {
 public:
  TChangePrintingHost(IOperationHost& inner, std::ostream& out) : inner_(inner), out_(out) {}

  TWindowHandle ShowProgressWindow(TWindowHandle owner) override {
    return inner_.ShowProgressWindow(owner);
  }
  void PostMessage(TWindowHandle w, unsigned m, std::intptr_t wp, std::intptr_t lp) override {
    inner_.PostMessage(w, m, wp, lp);
  }
  void SendMessage(TWindowHandle w, unsigned m, std::intptr_t wp, std::intptr_t lp) override {
    inner_.SendMessage(w, m, wp, lp);
  }
  void Synchronize(const std::function<void()>& step) override { inner_.Synchronize(step); }
  void StartThread(std::function<void()> body) override { inner_.StartThread(std::move(body)); }
  bool AskQuestion(const std::string& text) override { return inner_.AskQuestion(text); }
  void ShowError(const std::string& text) override { inner_.ShowError(text); }
  void ShowInfo(const std::string& text) override { inner_.ShowInfo(text); }
  bool ShowWarning(const std::string& text) override { return inner_.ShowWarning(text); }
  void NotePerFileFailure(const std::string& path) override { inner_.NotePerFileFailure(path); }
  void NoteRunEndedEarly(const std::string& reason) override { inner_.NoteRunEndedEarly(reason); }
  void NoteRunSummary(const TRunSummary& summary) override { inner_.NoteRunSummary(summary); }
  bool StopRequested() override { return inner_.StopRequested(); }
  bool Previewing() override { return inner_.Previewing(); }
  void NotePlanRow(const TPlanRow& row) override { inner_.NotePlanRow(row); }
  std::shared_ptr<IRunJournal> Journal() override { return inner_.Journal(); }
  TReachedFiles* ReachedFiles() override { return inner_.ReachedFiles(); }
  TReachedNames* ReachedNames() override { return inner_.ReachedNames(); }
  void OnStop(TWindowHandle window, std::function<void()> action) override {
    inner_.OnStop(window, std::move(action));
  }

  void TagChanges(const std::string& path, const std::vector<TTagChange>& changes) override {
    out_ << VisibleControls(path) << ":\n";
    if (changes.empty()) out_ << "  (no changes)\n";
    for (const TTagChange& c : changes)
      out_ << "  " << c.field << ": \"" << VisibleControls(c.oldValue) << "\" -> \""
           << VisibleControls(c.newValue) << "\"\n";
    out_ << std::flush;
  }

 private:
  IOperationHost& inner_;
  std::ostream& out_;
};

// What every writing command hands to its worker, taken from the common options.
struct TWriteRun {
  TCliInvocation& inv;
  std::optional<TChangePrintingHost> printer;

  explicit TWriteRun(TCliInvocation& i) : inv(i) {
    // The changes are shown next to the question: on standard output in a dry run, beside
    // the terminal question otherwise.
    // A plan asks nothing: its rows show the changes.
    if (inv.common.confirm && !inv.common.plan)
      printer.emplace(*inv.host, inv.common.dryRun ? *inv.out : *inv.err);
  }
  IOperationHost& Host() { return printer ? static_cast<IOperationHost&>(*printer) : *inv.host; }
  bool SubDir() const { return inv.common.subdirs; }
  std::uint8_t Versions() const { return inv.common.tagVersions; }
  bool Confirm() const { return inv.common.confirm; }
  bool NoWarning() const { return inv.common.noWarnings; }
  const std::string& CodePage() const { return inv.deployment.TagCodePage; }
};

// Field names on the command line: the field's name in lower case, "disc" for DiscNumber.
std::string FieldOptionName(int field) {
  if (field == tfDiscNumber) return "disc";
  std::string name(TagFieldName(field));
  for (char& c : name) c = AsciiLower(c);
  return name;
}

int ParseFieldName(const std::string& name) {
  for (int f = 0; f < kTagFieldCount; ++f)
    if (FieldOptionName(f) == name) return f;
  throw TCommandUsage("unknown field '" + name +
                      "' (artist album title track year genre comment composer copyright link "
                      "language encoder disc)");
}

std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(Trim(part));
  return parts;
}

std::vector<std::string> Folders(TCliInvocation& inv) {
  if (inv.positional.empty()) throw TCommandUsage("a folder is needed");
  return BatchFolders(inv);
}

bool IsDigits(const std::string& s) {
  return s.find_first_not_of("0123456789") == std::string::npos;
}

// A number the tags written cannot hold would be stored as no track: the track cleared.
void CheckTrack(const std::string& track, std::uint8_t tagVersions) {
  if (!IsDigits(track)) throw TCommandUsage("--track takes the digits 0 to 9 only");
  const bool v1Only = (tagVersions & 2) == 0 && (tagVersions & 1) != 0;
  const long long largest = v1Only ? 255 : 65535;
  const std::size_t digits = track.find_first_not_of('0');
  if (digits != std::string::npos &&
      (track.size() - digits > 5 || std::stoll(track.substr(digits)) > largest))
    throw TCommandUsage("--track takes a number from 0 to " + std::to_string(largest) +
                        (v1Only ? " when only ID3v1 is written" : ""));
}

std::vector<TCliOptionSpec> FieldOptions() {
  std::vector<TCliOptionSpec> specs;
  for (int f = 0; f < kTagFieldCount; ++f)
    specs.push_back(
        {FieldOptionName(f), true, "write this value into the field", f == tfTrack ? "N" : "TEXT"});
  specs.push_back({"clear", true, "clear the field FIELD (may be repeated)", "FIELD"});
  return specs;
}

// --FIELD VALUE and --clear FIELD as the Writing tab's ticked fields.
void ReadTypedFields(const TCliInvocation& inv, TagFieldValues& values, TagFieldMask& mask) {
  mask = 0;
  for (int f = 0; f < kTagFieldCount; ++f) {
    const std::string name = FieldOptionName(f);
    if (!inv.Has(name)) continue;
    values[f] = inv.Value(name);
    mask |= TagFieldBit(f);
  }
  for (const std::string& name : inv.Values("clear")) {
    const int f = ParseFieldName(name);
    if (inv.Has(FieldOptionName(f)))
      throw TCommandUsage("field '" + name + "' is both set and cleared");
    values[f].clear();
    mask |= TagFieldBit(f);
  }
  if (IsFieldInMask(mask, tfTrack)) CheckTrack(values[tfTrack], inv.common.tagVersions);
}

int RunWrite(TCliInvocation& inv) {
  TagFieldValues values;
  TagFieldMask mask = 0;
  ReadTypedFields(inv, values, mask);
  TWriteRun run(inv);
  for (const std::string& folder : Folders(inv))
    StartWorker<Tth_WritingBasic>(run.Host(), inv.owner, folder, run.SubDir(), run.Versions(),
                                  run.Confirm(), run.NoWarning(), values, mask, run.CodePage());
  return kExitOk;
}

int RunTitleFromFile(TCliInvocation& inv) {
  if (inv.positional.size() != 2) throw TCommandUsage("DIR and TEXTFILE are needed");
  const std::string textFile = inv.positional[1];
  inv.positional.pop_back();
  TagFieldValues values;
  TagFieldMask mask = 0;
  ReadTypedFields(inv, values, mask);
  const std::vector<std::string> folders = Folders(inv);
  // A byte-order mark is no part of the first title, and a file saved in the code page of
  // old collections keeps its letters.
  std::string titles;
  if (!ReadTitlesFile(textFile, TCodePage(inv.deployment.TagCodePage), titles)) {
    const std::string cause = TakeFailureCause();
    // As the window does: the reading message with the full path, and nothing starts.
    if (!inv.common.noWarnings)
      inv.host->ShowError(FormatText(Translator.Translate("FileReadingError", "General",
                                                          "Could not read the file %s ."),
                                     {textFile}) +
                          (cause.empty() ? "" : " (" + cause + ")"));
    inv.host->NotePerFileFailure(textFile);
    return kExitFailed;
  }
  TWriteRun run(inv);
  for (const std::string& folder : folders)
    StartWorker<Tth_Writing_TitleFromFile>(run.Host(), inv.owner, folder, run.SubDir(),
                                           run.Versions(), run.Confirm(), run.NoWarning(), values,
                                           mask, titles, run.CodePage());
  return kExitOk;
}

int RunTrackOrder(TCliInvocation& inv) {
  TagFieldValues values;
  TagFieldMask mask = 0;
  ReadTypedFields(inv, values, mask);
  TWriteRun run(inv);
  for (const std::string& folder : Folders(inv))
    StartWorker<Tth_Writing_TrackFromFileOrder>(run.Host(), inv.owner, folder, run.SubDir(),
                                                run.Versions(), run.Confirm(), run.NoWarning(),
                                                values, mask, run.CodePage());
  return kExitOk;
}

int RunRemoveTags(TCliInvocation& inv) {
  const std::vector<std::string> folders = Folders(inv);
  // A dry run changes nothing, so it goes straight to the per-file questions it prints.
  if (!inv.common.yes && !inv.common.dryRun && !inv.common.plan &&
      !inv.host->AskQuestion(Translator.Translate("GeneralQuestion", "General", "Are you sure?")))
    return kExitOk;
  TWriteRun run(inv);
  for (const std::string& folder : folders)
    StartWorker<Tth_TagRemoval>(run.Host(), inv.owner, folder, run.SubDir(), run.Versions(),
                                run.Confirm(), run.NoWarning(), run.CodePage());
  return kExitOk;
}

int RunSync(TCliInvocation& inv) {
  const std::string from = inv.Value("from");
  if (from != "v1" && from != "v2") throw TCommandUsage("--from v1 or --from v2 is needed");
  const std::uint8_t direction =
      from == "v1" ? Tth_TagSynchonizing::kV1ToV2 : Tth_TagSynchonizing::kV2ToV1;
  TWriteRun run(inv);
  for (const std::string& folder : Folders(inv))
    StartWorker<Tth_TagSynchonizing>(run.Host(), inv.owner, folder, run.SubDir(), run.Versions(),
                                     run.Confirm(), run.NoWarning(), direction, run.CodePage());
  return kExitOk;
}

// "C=R": one character each; either may itself be "=".
std::vector<std::string> ParseReplacePair(const std::string& text) {
  std::size_t pos = 0;
  NextUtf8(text, pos);
  const std::string replaced = text.substr(0, pos);
  if (pos >= text.size() || text[pos] != '=')
    throw TCommandUsage("--replace takes C=R, one character each");
  const std::string replacement = text.substr(pos + 1);
  std::size_t end = 0;
  if (replacement.empty() || (NextUtf8(replacement, end), end != replacement.size()))
    throw TCommandUsage("--replace takes C=R, one character each");
  return {replaced, replacement};
}

int RunTagChars(TCliInvocation& inv) {
  const bool diacritics = inv.Has("diacritics");
  if (diacritics == inv.Has("replace"))
    throw TCommandUsage("give either --diacritics or --replace C=R");
  if (!inv.Has("fields")) throw TCommandUsage("--fields F,F,... is needed");
  TagFieldMask mask = 0;
  for (const std::string& name : SplitList(inv.Value("fields"), ','))
    mask |= TagFieldBit(ParseFieldName(name));
  const std::vector<std::string> pairs =
      diacritics ? DiacriticsPairs() : ParseReplacePair(inv.Value("replace"));
  TWriteRun run(inv);
  for (const std::string& folder : Folders(inv))
    StartWorker<Tth_ReplacingCharsW>(run.Host(), inv.owner, folder, run.SubDir(), run.Versions(),
                                     run.Confirm(), run.NoWarning(), mask, pairs, run.CodePage());
  return kExitOk;
}

// "1=track,2=title": the field of each group; groups left out are not written.
std::vector<int> ParseFieldMap(const std::string& text, int groupCount) {
  std::vector<int> map;
  for (const std::string& entry : SplitList(text, ',')) {
    const std::size_t eq = entry.find('=');
    const std::string group = eq == std::string::npos ? "" : Trim(entry.substr(0, eq));
    if (group.empty() || !IsDigits(group) || group.size() > 2)
      throw TCommandUsage("--map takes G=FIELD,... with group numbers 1 to 14");
    const int g = std::stoi(group);
    if (g < 1 || g > groupCount)
      throw TCommandUsage("group " + group + " is not a group of the expression (it has " +
                          std::to_string(groupCount) + ")");
    if (static_cast<int>(map.size()) < g) map.resize(static_cast<std::size_t>(g), -1);
    map[static_cast<std::size_t>(g - 1)] = ParseFieldName(Trim(entry.substr(eq + 1)));
  }
  if (map.empty()) throw TCommandUsage("--map G=FIELD,... is needed");
  return map;
}

// Every file with the text each group matched and the field it goes to; changes nothing.
void PrintPreview(TCliInvocation& inv, const std::string& folder, TRegExpr& re,
                  const std::vector<int>& map, bool fullPath, bool excludeExtension) {
  std::vector<std::string> files;
  ListFilesWithExtension(folder, inv.common.subdirs, files, ".mp3");
  std::ostream& out = *inv.out;
  const TCodePage names(inv.deployment.TagCodePage);
  for (const std::string& path : files) {
    const std::string subject =
        Tth_TagFromFilename::SubjectText(path, fullPath, excludeExtension, names);
    if (!re.Exec(subject) || re.HighestGroup() <= 0) {
      out << VisibleControls(path) << ": no match\n";
      continue;
    }
    out << VisibleControls(path) << ":\n";
    for (int g = 1; g <= re.HighestGroup(); ++g) {
      const int f = g <= static_cast<int>(map.size()) ? map[static_cast<std::size_t>(g - 1)] : -1;
      out << "  " << g << " \"" << VisibleControls(re.Match(g)) << "\" -> "
          << (f >= 0 && f < kTagFieldCount ? std::string(TagFieldName(f)) : "(not used)") << "\n";
    }
  }
  out << std::flush;
}

// "Use full path" means the whole path, as the folder tree gives it, also for a folder
// named relative to the current one.
std::string AbsoluteFolder(const std::string& folder) {
  if (Trim(folder).empty()) return folder;
  std::error_code ec;
  std::string path = std::filesystem::absolute(folder, ec).lexically_normal().string();
  if (ec) return folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

int RunTagFromFilename(TCliInvocation& inv) {
  if (!inv.Has("regex")) throw TCommandUsage("--regex REGEX is needed");
  TRegExpr re;
  if (!re.Compile(inv.Value("regex")))
    throw TCommandUsage("the expression does not compile: " + re.CompileFailure());
  const std::vector<int> map = ParseFieldMap(inv.Value("map"), re.GroupCount());
  const bool excludeExtension = !inv.Has("keep-extension");
  const bool fullPath = inv.Has("full-path");
  std::vector<std::string> folders = Folders(inv);
  if (fullPath)
    for (std::string& folder : folders) folder = AbsoluteFolder(folder);
  if (inv.Has("preview")) {
    // The group listing is text of its own: a plan's rows (or a JSON stream) cannot hold it.
    if (inv.common.plan || inv.common.dryRun)
      throw TCommandUsage(std::string("--preview and --") + (inv.common.plan ? "plan" : "dry-run") +
                          " are two previews; choose one");
    for (const std::string& folder : folders)
      PrintPreview(inv, folder, re, map, fullPath, excludeExtension);
    return kExitOk;
  }
  TWriteRun run(inv);
  for (const std::string& folder : folders)
    StartWorker<Tth_TagFromFilename>(run.Host(), inv.owner, folder, run.SubDir(), run.Versions(),
                                     run.Confirm(), run.NoWarning(), inv.Value("regex"), map,
                                     excludeExtension, fullPath, run.CodePage());
  return kExitOk;
}

// Turns a command's usage mistake into the dispatcher's form of one.
std::function<int(TCliInvocation&)> Guarded(const std::string& name, int (*run)(TCliInvocation&)) {
  return [name, run](TCliInvocation& inv) {
    try {
      return run(inv);
    } catch (const TCommandUsage& e) {
      *inv.err << "roriroz-cli " << name << ": " << e.what() << " (see roriroz-cli " << name
               << " --help)\n";
      return kExitUsage;
    }
  };
}

const char* const kDryRunHelp =
    "With --confirm every file is asked about first, after the list of the fields that would\n"
    "change (field: \"old\" -> \"new\"); --dry-run prints the same and changes nothing.\n";

std::vector<TCliOptionSpec> TagFromFilenameOptions() {
  return {{"regex", true, "the regular expression run on every file name", "REGEX"},
          {"map", true, "the field each capturing group G fills", "G=FIELD,..."},
          {"keep-extension", false, "match the name with its extension"},
          {"full-path", false, "match the whole path instead of the file name"},
          {"preview", false, "print what each group matches in every file; change nothing"}};
}

// Registers one writing command; every one takes the common options and explains the dry run.
void Register(const std::string& name, const std::string& synopsis, const std::string& usage,
              std::vector<TCliOptionSpec> options, int (*run)(TCliInvocation&),
              std::string operands = "DIR...", TRunKind kind = TRunKind::Written) {
  RegisterCliCommand({name, synopsis, usage + kDryRunHelp, std::move(options), true,
                      Guarded(name, run), std::move(operands), kind});
}

const bool registered = [] {
  Register("write", "write typed values into chosen tag fields",
           "roriroz-cli write DIR... [--FIELD TEXT]... [--clear FIELD]...\n"
           "Fields not named keep their values.\n",
           FieldOptions(), RunWrite);
  Register("title-from-file", "titles from a text file, one line per file",
           "roriroz-cli title-from-file DIR TEXTFILE [--FIELD TEXT]... [--clear FIELD]...\n"
           "Line n goes to file n in the order of the folder walk; the fields named are\n"
           "written as by write, the title of the line on top. TEXTFILE may be a pipe:\n"
           "/dev/stdin or <(command).\n",
           FieldOptions(), RunTitleFromFile, "DIR TEXTFILE");
  Register("track-order", "number the tracks by the order of the files",
           "roriroz-cli track-order DIR... [--FIELD TEXT]... [--clear FIELD]...\n"
           "The fields named are written as by write, the track number on top.\n",
           FieldOptions(), RunTrackOrder);
  Register("remove-tags", "remove the ID3v2 and/or ID3v1 tags",
           "roriroz-cli remove-tags DIR...\nAsks \"Are you sure?\" first unless --yes is given.\n",
           {}, RunRemoveTags, "DIR...", TRunKind::Removed);
  Register(
      "sync", "copy the common fields from one tag version to the other",
      "roriroz-cli sync DIR... --from v1|v2\nFiles without the source tag are left as they are.\n",
      {{"from", true, "v1 (ID3v1 into ID3v2) or v2 (ID3v2 into ID3v1)", "VERSION"}}, RunSync);
  Register("tag-chars", "remove diacritics from or substitute a character in tag fields",
           "roriroz-cli tag-chars DIR... (--diacritics | --replace C=R) --fields F,F,...\n",
           {{"diacritics", false, "remove Czech diacritics"},
            {"replace", true, "replace the character C by R", "C=R"},
            {"fields", true, "the fields to change, separated by commas", "FIELD,..."}},
           RunTagChars);
  Register("tag-from-filename", "fill tag fields from parts of the file names",
           "roriroz-cli tag-from-filename DIR... --regex REGEX --map G=FIELD,... "
           "[--keep-extension] [--full-path] [--preview]\n"
           "Example: --regex '(..) - (.*)' --map 1=track,2=title\n",
           TagFromFilenameOptions(), RunTagFromFilename);
  return true;
}();

}  // namespace

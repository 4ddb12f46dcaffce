// `roriroz-cli freedb DIR`: the folder looked up as a CD in the CD database, and one album
// (a match of the lookup, an entry named by disc ID and category, or a local entry file)
// written into the files, file n getting track n.

#include <optional>
#include <ostream>
#include <stdexcept>

#include "app/clTrans.h"
#include "cli/CliCommand.h"
#include "cli/TerminalHost.h"
#include "core/FileUtils.h"
#include "core/functions.h"
#include "freedb/clFreeDBBase.h"
#include "freedb/thFreeDB.h"

namespace {

// Outside text (a server's, an entry file's) as printed: made UTF-8 first, so that no byte
// of it passes as a control character, then with its controls escaped.
std::string Shown(const std::string& text) {
  return VisibleControls(EntryFileText(text, "ISO-8859-1"));
}

struct TCommandUsage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The album to write, once the command line has said where it comes from.
struct TAlbumSource {
  std::optional<std::size_t> pick;  // match n of the lookup, from 1
  std::string disc, category;       // --disc and --category
  std::string local;                // --local FILE
};

std::vector<std::string> SplitText(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

TagFieldMask ParseFields(const TCliInvocation& inv) {
  if (!inv.Has("fields")) return kFreeDBDefaultMask;
  TagFieldMask mask = 0;
  for (const std::string& name : SplitText(inv.Value("fields"), ',')) {
    const std::optional<int> field = TagFieldByName(Trim(name));
    if (!field || !IsFieldInMask(kFreeDBFieldsMask, *field))
      throw TCommandUsage("unknown field '" + Trim(name) +
                          "' (artist album title year track genre comment)");
    mask |= TagFieldBit(*field);
  }
  return mask;
}

TAlbumSource ParseSource(const TCliInvocation& inv) {
  TAlbumSource s;
  const int given = (inv.Has("pick") ? 1 : 0) + (inv.Has("disc") || inv.Has("category") ? 1 : 0) +
                    (inv.Has("local") ? 1 : 0);
  if (given > 1) throw TCommandUsage("give only one of --pick, --disc/--category and --local");
  if (inv.Has("pick")) {
    const std::string n = Trim(inv.Value("pick"));
    if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(n) == 0)
      throw TCommandUsage("--pick takes the number of a match, from 1");
    s.pick = std::stoul(n);
  }
  if (inv.Has("disc") != inv.Has("category"))
    throw TCommandUsage("--disc and --category go together");
  s.disc = Trim(inv.Value("disc"));
  s.category = Trim(inv.Value("category"));
  s.local = inv.Value("local");
  if (inv.Has("show") && given == 0)
    throw TCommandUsage("--show needs --pick, --disc with --category, or --local");
  return s;
}

std::string Folder(TCliInvocation& inv) {
  if (inv.positional.size() != 1) throw TCommandUsage("one folder is needed");
  const std::vector<std::string> folders = BatchFolders(inv);
  if (folders.empty()) throw std::runtime_error("");  // reported by BatchFolders
  return folders.front();
}

// The settings of one run, from the command line over the preferences.
struct TFreeDBRun {
  TCliInvocation& inv;
  std::string folder, server;
  TFreeDBBase client;
  TagFieldMask mask;

  TFreeDBRun(TCliInvocation& i, std::string f)
      : inv(i),
        folder(std::move(f)),
        server(Server(i)),
        client(i.Has("email") ? i.Value("email") : i.preferences.FreeDBEmail),
        mask(ParseFields(i)) {}

  static std::string Server(const TCliInvocation& i) {
    if (i.Has("server")) return Trim(i.Value("server"));
    return i.deployment.FreeDBServerHost.empty() ? std::string(kDefaultFreeDBServer)
                                                 : i.deployment.FreeDBServerHost;
  }
};

// The lookup with its listing; the matches, empty when there is none (then said why).
std::vector<TFreeDBMatch> Lookup(TFreeDBRun& run) {
  TFreeDBLookup lookup;
  StartWorker<Tth_GettingAlbums>(*run.inv.host, run.inv.owner, run.client, run.server,
                                 run.inv.common.subdirs, run.folder,
                                 [&](const TFreeDBLookup& l) { lookup = l; });
  std::ostream& out = *run.inv.out;
  out << "Disc ID: " << Shown(lookup.DiscID) << "\nQuery: " << lookup.Table.Text() << "\n";
  // The user's own stop is no failure to report; the exit status tells it.
  if (lookup.DiscIdReply.Stopped || lookup.QueryReply.Stopped) return {};
  const std::vector<TFreeDBMatch> matches = TFreeDBBase::ReadMatches(lookup.QueryReply.Text);
  if (lookup.Files.empty()) out << "No MP3 files in " << run.folder << "\n";
  if (matches.empty())
    out << Shown(NoMatchText(TFreeDBBase::NoMatchReason(lookup.QueryReply))) << "\n";
  for (std::size_t i = 0; i < matches.size(); ++i)
    out << i + 1 << ". " << Shown(matches[i].Category) << " " << Shown(matches[i].DiscID) << " "
        << Shown(matches[i].Title) << "\n";
  out << std::flush;
  return matches;
}

std::optional<CD_record> ReadEntry(TFreeDBRun& run, const std::string& category,
                                   const std::string& disc) {
  TFreeDBReply reply;
  StartWorker<Tth_ReadingAlbum>(*run.inv.host, run.inv.owner, run.client, run.server, disc,
                                category, [&](const TFreeDBReply& r) { reply = r; });
  if (reply.Failed()) {
    *run.inv.err << "roriroz-cli freedb: "
                 << Translator.Translate("ErrorSearch", "FreeDB", "Error occured during search.")
                 << " (" << Shown(reply.Failure) << ")\n";
    return std::nullopt;
  }
  CD_record record;
  TFreeDBBase::ParseEntry(reply.Text, record);
  return record;
}

std::optional<std::string> ReadLocalFile(TCliInvocation& inv, const std::string& path) {
  const TEntryFile entry = ReadEntryFile(path, inv.deployment.TagCodePage);
  if (entry.ok) return entry.text;
  // A file that is no entry is refused with its reason, warnings or not.
  if (!inv.common.noWarnings || !entry.reason.empty()) {
    std::string text = FormatText(
        Translator.Translate("FileReadingError", "General", "Could not read the file %s ."),
        {path});
    if (!entry.reason.empty()) text += " (" + entry.reason + ")";
    inv.host->ShowError(text);
  }
  inv.host->NotePerFileFailure(path);
  return std::nullopt;
}

// The album as --show prints it: the entry's text with its control characters escaped.
std::string ShownAlbumInfo(CD_record record) {
  record.Artist = Shown(record.Artist);
  record.Album = Shown(record.Album);
  record.Year = Shown(record.Year);
  record.Genre = Shown(record.Genre);
  for (std::string& t : record.TrackTitles) t = Shown(t);
  for (std::string& t : record.TrackExtras) t = Shown(t);
  return AlbumInfoText(record);
}

// Files past the entry's last track are skipped by the writer; the run says how many.
void SayFilesWithoutTrack(TFreeDBRun& run, const CD_record& record) {
  std::vector<std::string> files;
  ListFilesWithExtension(run.folder, run.inv.common.subdirs, files, ".mp3");
  const std::size_t without = Tth_FreeDB::FilesWithoutTrack(record, files.size());
  if (without == 0) return;
  *run.inv.out << without << (without == 1 ? " file has" : " files have")
               << " no track in the entry (" << record.Tracks << " of " << files.size()
               << "): left as they were\n"
               << std::flush;
}

int WriteOrShow(TFreeDBRun& run, const CD_record& record) {
  TCliInvocation& inv = run.inv;
  if (inv.Has("show")) {
    *inv.out << ShownAlbumInfo(record) << std::flush;
    return kExitOk;
  }
  if (inv.terminal != nullptr) inv.terminal->QueueFolders({run.folder}, inv.common.subdirs);
  StartWorker<Tth_FreeDB>(*inv.host, inv.owner, run.folder, inv.common.subdirs,
                          inv.common.tagVersions, inv.common.confirm, inv.common.noWarnings, record,
                          run.mask, inv.deployment.TagCodePage);
  // The writer's counts; the lookup and the read before it add no files.
  if (inv.terminal != nullptr) inv.terminal->PrintSummary(TRunKind::Written);
  SayFilesWithoutTrack(run, record);
  return kExitOk;
}

int RunFreeDB(TCliInvocation& inv) {
  const TAlbumSource source = ParseSource(inv);
  TFreeDBRun run(inv, Folder(inv));
  if (!source.local.empty()) {
    const std::optional<std::string> text = ReadLocalFile(inv, source.local);
    if (!text) return kExitFailed;
    CD_record record;
    TFreeDBBase::ParseEntry(*text, record);
    return WriteOrShow(run, record);
  }
  std::optional<CD_record> record;
  if (!source.disc.empty() || !source.category.empty()) {
    record = ReadEntry(run, source.category, source.disc);
  } else {
    const std::vector<TFreeDBMatch> matches = Lookup(run);
    if (matches.empty()) return kExitFailed;
    if (!source.pick) return kExitOk;
    if (*source.pick > matches.size()) {
      *inv.err << "roriroz-cli freedb: no match " << *source.pick << " (the lookup found "
               << matches.size() << ")\n";
      return kExitFailed;
    }
    const TFreeDBMatch& m = matches[*source.pick - 1];
    record = ReadEntry(run, m.Category, m.DiscID);
  }
  return record ? WriteOrShow(run, *record) : kExitFailed;
}

int GuardedRun(TCliInvocation& inv) {
  try {
    return RunFreeDB(inv);
  } catch (const TCommandUsage& e) {
    *inv.err << "roriroz-cli freedb: " << e.what() << " (see roriroz-cli freedb --help)\n";
    return kExitUsage;
  } catch (const std::runtime_error&) {
    return kExitFailed;  // a folder that cannot be read, already reported
  }
}

const bool registered = RegisterCliCommand({
    "freedb",
    "look the folder up as a CD in the FreeDB database and write an album",
    "roriroz-cli freedb DIR [--server HOST] [--email ADDRESS]\n"
    "                   [--pick N | --disc ID --category C | --local FILE] [--show]\n"
    "                   [--fields LIST]\n"
    "The files of DIR, in folder order, are the tracks of one CD. Without --pick, --disc or\n"
    "--local it prints the disc ID, the query and the matches (\"1. rock 890e120a Artist /\n"
    "Album\") and writes nothing. --pick N reads match N and writes it: file n gets track n.\n"
    "Exit status 1 when the lookup found nothing (the reason is printed) or a file failed.\n",
    {{"server", true, "the CDDB server: a host, or an http:// or https:// base", "HOST"},
     {"email", true, "the e-mail address that names the client to the server", "ADDRESS"},
     {"pick", true, "read match N of the lookup and write it", "N"},
     {"disc", true, "read the entry of this disc ID (with --category)", "ID"},
     {"category", true, "the category of --disc, e.g. rock", "C"},
     {"local", true, "take the album from a local FreeDB entry file", "FILE"},
     {"show", false, "print the album instead of writing it"},
     {"fields", true, "the fields to write: artist,album,title,year,track,genre,comment", "LIST"}},
    true,
    GuardedRun,
    "DIR",
});

}  // namespace

#include "undo/JournalStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <tuple>
#include <utility>

#include "core/FailureCause.h"
#include "core/FileUtils.h"

namespace {

constexpr std::string_view kSuffix = ".journal";

std::string EnvFolder(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] == '/' ? std::string(v) : std::string();
}

// A new id: the time in UTC to the microsecond, the process, and a count within it, so
// ids sort by time and two processes never make the same one.
std::string NewRunId() {
  static std::atomic<unsigned> counter{0};
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  gmtime_r(&ts.tv_sec, &tm);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d-%02d%02d%02d-%06ld-%d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ts.tv_nsec / 1000,
                static_cast<int>(::getpid()));
  std::string id = buffer;
  if (unsigned n = counter++; n > 0) id += "-" + std::to_string(n);
  return id;
}

// Makes `folder` and the folders above it that are missing; the journal's own with 0700.
bool MakeFolders(const std::string& folder) {
  // Mostly there already: a mkdir of each folder above would wait for each one's lock.
  if (DirectoryExists(folder)) return true;
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      SetFailureCauseFromErrno(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  if (!DirectoryExists(folder)) {
    SetFailureCause(folder + " is no folder");
    return false;
  }
  return true;
}

struct TFileEntry {
  std::string id, path;
  std::uint64_t bytes = 0;             // the journal's and its kept files'
  std::vector<std::string> keptFiles;  // the files its overwriting renames replaced
};

struct TKeptEntry {
  std::string run, path;
  std::uint64_t bytes = 0;
};

// The journal files of the folder, newest first, each with its kept files; `orphans` gets
// the kept files whose journal is gone (a retention killed between the two).
std::vector<TFileEntry> JournalFiles(const std::string& folder,
                                     std::vector<std::string>* orphans = nullptr) {
  std::vector<TFileEntry> out;
  std::vector<TKeptEntry> kept;
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (std::string run = journal::KeptFileRun(name); !run.empty()) {
      struct stat st {};
      const std::string path = folder + "/" + name;
      if (::lstat(path.c_str(), &st) == 0)
        kept.push_back({std::move(run), path, static_cast<std::uint64_t>(st.st_size)});
      continue;
    }
    if (name.size() <= kSuffix.size() || name[0] == '.' ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
      continue;
    TFileEntry f;
    f.id = name.substr(0, name.size() - kSuffix.size());
    f.path = folder + "/" + name;
    struct stat st {};
    if (::lstat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    f.bytes = static_cast<std::uint64_t>(st.st_size);
    out.push_back(std::move(f));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const TFileEntry& a, const TFileEntry& b) { return a.id > b.id; });
  for (TKeptEntry& k : kept) {
    auto run =
        std::lower_bound(out.begin(), out.end(), k.run,
                         [](const TFileEntry& f, const std::string& id) { return f.id > id; });
    if (run != out.end() && run->id == k.run) {
      run->bytes += k.bytes;
      run->keptFiles.push_back(std::move(k.path));
      continue;
    }
    // A journal is made before its first kept file and removed before them: one made since
    // the folder was read is looked for again.
    struct stat st {};
    const std::string journal = folder + "/" + k.run + std::string(kSuffix);
    if (orphans != nullptr && ::lstat(journal.c_str(), &st) != 0 && errno == ENOENT)
      orphans->push_back(std::move(k.path));
  }
  return out;
}

// Whether a run holds the file's lock: it is being written (an exclusive lock) or undone
// (a shared one).
bool Locked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

std::optional<std::vector<std::uint8_t>> ReadWhole(const std::string& path) {
  TReadFile file;
  if (!file.Open(path)) return std::nullopt;
  return file.ReadExact(0, static_cast<std::size_t>(file.Size()));
}

// The files and the folders the run changed, apart, as the run counts them.
std::pair<std::size_t, std::size_t> CountFiles(const journal::TParsedJournal& j) {
  std::size_t files = 0, folders = 0;
  for (const auto& e : j.entries) {
    if (e.tagBefore && !(e.tagAfter && !e.tagAfter->done)) ++files;
    if (e.renameBefore && !(e.renameAfter && !e.renameAfter->done))
      ++(e.renameBefore->folder ? folders : files);
  }
  return {files, folders};
}

// Why bytes that are no journal this version reads are a journal it cannot read; empty when
// they are no journal at all.
std::string UnreadableCause(std::span<const std::uint8_t> bytes) {
  std::uint16_t version = 0;
  switch (journal::CheckHeader(bytes, version)) {
    case journal::THeaderState::Damaged:
      return "damaged header";
    case journal::THeaderState::OtherVersion:
      return "a journal of format " + std::to_string(version) + "; this version reads formats " +
             std::to_string(journal::kOldestVersion) + " to " + std::to_string(journal::kVersion);
    case journal::THeaderState::Sound:
    case journal::THeaderState::NoJournal:
      break;
  }
  return {};
}

// When the run of `id` began, from the id's "YYYYMMDD-HHMMSS-uuuuuu" (UTC); 0 when it has none.
std::int64_t IdTimeNs(const std::string& id) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  long micro = 0;
  if (std::sscanf(id.c_str(), "%4d%2d%2d-%2d%2d%2d-%6ld", &year, &month, &day, &hour, &minute,
                  &second, &micro) != 7)
    return 0;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return std::int64_t{timegm(&tm)} * 1000000000 + std::int64_t{micro} * 1000;
}

}  // namespace

TJournalStore::TJournalStore(std::string folder) : folder_(std::move(folder)) {}

std::string TJournalStore::DefaultFolder() {
  std::string state = EnvFolder("XDG_STATE_HOME");
  if (state.empty()) {
    std::string home = EnvFolder("HOME");
    state = (home.empty() ? std::string("/tmp") : home) + "/.local/state";
  }
  return state + "/Roriroz/journal";
}

std::shared_ptr<TRunJournal> TJournalStore::StartRun(std::string description,
                                                     TJournalSettings settings,
                                                     const std::string& undoing) const {
  if (settings.runs <= 0) {
    ApplyRetention(settings, undoing);
    return nullptr;
  }
  return std::make_shared<TRunJournal>(folder_, std::move(description), settings);
}

int TJournalStore::CreateRunFile(std::string& id) const {
  if (!MakeFolders(folder_)) return -1;
  ::chmod(folder_.c_str(), 0700);
  for (int attempt = 0; attempt < 100; ++attempt) {
    id = NewRunId();
    const std::string path = folder_ + "/" + id + std::string(kSuffix);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      SetFailureCauseFromErrno(errno);
      return -1;
    }
    // Held for the run's life: retention and undo leave a run alone while it is written.
    ::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
  }
  SetFailureCause("no free name for the journal");
  return -1;
}

std::vector<TJournalRunInfo> TJournalStore::ListRuns() const {
  std::vector<TJournalRunInfo> runs;
  for (const TFileEntry& f : JournalFiles(folder_)) {
    auto bytes = ReadWhole(f.path);
    if (!bytes) continue;
    auto parsed = journal::Parse(*bytes, false);
    TJournalRunInfo info;
    info.id = f.id;
    info.path = f.path;
    info.bytes = f.bytes;
    if (!parsed) {
      // Shown, not left out: after an upgrade every older journal reads so.
      info.unreadable = UnreadableCause(*bytes);
      if (info.unreadable.empty()) continue;
      info.startedNs = IdTimeNs(f.id);
      info.complete = true;
      runs.push_back(std::move(info));
      continue;
    }
    if (!parsed->run) continue;
    info.description = parsed->run->description;
    info.startedNs = parsed->run->startedNs;
    std::tie(info.files, info.folders) = CountFiles(*parsed);
    info.changedNothing = info.files == 0 && info.folders == 0 && !parsed->damaged &&
                          std::none_of(parsed->entries.begin(), parsed->entries.end(),
                                       [](const auto& e) { return e.foldersMade.has_value(); });
    info.complete = parsed->ended;
    info.damaged = parsed->damaged;
    info.damagedAt = parsed->soundLength;
    info.undone = parsed->undoneBy.has_value();
    if (parsed->undoneBy) info.undoneBy = parsed->undoneBy->runId;
    info.inUse = !info.complete && Locked(f.path);
    runs.push_back(std::move(info));
  }
  return runs;
}

std::optional<TJournalRunInfo> TJournalStore::FindRun(std::string_view idOrPrefix,
                                                      std::string& why) const {
  std::optional<TJournalRunInfo> found;
  for (auto& run : ListRuns()) {
    if (run.id == idOrPrefix) return run;
    if (!idOrPrefix.empty() && run.id.compare(0, idOrPrefix.size(), idOrPrefix) == 0) {
      if (found) {
        why = "ambiguous";
        return std::nullopt;
      }
      found = std::move(run);
    }
  }
  if (!found) why = "unknown";
  return found;
}

std::optional<TJournalRunInfo> TJournalStore::NewestRunning() const {
  for (auto& run : ListRuns())
    if (run.inUse) return run;
  return std::nullopt;
}

std::optional<TJournalRunInfo> TJournalStore::NewestUndoable() const {
  const auto runs = ListRuns();
  for (const auto& run : runs) {
    // A run whose every change failed is no run to take back: the one before it is.
    if (run.undone || run.inUse || run.changedNothing) continue;
    // An undo that left files to retry: undoing again means retrying it, not undoing it.
    constexpr std::string_view kUndo = "undo ";
    if (run.description.starts_with(kUndo)) {
      const std::string target = run.description.substr(kUndo.size());
      for (const auto& other : runs)
        if (other.id == target && !other.undone && !other.inUse && !other.changedNothing)
          return other;
    }
    return run;
  }
  return std::nullopt;
}

std::optional<journal::TParsedJournal> TJournalStore::ReadRun(const TJournalRunInfo& run,
                                                              bool withTagBytes) const {
  auto bytes = ReadWhole(run.path);
  if (!bytes) return std::nullopt;
  return journal::Parse(*bytes, withTagBytes);
}

bool TJournalStore::MarkUndone(const TJournalRunInfo& run, const std::string& byRunId) const {
  auto bytes = ReadWhole(run.path);
  auto parsed = bytes ? journal::Parse(*bytes, false) : std::nullopt;
  if (!parsed) {
    SetFailureCause("the journal of " + run.id + " could not be read");
    return false;
  }
  const int fd = ::open(run.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    SetFailureCauseFromErrno(errno);
    return false;
  }
  // A damaged tail (a killed run) would hide the new record: it goes first.
  const auto record = journal::Encode(journal::TUndoneBy{byRunId, 0});
  bool ok = ::ftruncate(fd, static_cast<off_t>(parsed->soundLength)) == 0 &&
            ::lseek(fd, 0, SEEK_END) >= 0;
  if (!ok) SetFailureCauseFromErrno(errno);
  ok = ok && WriteAll(fd, record);
  if (ok && ::fdatasync(fd) != 0) {
    SetFailureCauseFromErrno(errno);
    ok = false;
  }
  ::close(fd);
  return ok;
}

void TJournalStore::ApplyRetention(const TJournalSettings& settings,
                                   const std::string& keepId) const {
  const std::uint64_t maxBytes = std::uint64_t(std::max(settings.maxMB, 0)) << 20;
  const auto maxRuns = static_cast<std::size_t>(std::max(settings.runs, 0));
  std::size_t kept = 0;
  std::uint64_t total = 0;
  bool full = false;
  std::vector<std::string> orphans;
  // Newest first: once a limit is reached, every older run goes.
  for (const TFileEntry& f : JournalFiles(folder_, &orphans)) {
    if (!full && (kept >= maxRuns || total + f.bytes > maxBytes)) full = true;
    if (full && f.id != keepId && !Locked(f.path)) {
      // The journal first: kept files without it are found as orphans later.
      ::unlink(f.path.c_str());
      for (const std::string& file : f.keptFiles) ::unlink(file.c_str());
      continue;
    }
    ++kept;
    total += f.bytes;
  }
  for (const std::string& file : orphans) ::unlink(file.c_str());
}

std::string FormatRunDate(std::int64_t ns) {
  const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

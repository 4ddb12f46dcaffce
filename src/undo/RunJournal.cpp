#include "undo/RunJournal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <system_error>
#include <utility>

#include "core/FailureCause.h"
#include "core/FileUtils.h"
#include "core/WrittenState.h"
#include "undo/JournalFormat.h"
#include "undo/JournalStore.h"
#include "undo/KeptFiles.h"
#include "undo/TagRegions.h"

namespace {

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

std::int64_t MtimeNs(const struct stat& st) {
  return std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

constexpr std::int64_t kStampLag = 1000000000;

bool IsNoRoom(int error) {
  return error == ENOSPC || error == EDQUOT;
}

constexpr std::int64_t kFlushStep = std::int64_t{1} << 20;
constexpr std::int64_t kReserveStep = std::int64_t{1} << 20;
// Zeros over [from, to) of `fd`; 0 or the errno of the failure.
int WriteZeros(int fd, std::int64_t from, std::int64_t to) {
  static const std::vector<std::uint8_t> zeros(std::size_t{1} << 16, 0);
  while (from < to) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(to - from, zeros.size()));
    const ssize_t done = ::pwrite(fd, zeros.data(), n, static_cast<off_t>(from));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return done < 0 ? errno : ENOSPC;
    from += done;
  }
  return 0;
}

// A mapping starts on a page.
std::int64_t PageSize() {
  static const std::int64_t page = std::max<std::int64_t>(::sysconf(_SC_PAGESIZE), 4096);
  return page;
}

// The cause of the change's own failure outlives what an After step notes.
class TKeptCause {
 public:
  TKeptCause() : cause_(TakeFailureCause()) {}
  ~TKeptCause() { SetFailureCause(std::move(cause_)); }
  TKeptCause(const TKeptCause&) = delete;
  TKeptCause& operator=(const TKeptCause&) = delete;

 private:
  std::string cause_;
};

std::string Cwd() {
  std::string dir(4096, '\0');
  while (::getcwd(dir.data(), dir.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    dir.resize(dir.size() * 2);
  }
  dir.resize(dir.find('\0'));
  return dir;
}

}  // namespace

TRunJournal::TRunJournal(std::string folder, std::string description, TJournalSettings settings)
    : folder_(std::move(folder)),
      description_(std::move(description)),
      settings_(settings),
      cwd_(Cwd()) {}

TRunJournal::~TRunJournal() {
  Finish();
}

std::string TRunJournal::Absolute(const std::string& path) const {
  if (path.empty() || path[0] == '/' || cwd_.empty()) return path;
  std::string rel = path;
  while (rel.compare(0, 2, "./") == 0) rel.erase(0, 2);
  return cwd_ + "/" + rel;
}

std::string TRunJournal::Recorded(const std::string& path) {
  std::string whole = Absolute(path);
  const std::size_t slash = whole.rfind('/');
  if (slash == std::string::npos) return whole;
  const std::string name = whole.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return whole;
  const std::string dir = slash == 0 ? std::string("/") : whole.substr(0, slash);
  // The folder as it really is, not through a link that may be gone (or point elsewhere)
  // by the time of an undo; the name stays, so a renamed link is renamed back. Files come
  // folder by folder (a rename from one into another): one look per folder.
  auto hit = resolved_.find(dir);
  if (hit == resolved_.end()) {
    char* real = ::realpath(dir.c_str(), nullptr);
    if (real == nullptr) return whole;
    if (resolved_.size() >= 64) resolved_.clear();
    hit = resolved_.emplace(dir, real).first;
    std::free(real);
  }
  return (hit->second == "/" ? std::string() : hit->second) + "/" + name;
}

bool TRunJournal::Refuse(const std::string& why) {
  SetFailureCause("the undo journal could not be written (" + why + ")");
  return false;
}

bool TRunJournal::Ready() {
  if (finished_) return Refuse("the run's journal is closed");
  if (fd_ >= 0) return true;
  TJournalStore store(folder_);
  fd_ = store.CreateRunFile(id_);
  if (fd_ < 0) {
    noRoom_ = IsNoRoom(errno);
    return Refuse(TakeFailureCause());
  }
  // Before this run reserves its space, which would count against the older ones. Its own
  // place among the runs kept is taken only when it ends having changed something (Finish):
  // a run that changes nothing costs no older run its undo.
  TJournalSettings older = settings_;
  if (older.runs > 0) ++older.runs;
  store.ApplyRetention(older, id_);
  length_ = reserved_ = flushStarted_ = 0;
  journal::TRunRecord run{NowNs(), static_cast<std::uint32_t>(::getpid()), description_};
  if (!Append(journal::FileHeader()) || !Append(journal::Encode(run))) {
    const std::string cause = TakeFailureCause();
    Unmap();
    ::close(fd_);
    fd_ = -1;
    std::string path = folder_ + "/" + id_ + ".journal";
    ::unlink(path.c_str());
    id_.clear();
    return Refuse(cause);
  }
  return true;
}

void TRunJournal::Unmap() {
  TakeAhead(false);
  if (map_ != nullptr) ::munmap(map_, static_cast<std::size_t>(mapEnd_ - mapStart_));
  map_ = nullptr;
  mapStart_ = mapEnd_ = 0;
}

bool TRunJournal::Reserve(std::size_t bytes) {
  const std::int64_t end = length_ + static_cast<std::int64_t>(bytes);
  if (end <= (map_ != nullptr ? mapEnd_ : reserved_)) return true;
  // The end of the file is this thread's again; what the step ahead reserved counts.
  TakeAhead(false);
  // The last page in use is mapped again.
  const std::int64_t page = PageSize();
  const std::int64_t start = length_ / page * page;
  std::int64_t to = reserved_;
  if (end > reserved_) {
    const std::int64_t needed = (end - start + page - 1) / page * page;
    // A step ahead when there is room for it, else what this record needs. Zeros written
    // there reserve it and put it in the page cache: a store into the mapping then finds
    // its page there, where space only allocated would have each page read and its blocks
    // converted at the first store.
    to = start + std::max(needed, kReserveStep);
    int error = WriteZeros(fd_, reserved_, to);
    if (error != 0 && to > start + needed) error = WriteZeros(fd_, reserved_, to = start + needed);
    if (error != 0) {
      // What part of it was written is cut off again, so the file ends with whole records.
      static_cast<void>(::ftruncate(fd_, reserved_));
      SetFailureCauseFromErrno(error);
      noRoom_ = IsNoRoom(error);
      return false;
    }
  }
  Unmap();
  reserved_ = to;
  if (!unmappable_) {
    void* map = ::mmap(nullptr, static_cast<std::size_t>(to - start), PROT_READ | PROT_WRITE,
                       MAP_SHARED, fd_, start);
    if (map != MAP_FAILED) {
      map_ = static_cast<std::uint8_t*>(map);
      mapStart_ = start;
      mapEnd_ = to;
      ReserveAhead();
    } else {
      unmappable_ = true;  // a file system without shared mappings: written record by record
    }
  }
  return true;
}

void TRunJournal::ReserveAhead(std::uint8_t* done, std::int64_t doneLength) {
  // Making room costs the kernel a fresh page per 4 KiB (and a fault at the first store):
  // another thread does it for the next step, and gives back the mapping the run left.
  if (map_ != nullptr && mapEnd_ == reserved_ && !ahead_.valid()) {
    const int fd = fd_;
    const std::int64_t start = reserved_, end = reserved_ + kReserveStep;
    // The steps before the mapping are whole: the disk may start on them.
    const std::int64_t flushFrom = flushStarted_, flushTo = mapStart_;
    try {
      ahead_ = std::async(std::launch::async, [=] {
        if (done != nullptr) ::munmap(done, static_cast<std::size_t>(doneLength));
        if (flushTo > flushFrom)
          ::sync_file_range(fd, flushFrom, flushTo - flushFrom, SYNC_FILE_RANGE_WRITE);
        TAhead ahead{start, end, nullptr, WriteZeros(fd, start, end)};
        if (ahead.error != 0) return ahead;
        void* map = ::mmap(nullptr, static_cast<std::size_t>(end - start), PROT_READ | PROT_WRITE,
                           MAP_SHARED, fd, start);
        if (map == MAP_FAILED) return ahead;
        ahead.map = static_cast<std::uint8_t*>(map);
        // Zeros over zeros: each page is made writable here rather than at the run's store.
        for (std::int64_t at = 0; at < end - start; at += PageSize())
          *static_cast<volatile std::uint8_t*>(ahead.map + at) = 0;
        return ahead;
      });
      flushStarted_ = std::max(flushStarted_, flushTo);
      return;
    } catch (const std::system_error&) {
      // No thread: the run reserves its steps itself.
    }
  }
  if (done != nullptr) ::munmap(done, static_cast<std::size_t>(doneLength));
}

TRunJournal::TAhead TRunJournal::TakeAhead(bool keepMap) {
  if (!ahead_.valid()) return {};
  TAhead ahead = ahead_.get();
  if (ahead.error != 0) {
    // What part of it was written is cut off again; the run's own reserve tells the cause.
    static_cast<void>(::ftruncate(fd_, reserved_));
    return {};
  }
  reserved_ = std::max(reserved_, ahead.end);
  if (!keepMap && ahead.map != nullptr) {
    ::munmap(ahead.map, static_cast<std::size_t>(ahead.end - ahead.start));
    ahead.map = nullptr;
  }
  return ahead;
}

bool TRunJournal::AppendAcross(std::span<const std::uint8_t> record) {
  if (!ahead_.valid()) return false;
  const TAhead ahead = TakeAhead(true);
  if (ahead.map == nullptr) return false;
  const auto n = static_cast<std::int64_t>(record.size());
  if (ahead.start != mapEnd_ || length_ + n > ahead.end) {
    ::munmap(ahead.map, static_cast<std::size_t>(ahead.end - ahead.start));
    return false;
  }
  const auto first = static_cast<std::size_t>(mapEnd_ - length_);
  std::memcpy(map_ + (length_ - mapStart_), record.data(), first);
  std::memcpy(ahead.map, record.data() + first, record.size() - first);
  std::uint8_t* done = map_;
  const std::int64_t doneLength = mapEnd_ - mapStart_;
  map_ = ahead.map;
  mapStart_ = ahead.start;
  mapEnd_ = reserved_ = ahead.end;
  ReserveAhead(done, doneLength);
  return true;
}

bool TRunJournal::Append(std::span<const std::uint8_t> record) {
  const auto n = static_cast<std::int64_t>(record.size());
  if (map_ != nullptr && length_ + n > mapEnd_ && AppendAcross(record)) {
    length_ += n;
    return true;
  }
  if (!Reserve(record.size())) return false;
  if (map_ != nullptr) {
    std::memcpy(map_ + (length_ - mapStart_), record.data(), record.size());
  } else {
    // Written at its place in the reserved space: a failed write leaves zeros or a cut
    // record there, which the next record overwrites and a reader takes as the end.
    std::size_t done = 0;
    while (done < record.size()) {
      const ssize_t wrote = ::pwrite(fd_, record.data() + done, record.size() - done,
                                     static_cast<off_t>(length_ + static_cast<std::int64_t>(done)));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        const int error = wrote < 0 ? errno : ENOSPC;
        SetFailureCauseFromErrno(error);
        noRoom_ = IsNoRoom(error);
        return false;
      }
      done += static_cast<std::size_t>(wrote);
    }
  }
  length_ += n;
  // The disk starts on what the run wrote so far, so the flush at its end finds little left
  // (the thread that reserves ahead does it for the steps it follows).
  if (!ahead_.valid() && length_ - flushStarted_ >= kFlushStep) {
    ::sync_file_range(fd_, flushStarted_, length_ - flushStarted_, SYNC_FILE_RANGE_WRITE);
    flushStarted_ = length_;
  }
  return true;
}

void TRunJournal::AppendAfter(std::span<const std::uint8_t> record) {
  // Without room the entry stays open, as for a run killed during the change; the cause of
  // the change's own failure stays.
  TKeptCause kept;
  static_cast<void>(Append(record));
}

TRunJournal::TPendingTag* TRunJournal::PendingTag(std::string_view path) {
  for (TPendingTag& p : pendingTags_)
    if ((p.entry == 0) == path.empty() && p.path == path) return &p;
  return nullptr;
}

bool TRunJournal::BeforeTagChange(const std::string& path) {
  return KeepTagsOfPath(path, TTagEnds{});
}

bool TRunJournal::BeforeTagWrite(const std::string& path, TTagEnds ends, const TReadFile* loaded) {
  if (loaded == nullptr) return KeepTagsOfPath(path, ends);
  return Ready() && KeepTags(path, *loaded, ends);
}

bool TRunJournal::BeforeTagChangeOfEnds(const std::string& path, std::int64_t leading,
                                        std::int64_t trailing) {
  const TKnownEnds known{leading, trailing};
  return KeepTagsOfPath(path, TTagEnds{}, nullptr, &known);
}

bool TRunJournal::BeforePlannedTagChange(const std::string& path, TTagEnds ends,
                                         const TPlannedTags& plan) {
  const TKnownEnds known{plan.knownLeading, plan.knownTrailing};
  const TKnownEnds* ofEnds = known.leading >= 0 && known.trailing >= 0 ? &known : nullptr;
  if (plan.through == nullptr) return KeepTagsOfPath(path, ends, &plan, ofEnds);
  return Ready() && KeepTags(path, *plan.through, ends, &plan, ofEnds);
}

bool TRunJournal::KeepTagsOfPath(const std::string& path, TTagEnds ends, const TPlannedTags* plan,
                                 const TKnownEnds* known) {
  if (!Ready()) return false;
  // Both ends cached: the bytes a write may change come from one read of each (the load
  // just read them, so from the page cache).
  if (!reader_.Open(Absolute(path))) {
    const std::string cause = TakeFailureCause();
    return Refuse("the file's tags could not be read" + (cause.empty() ? "" : ": " + cause));
  }
  reader_.CacheEnds(ends.leading ? 8192 : 0, ends.trailing ? 1024 : 0);
  const bool kept = KeepTags(path, reader_, ends, plan, known);
  reader_.Close();
  return kept;
}

template <class File>
bool TRunJournal::KeepTags(const std::string& path, const File& file, TTagEnds ends,
                           const TPlannedTags* plan, const TKnownEnds* known) {
  journal::TTagBefore b;
  b.entry = entries_ + 1;
  b.ends = ends;
  b.path = Recorded(path);
  // The buffers of the last entry serve again.
  kept_.entry = 0;
  b.leading.swap(kept_.leading);
  b.trailing.swap(kept_.trailing);
  b.patchOld.swap(patchOld_);
  b.patchNew.swap(patchNew_);
  // A plan that writes an end the entry does not keep says nothing the undo could check.
  if (plan != nullptr &&
      ((plan->leadingWritten && !ends.leading) || (plan->trailingWritten && !ends.trailing)))
    plan = nullptr;
  // No time is asked of the file: that would give its coming write a fine-grained time
  // stamp, and so an inode update more.
  std::optional<TTagRegions> regions;
  const std::int64_t size = file.Size();
  if (known != nullptr && known->leading >= 0 && known->trailing >= 0 &&
      known->leading + known->trailing <= size)
    regions = TTagRegions{size, known->leading, size - known->trailing};
  else
    regions = FindTagRegions(file, ends);
  // A tag written over the old one's bytes changes only those that differ: they alone are
  // kept (and what replaces them, to know the old region again), the rest being what the
  // write leaves.
  b.patch = regions && plan != nullptr && plan->leadingWritten && plan->inPlace &&
            regions->leading > 0 &&
            static_cast<std::int64_t>(plan->leading.size()) == regions->leading;
  bool read = regions.has_value();
  if (read && b.patch) {
    // Read where the load's cache holds them, without a copy.
    const auto old = file.ReadSpan(0, static_cast<std::size_t>(regions->leading), leading_);
    read = old.has_value();
    if (read && old->size() != plan->leading.size()) {
      SetFailureCause("the file was shortened while it was read");
      read = false;
    }
    read = read && ReadFileRange(file, regions->trailingStart, regions->size, b.trailing);
    if (read) {
      const std::size_t from = SameLeading(*old, plan->leading);
      const std::size_t to =
          old->size() - SameTrailing(old->subspan(from), plan->leading.subspan(from));
      b.leading.clear();
      b.leadingLength = regions->leading;
      b.patchAt = static_cast<std::uint32_t>(from);
      b.patchOld.assign(old->begin() + static_cast<std::ptrdiff_t>(from),
                        old->begin() + static_cast<std::ptrdiff_t>(to));
      b.patchNew.assign(plan->leading.begin() + static_cast<std::ptrdiff_t>(from),
                        plan->leading.begin() + static_cast<std::ptrdiff_t>(to));
    }
  } else if (read) {
    read = ReadTagRegions(file, *regions, b.leading, b.trailing);
  }
  if (!read) {
    const std::string cause = TakeFailureCause();
    return Refuse("the file's tags could not be read" + (cause.empty() ? "" : ": " + cause));
  }
  b.size = regions->size;
  std::uint64_t plannedLeadingHash = 0;
  if (plan != nullptr) {
    // An end the change does not write stays as it is.
    journal::TTagPlan p;
    p.leading =
        plan->leadingWritten ? static_cast<std::int64_t>(plan->leading.size()) : regions->leading;
    const std::span<const std::uint8_t> trailing =
        plan->trailingWritten ? plan->trailing : std::span<const std::uint8_t>(b.trailing);
    p.trailing = static_cast<std::int64_t>(trailing.size());
    p.size = regions->MiddleLength() + p.leading + p.trailing;
    // (A patch always writes the leading tag.)
    p.leadingHash = Hash64OfPadded(plan->leadingWritten ? plan->leading
                                                        : std::span<const std::uint8_t>(b.leading));
    p.hash = Hash64(trailing, p.leadingHash);
    plannedLeadingHash = p.leadingHash;
    b.planned = p;
  }
  record_ = journal::Encode(b, std::move(record_));
  if (!Append(record_)) return Refuse(TakeFailureCause());
  ++entries_;
  TPendingTag* slot = PendingTag(path);
  if (slot == nullptr) slot = PendingTag(std::string_view());
  if (slot == nullptr) slot = &pendingTags_.emplace_back();
  slot->path = path;
  slot->entry = b.entry;
  slot->ends = ends;
  slot->keptNs = NowNs();
  slot->planned = plan != nullptr;
  slot->plannedLeadingHash = plannedLeadingHash;
  kept_.entry = b.entry;
  kept_.size = b.size;
  kept_.leadingLength = b.LeadingLength();
  kept_.patch = b.patch;
  kept_.leading.swap(b.leading);
  kept_.trailing.swap(b.trailing);
  patchOld_.swap(b.patchOld);
  patchNew_.swap(b.patchNew);
  return true;
}

template bool TRunJournal::KeepTags(const std::string&, const TReadFile&, TTagEnds,
                                    const TPlannedTags*, const TKnownEnds*);
template bool TRunJournal::KeepTags(const std::string&, const TUpdateFile&, TTagEnds,
                                    const TPlannedTags*, const TKnownEnds*);

void TRunJournal::AfterTagChange(const std::string& path, bool done) {
  TKeptCause kept;
  TPendingTag* hit = PendingTag(path);
  if (hit == nullptr || fd_ < 0) return;
  journal::TTagAfter a;
  a.entry = hit->entry;
  const TTagEnds ends = hit->ends;
  hit->Free();
  a.done = done;
  if (!done) ++notDone_;
  if (done) {
    struct stat st {};
    std::optional<TTagRegions> regions;
    if (reader_.Open(Absolute(path)) && ::fstat(reader_.fd(), &st) == 0) {
      reader_.CacheEnds(8192, 1024);
      regions = FindTagRegions(reader_, ends);
      if (regions && kept_.entry == a.entry) MatchKeptMiddle(*regions);
      if (regions && !ReadTagRegions(reader_, *regions, leading_, trailing_)) regions.reset();
    }
    reader_.Close();
    // Without the new state the entry stays open, as for a run killed during the change:
    // an undo then goes by the old state alone.
    if (!regions) return;
    a.size = regions->size;
    a.mtimeNs = MtimeNs(st);
    a.leading = regions->leading;
    a.trailing = regions->TrailingLength();
    a.hash = HashTagRegions(leading_, trailing_);
    a.device = st.st_dev;
    a.inode = st.st_ino;
  }
  // A kill before this store leaves the entry open, which an undo handles as a change the
  // run did not see end.
  record_ = journal::Encode(a, std::move(record_));
  AppendAfter(record_);
}

void TRunJournal::MatchKeptMiddle(TTagRegions& regions) const {
  // A second tag behind the one removed (buggy taggers append a second ID3v1 tag, or put two
  // ID3v2 tags in front) is found as the end now: the end the write left is the one whose
  // length makes the audio between them as long as before, at the side that did not stay.
  const std::int64_t middle =
      kept_.size - kept_.leadingLength - static_cast<std::int64_t>(kept_.trailing.size());
  if (regions.MiddleLength() == middle) return;
  const std::int64_t start = regions.leading + middle;
  if (regions.leading == kept_.leadingLength && start >= regions.leading && start <= regions.size) {
    regions.trailingStart = start;
    return;
  }
  const std::int64_t leading = regions.trailingStart - middle;
  if (regions.TrailingLength() == static_cast<std::int64_t>(kept_.trailing.size()) &&
      leading >= 0 && leading <= regions.trailingStart)
    regions.leading = leading;
}

void TRunJournal::AfterTagChangeWritten(const std::string& path, const TWrittenState& written) {
  TPendingTag* hit = PendingTag(path);
  if (hit == nullptr || fd_ < 0) return;
  const TTagEnds ends = hit->ends;
  const bool keptFor = kept_.entry == hit->entry;
  const std::int64_t keptLeading = kept_.leadingLength;
  const auto keptTrailing = static_cast<std::int64_t>(kept_.trailing.size());
  // An end written that the entry did not keep would make the state unsound: the file is
  // asked instead.
  const bool within =
      (ends.leading || !written.leadingWritten) && (ends.trailing || !written.trailingWritten);
  const std::int64_t leading = written.leadingWritten ? written.leading : keptLeading;
  const std::span<const std::uint8_t> trailing =
      written.trailingWritten ? std::span<const std::uint8_t>(written.trailing) : kept_.trailing;
  // No tag write changes the audio between the ends; a state that says otherwise is not
  // taken, and the file is asked instead.
  const std::int64_t middle = kept_.size - keptLeading - keptTrailing;
  // Bytes hashed by the plan that this entry did not take; or a patch's old leading tag
  // left as it was after all.
  const bool hashKnown =
      written.leadingWritten ? !written.leadingAsPlanned || hit->planned : !kept_.patch;
  if (!keptFor || !within || !hashKnown ||
      written.size - leading - static_cast<std::int64_t>(trailing.size()) != middle) {
    AfterTagChange(path, true);
    return;
  }
  journal::TTagAfter a;
  a.entry = hit->entry;
  a.done = true;
  a.size = written.size;
  a.mtimeNs = written.mtimeNs;
  if (a.mtimeNs == 0) {
    // The writer did not look: the time the write gave the file lies between the entry and
    // now. The clock the kernel stamps files with may lag by a tick: a second of margin.
    a.mtimeNs = NowNs();
    a.earliestNs = std::max<std::int64_t>(hit->keptNs - kStampLag, 1);
  }
  const std::uint64_t leadingHash = !written.leadingWritten    ? Hash64OfPadded(kept_.leading)
                                    : written.leadingAsPlanned ? hit->plannedLeadingHash
                                                               : written.leadingHash;
  hit->Free();
  a.leading = leading;
  a.trailing = static_cast<std::int64_t>(trailing.size());
  a.hash = Hash64(trailing, leadingHash);
  a.device = written.device;
  a.inode = written.inode;
  record_ = journal::Encode(a, std::move(record_));
  AppendAfter(record_);
}

bool TRunJournal::BeforeRename(const std::string& oldPath, const std::string& newPath,
                               bool folder) {
  return Rename(oldPath, newPath, folder, false);
}

bool TRunJournal::BeforeReplacingRename(const std::string& oldPath, const std::string& newPath) {
  return Rename(oldPath, newPath, false, true);
}

bool TRunJournal::Rename(const std::string& oldPath, const std::string& newPath, bool folder,
                         bool replacing) {
  if (!Ready()) return false;
  journal::TRenameBefore b;
  b.entry = entries_ + 1;
  b.oldPath = Recorded(oldPath);
  b.newPath = Recorded(newPath);
  struct stat st {};
  if (::lstat(b.oldPath.c_str(), &st) != 0) {
    const int error = errno;
    SetFailureCauseFromErrno(error);
    return Refuse("the file could not be found: " + TakeFailureCause());
  }
  b.device = st.st_dev;
  b.inode = st.st_ino;
  b.folder = folder || S_ISDIR(st.st_mode);
  // A folder renamed may be on the way to later files.
  if (b.folder) resolved_.clear();
  struct stat target {};
  b.replaces = ::lstat(b.newPath.c_str(), &target) == 0 &&
               !(target.st_dev == st.st_dev && target.st_ino == st.st_ino);
  std::vector<std::uint8_t> record = journal::Encode(b);
  std::string keptPath;
  journal::TKept kept;
  if (replacing && b.replaces) {
    // Kept before the entry is written, so that an entry that names a kept file has it.
    kept.entry = b.entry;
    keptPath = folder_ + "/" + journal::KeptName(id_, b.entry);
    const std::int64_t room = (std::int64_t{std::max(settings_.maxMB, 0)} << 20) - length_ -
                              keptBytes_ - static_cast<std::int64_t>(record.size());
    if (!KeepReplacedFile(b.newPath, keptPath, room, kept)) {
      SetFailureCause(ExtractFileName(b.newPath) +
                      ", which the rename would replace, could not be kept for undo (" +
                      TakeFailureCause() + ")");
      return false;
    }
    const auto more = journal::Encode(kept);
    record.insert(record.end(), more.begin(), more.end());
  }
  if (!Append(record)) {
    if (!keptPath.empty()) ::unlink(keptPath.c_str());
    return Refuse(TakeFailureCause());
  }
  keptBytes_ += keptPath.empty() ? 0 : kept.size;
  ++entries_;
  pendingRenames_[oldPath + '\0' + newPath] = {b.entry, b.device, b.inode, keptPath,
                                               keptPath.empty() ? 0 : kept.size};
  return true;
}

void TRunJournal::AfterRename(const std::string& oldPath, const std::string& newPath, bool done) {
  auto hit = pendingRenames_.find(oldPath + '\0' + newPath);
  if (hit == pendingRenames_.end() || fd_ < 0) return;
  // A rename keeps the file's identity (also through a link and an unlink, or a temporary
  // name): the one noted before stands.
  journal::TRenameAfter a;
  a.entry = hit->second.entry;
  a.device = hit->second.device;
  a.inode = hit->second.inode;
  // A rename that did not happen replaced nothing: a second name of the file kept for it
  // would make every later rebuild of that file write over it in place.
  if (!done && !hit->second.keptPath.empty() && ::unlink(hit->second.keptPath.c_str()) == 0)
    keptBytes_ -= hit->second.keptSize;
  pendingRenames_.erase(hit);
  a.done = done;
  if (!done) ++notDone_;
  AppendAfter(journal::Encode(a));
}

void TRunJournal::RefilledAfterRename(const std::string& oldPath, const std::string& newPath) {
  auto hit = pendingRenames_.find(oldPath + '\0' + newPath);
  struct stat st {};
  if (hit == pendingRenames_.end() || fd_ < 0 || ::lstat(Absolute(oldPath).c_str(), &st) != 0)
    return;
  AppendAfter(journal::Encode(journal::TRefilled{hit->second.entry, st.st_dev, st.st_ino}));
}

bool TRunJournal::BeforeMakingFolders(const std::vector<std::string>& folders) {
  if (folders.empty()) return true;
  if (!Ready()) return false;
  journal::TFoldersMade f;
  resolved_.clear();
  for (const auto& folder : folders) f.folders.push_back(Recorded(folder));
  if (!Append(journal::Encode(f))) return Refuse(TakeFailureCause());
  foldersMade_.insert(foldersMade_.end(), f.folders.begin(), f.folders.end());
  return true;
}

bool TRunJournal::FoldersNotMade(const std::vector<std::string>& folders) {
  if (folders.empty()) return true;
  if (!Ready()) return false;
  journal::TFoldersMade f;
  f.notMade = true;
  resolved_.clear();
  for (const auto& folder : folders) f.folders.push_back(Recorded(folder));
  if (!Append(journal::Encode(f))) return Refuse(TakeFailureCause());
  for (const std::string& folder : f.folders)
    if (auto hit = std::find(foldersMade_.rbegin(), foldersMade_.rend(), folder);
        hit != foldersMade_.rend())
      foldersMade_.erase(std::next(hit).base());
  return true;
}

bool TRunJournal::ChangedNothing() const {
  if (notDone_ < entries_) return false;
  for (const std::string& folder : foldersMade_)
    if (DirectoryExists(folder)) return false;
  return true;
}

void TRunJournal::Finish() {
  if (finished_) return;
  finished_ = true;
  if (fd_ < 0) return;
  // Every change failed (or none was made): there is nothing to take back, and a run of no
  // files would stand in the way of the one before it.
  if (ChangedNothing()) {
    Unmap();
    ::close(fd_);
    fd_ = -1;
    ::unlink((folder_ + "/" + id_ + ".journal").c_str());
    id_.clear();
    // The files kept for renames that did not happen have no journal now: they go with it.
    TJournalStore(folder_).ApplyRetention(settings_, id_);
    return;
  }
  if (!Append(journal::EncodeRunEnd(NowNs()))) ClearFailureCause();
  Unmap();
  // The space reserved and not used goes back; should that fail, its zeros read as the end.
  static_cast<void>(::ftruncate(fd_, length_));
  // Once per run rather than per entry: a flush per file would cost every file a disk
  // write. The entries reach the page cache before each change, so a killed program
  // loses none of them.
  ::fdatasync(fd_);
  ::close(fd_);  // drops the lock
  fd_ = -1;
  // Again now that the run has its bytes: the journal stays within the limits after it.
  TJournalStore(folder_).ApplyRetention(settings_, id_);
}

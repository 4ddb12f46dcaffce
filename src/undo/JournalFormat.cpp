#include "undo/JournalFormat.h"

#include <cstring>
#include <map>

#include "core/ByteReader.h"
#include "undo/TagRegions.h"

namespace journal {

namespace {

std::uint32_t Check(std::span<const std::uint8_t> data) {
  return static_cast<std::uint32_t>(Hash64(data, 0x4A4F55524E4C));
}

void U64(ByteWriter& w, std::uint64_t v) {
  w.u32be(static_cast<std::uint32_t>(v >> 32));
  w.u32be(static_cast<std::uint32_t>(v));
}
void I64(ByteWriter& w, std::int64_t v) {
  U64(w, static_cast<std::uint64_t>(v));
}
void Text(ByteWriter& w, const std::string& s) {
  w.u32be(static_cast<std::uint32_t>(s.size()));
  w.chars(s);
}
void Bytes(ByteWriter& w, const std::vector<std::uint8_t>& b) {
  w.u32be(static_cast<std::uint32_t>(b.size()));
  w.bytes(b);
}

std::uint64_t U64(ByteReader& r) {
  const std::uint64_t high = r.u32be();
  return (high << 32) | r.u32be();
}
std::int64_t I64(ByteReader& r) {
  return static_cast<std::int64_t>(U64(r));
}
std::string Text(ByteReader& r) {
  const std::uint32_t n = r.u32be();
  return std::string(r.chars(n));
}
std::vector<std::uint8_t> Bytes(ByteReader& r, bool keep) {
  const std::uint32_t n = r.u32be();
  auto b = r.bytes(n);
  return keep ? std::vector<std::uint8_t>(b.begin(), b.end()) : std::vector<std::uint8_t>();
}

// A record built in place: its length and type first, the check appended by Done.
class TRecord {
 public:
  explicit TRecord(TRecordType type, std::size_t sizeHint = 64,
                   std::vector<std::uint8_t> reuse = {}) {
    w.data().swap(reuse);
    w.data().clear();
    w.data().reserve(sizeHint + 9);
    w.u32be(0);
    w.u8(static_cast<std::uint8_t>(type));
  }
  std::vector<std::uint8_t> Done() {
    auto& out = w.data();
    const auto length = static_cast<std::uint32_t>(out.size() - 4);
    for (int i = 0; i < 4; ++i)
      out[static_cast<std::size_t>(i)] = std::uint8_t(length >> (24 - 8 * i));
    const std::uint32_t check = Check(std::span(out).subspan(4));
    w.u32be(check);
    return w.take();
  }
  ByteWriter w;
};

}  // namespace

std::vector<std::uint8_t> FileHeader() {
  ByteWriter w;
  w.chars(std::string_view(kMagic, sizeof kMagic));
  w.u16be(kVersion);
  w.u16be(0);
  return w.take();
}

std::vector<std::uint8_t> Encode(const TRunRecord& r) {
  TRecord rec(TRecordType::Run, 64);
  ByteWriter& w = rec.w;
  I64(w, r.startedNs);
  w.u32be(r.pid);
  Text(w, r.description);
  return rec.Done();
}

std::vector<std::uint8_t> Encode(const TTagBefore& r, std::vector<std::uint8_t> reuse) {
  TRecord rec(TRecordType::TagBefore, r.path.size() + r.leading.size() + r.trailing.size() + 64,
              std::move(reuse));
  ByteWriter& w = rec.w;
  w.u32be(r.entry);
  w.u8(static_cast<std::uint8_t>((r.ends.leading ? 1 : 0) | (r.ends.trailing ? 2 : 0) |
                                 (r.patch ? 4 : 0) | (r.planned ? 8 : 0)));
  Text(w, r.path);
  I64(w, r.size);
  if (r.patch) {
    I64(w, r.leadingLength);
    w.u32be(r.patchAt);
    Bytes(w, r.patchOld);
    Bytes(w, r.patchNew);
  } else {
    // The padding at the end of a tag is stored as its length.
    const std::size_t used = LengthBeforeZeros(r.leading);
    w.u32be(static_cast<std::uint32_t>(used));
    w.bytes(std::span(r.leading).first(used));
    w.u32be(static_cast<std::uint32_t>(r.leading.size() - used));
  }
  Bytes(w, r.trailing);
  if (r.planned) {
    I64(w, r.planned->size);
    I64(w, r.planned->leading);
    I64(w, r.planned->trailing);
    U64(w, r.planned->leadingHash);
    U64(w, r.planned->hash);
  }
  return rec.Done();
}

std::vector<std::uint8_t> Encode(const TTagAfter& r, std::vector<std::uint8_t> reuse) {
  TRecord rec(TRecordType::TagAfter, 64, std::move(reuse));
  ByteWriter& w = rec.w;
  w.u32be(r.entry);
  w.u8(static_cast<std::uint8_t>((r.done ? 1 : 0) | (r.earliestNs != 0 ? 2 : 0)));
  I64(w, r.size);
  I64(w, r.mtimeNs);
  I64(w, r.leading);
  I64(w, r.trailing);
  U64(w, r.hash);
  U64(w, r.device);
  U64(w, r.inode);
  if (r.earliestNs != 0) I64(w, r.earliestNs);
  return rec.Done();
}

std::vector<std::uint8_t> Encode(const TRenameBefore& r) {
  TRecord rec(TRecordType::RenameBefore, 64);
  ByteWriter& w = rec.w;
  w.u32be(r.entry);
  w.u8(static_cast<std::uint8_t>((r.folder ? 1 : 0) | (r.replaces ? 2 : 0)));
  Text(w, r.oldPath);
  Text(w, r.newPath);
  U64(w, r.device);
  U64(w, r.inode);
  return rec.Done();
}

std::vector<std::uint8_t> Encode(const TRenameAfter& r) {
  TRecord rec(TRecordType::RenameAfter, 64);
  ByteWriter& w = rec.w;
  w.u32be(r.entry);
  w.u8(r.done ? 1 : 0);
  U64(w, r.device);
  U64(w, r.inode);
  return rec.Done();
}

std::vector<std::uint8_t> Encode(const TFoldersMade& r) {
  TRecord rec(r.notMade ? TRecordType::FoldersNotMade : TRecordType::FoldersMade, 64);
  ByteWriter& w = rec.w;
  w.u32be(static_cast<std::uint32_t>(r.folders.size()));
  for (const auto& f : r.folders) Text(w, f);
  return rec.Done();
}

std::vector<std::uint8_t> EncodeRunEnd(std::int64_t atNs) {
  TRecord rec(TRecordType::RunEnd, 64);
  ByteWriter& w = rec.w;
  I64(w, atNs);
  return rec.Done();
}

std::vector<std::uint8_t> Encode(const TUndoneBy& r) {
  TRecord rec(TRecordType::UndoneBy, 64);
  ByteWriter& w = rec.w;
  Text(w, r.runId);
  I64(w, r.atNs);
  return rec.Done();
}

std::vector<std::uint8_t> Encode(const TKept& r) {
  TRecord rec(TRecordType::Kept, 64);
  ByteWriter& w = rec.w;
  w.u32be(r.entry);
  w.u8(r.linked ? 1 : 0);
  I64(w, r.size);
  w.u32be(r.mode);
  I64(w, r.mtimeNs);
  U64(w, r.device);
  U64(w, r.inode);
  return rec.Done();
}

std::vector<std::uint8_t> Encode(const TRefilled& r) {
  TRecord rec(TRecordType::Refilled, 64);
  ByteWriter& w = rec.w;
  w.u32be(r.entry);
  U64(w, r.device);
  U64(w, r.inode);
  return rec.Done();
}

namespace {
constexpr std::string_view kKeptSuffix = ".kept";
}  // namespace

std::string KeptName(const std::string& runId, std::uint32_t entry) {
  return runId + "." + std::to_string(entry) + std::string(kKeptSuffix);
}

std::string KeptFileRun(std::string_view name) {
  if (!name.ends_with(kKeptSuffix)) return {};
  name.remove_suffix(kKeptSuffix.size());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() || name[0] == '.')
    return {};
  for (char c : name.substr(dot + 1))
    if (c < '0' || c > '9') return {};
  return std::string(name.substr(0, dot));
}

namespace {

// One record's payload into `out`; false when it does not read as its type says.
bool ParseRecord(TRecordType type, ByteReader& r, bool withTagBytes, std::uint16_t version,
                 TParsedJournal& out, std::map<std::uint32_t, std::size_t>& byEntry) {
  auto entryOf = [&](std::uint32_t entry) -> TParsedJournal::TEntry* {
    auto hit = byEntry.find(entry);
    return hit == byEntry.end() ? nullptr : &out.entries[hit->second];
  };
  switch (type) {
    case TRecordType::Run: {
      TRunRecord run;
      run.startedNs = I64(r);
      run.pid = r.u32be();
      run.description = Text(r);
      if (!r.ok()) return false;
      if (!out.run) out.run = std::move(run);
      return true;
    }
    case TRecordType::TagBefore: {
      TTagBefore b;
      b.entry = r.u32be();
      const std::uint8_t flags = r.u8();
      b.ends = {(flags & 1) != 0, (flags & 2) != 0};
      b.patch = (flags & 4) != 0;
      if ((flags & ~0x0F) != 0 || (version < 3 && (flags & 0x0C) != 0)) return false;
      b.path = Text(r);
      b.size = I64(r);
      if (b.patch) {
        b.leadingLength = I64(r);
        b.patchAt = r.u32be();
        const std::uint32_t length = r.u32be();
        const auto old = r.bytes(length);
        const std::uint32_t newLength = r.u32be();
        const auto written = r.bytes(newLength);
        // The patch lies inside the region it patches, its new bytes as long as the old.
        if (!r.ok() || b.leadingLength < 0 || b.leadingLength > b.size || newLength != length ||
            std::int64_t{b.patchAt} + std::int64_t{length} > b.leadingLength)
          return false;
        if (withTagBytes) {
          b.patchOld.assign(old.begin(), old.end());
          b.patchNew.assign(written.begin(), written.end());
        }
      } else {
        b.leading = Bytes(r, withTagBytes);
        const std::uint32_t padding = r.u32be();
        if (padding > kMaxRecord) return false;
        if (withTagBytes) b.leading.resize(b.leading.size() + padding, 0);
      }
      b.trailing = Bytes(r, withTagBytes);
      if ((flags & 8) != 0) {
        TTagPlan p;
        p.size = I64(r);
        p.leading = I64(r);
        p.trailing = I64(r);
        p.leadingHash = U64(r);
        p.hash = U64(r);
        if (p.size < 0 || p.leading < 0 || p.trailing < 0 || p.leading + p.trailing > p.size)
          return false;
        b.planned = p;
      }
      if (!r.ok() || byEntry.count(b.entry) > 0) return false;
      byEntry[b.entry] = out.entries.size();
      out.entries.emplace_back().tagBefore = std::move(b);
      return true;
    }
    case TRecordType::TagAfter: {
      TTagAfter a;
      a.entry = r.u32be();
      const std::uint8_t flags = r.u8();
      a.done = (flags & 1) != 0;
      a.size = I64(r);
      a.mtimeNs = I64(r);
      a.leading = I64(r);
      a.trailing = I64(r);
      a.hash = U64(r);
      // Journals written before the identity was kept end here.
      if (r.remaining() >= 16) {
        a.device = U64(r);
        a.inode = U64(r);
      }
      // A time span rather than the time: a zero start would read as a time told exactly.
      if ((flags & 2) != 0 && ((a.earliestNs = I64(r)) == 0 || a.earliestNs > a.mtimeNs))
        return false;
      auto* e = entryOf(a.entry);
      if (!r.ok() || e == nullptr || !e->tagBefore) return false;
      e->tagAfter = a;
      return true;
    }
    case TRecordType::RenameBefore: {
      TRenameBefore b;
      b.entry = r.u32be();
      const std::uint8_t flags = r.u8();
      b.folder = (flags & 1) != 0;
      b.replaces = (flags & 2) != 0;
      b.oldPath = Text(r);
      b.newPath = Text(r);
      b.device = U64(r);
      b.inode = U64(r);
      if (!r.ok() || byEntry.count(b.entry) > 0) return false;
      byEntry[b.entry] = out.entries.size();
      out.entries.emplace_back().renameBefore = std::move(b);
      return true;
    }
    case TRecordType::RenameAfter: {
      TRenameAfter a;
      a.entry = r.u32be();
      a.done = r.u8() != 0;
      a.device = U64(r);
      a.inode = U64(r);
      auto* e = entryOf(a.entry);
      if (!r.ok() || e == nullptr || !e->renameBefore) return false;
      e->renameAfter = a;
      return true;
    }
    case TRecordType::FoldersMade:
    case TRecordType::FoldersNotMade: {
      TFoldersMade f;
      f.notMade = type == TRecordType::FoldersNotMade;
      const std::uint32_t n = r.u32be();
      // Each folder takes at least its four length bytes.
      if (n > r.remaining() / 4) return false;
      for (std::uint32_t i = 0; i < n && r.ok(); ++i) f.folders.push_back(Text(r));
      if (!r.ok()) return false;
      out.entries.emplace_back().foldersMade = std::move(f);
      return true;
    }
    case TRecordType::RunEnd:
      out.endedNs = I64(r);
      out.ended = r.ok();
      return r.ok();
    case TRecordType::Kept: {
      TKept k;
      k.entry = r.u32be();
      k.linked = r.u8() != 0;
      k.size = I64(r);
      k.mode = r.u32be();
      k.mtimeNs = I64(r);
      k.device = U64(r);
      k.inode = U64(r);
      auto* e = entryOf(k.entry);
      if (!r.ok() || e == nullptr || !e->renameBefore) return false;
      e->kept = std::move(k);
      return true;
    }
    case TRecordType::Refilled: {
      TRefilled f;
      f.entry = r.u32be();
      f.device = U64(r);
      f.inode = U64(r);
      auto* e = entryOf(f.entry);
      if (!r.ok() || e == nullptr || !e->renameBefore) return false;
      e->refilled = f;
      return true;
    }
    case TRecordType::UndoneBy: {
      TUndoneBy u;
      u.runId = Text(r);
      u.atNs = I64(r);
      if (!r.ok()) return false;
      out.undoneBy = std::move(u);
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// Whether a whole record with a sound check begins at `at`.
bool SoundRecordAt(std::span<const std::uint8_t> data, std::size_t at) {
  ByteReader r(data.subspan(at));
  const std::uint32_t length = r.u32be();
  if (!r.ok() || length == 0 || length > kMaxRecord || r.remaining() < std::size_t{length} + 4)
    return false;
  auto body = r.bytes(length);
  if (body[0] < static_cast<std::uint8_t>(TRecordType::Run) ||
      body[0] > static_cast<std::uint8_t>(TRecordType::Refilled))
    return false;
  return r.u32be() == Check(body);
}

// Whether a sound record begins anywhere after `from`. A kill leaves the damaged record last
// (or zeros after it); a sound one behind it means the file itself was damaged.
bool SoundRecordAfter(std::span<const std::uint8_t> data, std::size_t from) {
  for (std::size_t at = from + 1; at + 9 <= data.size(); ++at)
    if (SoundRecordAt(data, at)) return true;
  return false;
}

}  // namespace

THeaderState CheckHeader(std::span<const std::uint8_t> data, std::uint16_t& version) {
  ByteReader r(data);
  const std::string_view magic = r.chars(sizeof kMagic);
  version = r.u16be();
  r.u16be();
  if (!r.ok()) return THeaderState::NoJournal;
  if (magic == std::string_view(kMagic, sizeof kMagic))
    return version >= kOldestVersion && version <= kVersion ? THeaderState::Sound
                                                            : THeaderState::OtherVersion;
  // Bytes that are no journal at all have no record where the first one would be.
  return SoundRecordAt(data, kHeaderSize) ? THeaderState::Damaged : THeaderState::NoJournal;
}

std::optional<TParsedJournal> Parse(std::span<const std::uint8_t> data, bool withTagBytes) {
  ByteReader r(data);
  if (r.chars(sizeof kMagic) != std::string_view(kMagic, sizeof kMagic)) return std::nullopt;
  const std::uint16_t version = r.u16be();
  if (version < kOldestVersion || version > kVersion) return std::nullopt;
  r.u16be();
  if (!r.ok()) return std::nullopt;
  TParsedJournal out;
  out.soundLength = r.position();
  std::map<std::uint32_t, std::size_t> byEntry;
  // Past the last byte that is not zero lies the space reserved ahead and not used (a last
  // record may end in zeros: it is read whole all the same).
  const std::size_t used = LengthBeforeZeros(data);
  while (r.position() < used) {
    const std::size_t start = r.position();
    const std::uint32_t length = r.u32be();
    if (!r.ok() || length == 0 || length > kMaxRecord || r.remaining() < std::size_t{length} + 4) {
      out.damagedTail = true;
      out.damaged = SoundRecordAfter(data, start);
      break;
    }
    auto body = r.bytes(length);
    const std::uint32_t check = r.u32be();
    if (check != Check(body)) {
      out.damagedTail = true;
      out.damaged = SoundRecordAfter(data, start);
      break;
    }
    ByteReader payload(body.subspan(1));
    const auto type = static_cast<TRecordType>(body[0]);
    if (!ParseRecord(type, payload, withTagBytes, version, out, byEntry) || !payload.atEnd()) {
      out.damagedTail = true;
      out.damaged = SoundRecordAfter(data, start);
      break;
    }
    out.soundLength = r.position();
  }
  return out;
}

}  // namespace journal

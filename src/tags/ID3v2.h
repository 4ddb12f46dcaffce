#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tags/ID3v2File.h"

class ByteWriter;
class TCodePage;
class TReadFile;
class TUpdateFile;

namespace id3v2 {
// What the fields of a tag's frames read as.
struct TFieldTexts {
  std::string title, artist, album, trackText, year, genre, genreText, comment,
      commentLang = "eng", link, composer, encoder, copyright, language, audioSize, disc;
};
// Which of a tag's frames the fields read (by FrameTable slot, -1: none) and which are
// carried over, as indices into the frames.
struct TFrameRoles {
  std::array<int, 18> slot{};
  std::vector<std::size_t> kept;
};
}  // namespace id3v2

// The ID3v2 tag at the start of a file: reads versions 2.2-2.4, writes 2.3. Thirteen named
// fields come from the 18 frames of FrameTable; every other frame of the tag is kept as it
// is (converted to 2.3 where that is mechanical) and written back. Texts are UTF-8.
class TID3v2 {
 public:
  // A frame carried over unchanged (in 2.3 form) by the next write.
  struct TKeptFrame {
    std::string id;                  // four characters
    std::uint16_t flags = 0;         // 2.3 frame flags
    std::vector<std::uint8_t> data;  // frame body as it is written
  };

  explicit TID3v2(const TCodePage& codePage);

  void Clear();
  bool ReadTag(const std::string& fileName);
  // Reads from a file the caller already opened (same result as ReadTag).
  bool ReadTag(const TReadFile& file);
  // Writes the fields as a 2.3 tag, carrying over the other frames of the tag the file
  // holds now, so an object never writes one file's frames into another.
  bool WriteTag(const std::string& fileName);
  // The same write through `file`, which the caller opened read-write on `fileName`. An
  // in-place write leaves it open, sure to be written once the caller's Close succeeds; a
  // rebuild of the file closes it, and runs `alsoInRebuild` on the new file before it
  // takes the old one's place. `before`, when given, is told the new tag before anything
  // is written.
  bool WriteTag(TUpdateFile& file, const std::string& fileName,
                const id3v2::TRebuildStep& alsoInRebuild = {},
                const id3v2::TBeforeWrite& before = {});
  // False, and nothing changed, when the file has no tag or its tag's end is not known. The
  // file is rebuilt without the tag; `alsoInRebuild` runs on the new file before it takes
  // the old one's place (the ID3v1 removal of the same change, say).
  bool RemoveTag(const std::string& fileName, const id3v2::TRebuildStep& alsoInRebuild = {});
  // The whole tag (padding included) the last successful write through a file wrote, until
  // the next write; empty when it is not kept (a large tag, or a failed write).
  std::span<const std::uint8_t> WrittenTag() const {
    return std::span(tagBuffer_).first(std::min(writtenLength_, tagBuffer_.size()));
  }
  // Whether that write rebuilt the file, and the new file's stamp then.
  bool WrittenByRebuild() const { return rebuilt_.size >= 0; }
  const id3v2::TFileStamp& RebuildStamp() const { return rebuilt_; }

  // Setters store the value with leading and trailing blanks removed.
  void SetTitle(std::string_view v);
  void SetArtist(std::string_view v);
  void SetAlbum(std::string_view v);
  void SetYear(std::string_view v);
  void SetGenre(std::string_view v);
  void SetComment(std::string_view v);
  void SetComposer(std::string_view v);
  void SetEncoder(std::string_view v);
  void SetCopyright(std::string_view v);
  void SetLanguage(std::string_view v);
  void SetLink(std::string_view v);
  void SetDiscNumber(std::string_view v);
  // Marks the track as set: the written TRCK is then the number alone.
  void SetTrack(std::uint16_t v);
  // Whether SetTrack was called since the last read (or Clear): the TRCK text is then
  // rewritten as the number.
  bool TrackSet() const { return trackSet_; }

  bool Exists() const { return exists_; }
  std::uint8_t Version() const { return version_; }
  // Whole tag size including header (and footer); 0 when absent.
  std::int32_t Size() const { return size_; }
  // Title, artist and album read as the file will read them: a cleared one takes its
  // fallback frame's text (TIT1, TOPE, TOAL), which a write keeps.
  const std::string& Title() const { return title_.empty() ? titleFallback_ : title_; }
  const std::string& Artist() const { return artist_.empty() ? artistFallback_ : artist_; }
  const std::string& Album() const { return album_.empty() ? albumFallback_ : album_; }
  std::uint16_t Track() const { return track_; }
  const std::string& TrackText() const { return trackText_; }
  const std::string& Year() const { return year_; }
  const std::string& Genre() const { return genre_; }
  const std::string& Comment() const { return comment_; }
  const std::string& Composer() const { return composer_; }
  const std::string& Encoder() const { return encoder_; }
  const std::string& Copyright() const { return copyright_; }
  const std::string& Language() const { return language_; }
  const std::string& Link() const { return link_; }
  const std::string& AudioSizeText() const { return audioSizeText_; }
  const std::string& DiscNumber() const { return discNumber_; }

  // Identifiers of the frames kept outside the managed fields, in tag order.
  std::vector<std::string> OtherFrameIds() const;
  const std::vector<TKeptFrame>& KeptFrames() const { return kept_; }
  // Frames of the last read that cannot be carried into a 2.3 tag and will be dropped.
  int DroppedFrameCount() const { return droppedFrames_; }
  // Frames the last read found in the tag (those dropped not counted); 0 for a tag of an
  // unknown version or one whose frames could not be read, which gives no fields.
  int FramesRead() const { return framesRead_; }
  // File offset of the first byte of the tag that the last read could not account for
  // (neither a frame nor zero padding), -1 when the tag is sound. Such a tag is never
  // written over or removed: WriteTag and RemoveTag refuse it and say why.
  std::int64_t DamagedAt() const { return damagedAt_; }
  // Identifiers of the frames of the last read that have no 2.3 form, in tag order. A write
  // would lose them, so WriteTag refuses such a tag (RemoveTag, asked to lose it, does not).
  const std::vector<std::string>& UnwritableFrames() const { return unwritable_; }
  // Where WriteTag's refusal points: DamagedAt, else the file offset of the first frame
  // without a 2.3 form; -1 when a write is not refused for what the tag holds.
  std::int64_t WriteRefusedAt() const;
  // What WriteTag would do with the fields over the tag of the last read, found without
  // touching the file: nullopt when it would refuse (the failure cause says why, when there
  // is one), else whether it would rebuild the file rather than write in place.
  std::optional<bool> PlanWrite();
  // Whether RemoveTag would refuse the tag of the last read (the failure cause says why,
  // when there is one).
  bool RemovalRefused() const;

 private:
  // Fills the fields and the kept frames (copies) from the frames of a tag of `version`;
  // with `keepReadOut` (the frames being loaded_.frames) also loaded_'s roles and read-out.
  void ApplyFrames(const std::vector<TKeptFrame>& frames, std::uint8_t version, bool keepReadOut);
  // The frames of the new tag: the fields, then what the file's tag had beyond them.
  void RenderFrames(ByteWriter& out, const std::vector<TKeptFrame>& old,
                    std::uint8_t oldVersion) const;
  std::string TrackToWrite() const;
  bool WriteThrough(TUpdateFile& file, const std::string& fileName, bool close,
                    const id3v2::TRebuildStep& alsoInRebuild = {},
                    const id3v2::TBeforeWrite& before = {});
  // The write for a file that does not open read-write: read, then written by name.
  bool WriteTagThroughReadOnlyOpen(const std::string& fileName);
  void NoteWritten(std::size_t tagSize);
  // True, with the failure cause set, when `damagedAt` marks bytes a write would lose.
  static bool RefuseDamaged(std::int64_t damagedAt);
  // The same for a write of the loaded tag, which would also lose its unwritable frames.
  bool RefuseWrite() const;
  // A removal needs the tag's end: true, with the cause set, when it is not known.
  static bool RefuseUnknownEnd(bool hasHeader, std::int64_t trustedSize);

  const TCodePage* codePage_;
  bool exists_ = false;
  std::uint8_t version_ = 0;
  std::int32_t size_ = 0;
  std::string title_, artist_, album_;
  std::string titleFallback_, artistFallback_, albumFallback_;  // their fallback frames' texts
  std::uint16_t track_ = 0;
  bool trackSet_ = false;
  std::string trackText_, year_, genre_, comment_, composer_, encoder_, copyright_, language_,
      link_, audioSizeText_, discNumber_;
  // The TCON text of the last read and the genre it gave: written back while the genre
  // is the one read.
  std::string genreText_, genreRead_;
  std::string commentLang_ = "eng";  // language of the COMM the comment came from
  std::vector<TKeptFrame> kept_;
  std::vector<TKeptFrame> keptSpare_;  // kept frames of earlier reads, for their buffers
  int droppedFrames_ = 0;
  int framesRead_ = 0;
  std::int64_t damagedAt_ = -1;
  std::vector<std::string> unwritable_;
  std::int64_t unwritableAt_ = -1;
  // The tag as the last read through an open file found it, for a write that follows that
  // load at once through the same descriptor (TLoadBasis::AsLoaded): it then needs no
  // second scan of the bytes. The frames' buffers serve every scan, from file to file.
  struct TLoadedTag {
    std::uint64_t loadId = 0;  // TReadFile::LoadId of that load; 0: nothing to go by
    bool hasHeader = false;
    std::uint8_t version = 0;
    std::int64_t trustedSize = 0;
    std::int64_t damagedAt = -1;
    std::vector<std::string> unwritable;
    std::vector<TKeptFrame> frames;  // in the tag's order, as scanned
    // Once a read applied `frames`: their roles and what the fields read, so a write need
    // not work them out again.
    bool readOutKnown = false;
    id3v2::TFrameRoles roles;
    id3v2::TFieldTexts readOut;
    // Takes a fresh scan (its frames move here), not tied to any load yet.
    template <class TScanned>
    void Keep(TScanned& scanned);
  } loaded_;
  std::vector<std::uint8_t> readBuffer_, tagBuffer_;
  std::size_t writtenLength_ = 0;  // of the tag in tagBuffer_ the last write wrote
  id3v2::TFileStamp rebuilt_;
};

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TCodePage;
class TReadFile;
class TUpdateFile;

// Puts `data` over the bytes of `file` from `from` on and ends the file after them, as a
// trailing tag write does. When the file grows, the part past the old end is written first:
// a full disk then fails before any old byte is touched, and cutting the file back restores
// it.
bool ReplaceFileEnd(const TUpdateFile& file, std::int64_t from, std::span<const std::uint8_t> data);

// The 148 genre names, indices 0-79 of the ID3v1 standard and 80-147 of its common extension.
extern const std::array<std::string_view, 148> GenreNames;

// The 128-byte ID3v1 tag at the end of a file, with the Lyrics3 v2 block before it.
// Texts are UTF-8 in memory and stored in the file in the given 8-bit code page; lengths
// (the 30-byte fields, "31 characters or longer") count the code page's bytes.
class TID3v1 {
 public:
  explicit TID3v1(const TCodePage& codePage);

  void Clear();
  bool ReadTag(const std::string& fileName);
  // Reads from a file the caller already opened (same result as ReadTag).
  bool ReadTag(const TReadFile& file);
  bool WriteTag(const std::string& fileName);
  // The same write through a file the caller opened read-write, left open: the bytes are
  // only sure to be written once the caller's Close succeeds.
  bool WriteTag(TUpdateFile& file);
  bool RemoveTag(const std::string& fileName);
  // The same cut of a file the caller opened read-write (a rebuilt file before it takes the
  // old one's place, say), left open.
  bool RemoveTag(TUpdateFile& file);
  // Whether WriteTag would refuse the fields (a Lyrics3 value too long for its block),
  // found without touching the file.
  bool WriteRefused() const { return !RenderLyrics3().has_value(); }
  // A text field as a read of the tag the write would leave gives it back: in the code page
  // (letters it lacks folded), cut to `width` bytes unless the write keeps its long form in
  // a Lyrics3 block. Tells whether a write changes a field at all.
  std::string AsStored(std::string_view utf8, std::size_t width) const;
  // The Lyrics3 block and tag the last successful write put at the file's end, until the
  // next write; empty after a failed one.
  const std::vector<std::uint8_t>& WrittenTrailing() const { return writtenTrailing_; }
  // The Lyrics3 block and tag a write would put in place of the file's trailing tags (where
  // it takes their place); nullopt when it would refuse the fields.
  std::optional<std::vector<std::uint8_t>> PlannedTrailing() const;

  // Setters, as ReadTag itself uses them.
  void SetTitle(std::string_view v);
  void SetArtist(std::string_view v);
  void SetAlbum(std::string_view v);
  void SetComment(std::string_view v);
  void SetYear(std::string_view v);
  void SetTrack(std::uint8_t v);
  void SetGenre(std::string_view name);
  void SetGenreIndex(std::uint8_t v);
  void SetLyrics(std::string_view v) { lyrics_ = v; }
  void SetLyricsAuthor(std::string_view v) { lyricsAuthor_ = v; }
  void SetImageLinks(std::string_view v) { imageLinks_ = v; }

  // Read-outs: the long field when not empty, else the short one.
  const std::string& Title() const { return longTitle_.empty() ? title_ : longTitle_; }
  const std::string& Artist() const { return longArtist_.empty() ? artist_ : longArtist_; }
  const std::string& Album() const { return longAlbum_.empty() ? album_ : longAlbum_; }
  const std::string& Comment() const { return longComment_.empty() ? comment_ : longComment_; }
  const std::string& Year() const { return year_; }
  std::uint8_t Track() const { return track_; }
  std::string TrackText() const;
  std::uint8_t GenreIndex() const { return genreIndex_; }
  std::string Genre() const;
  bool Exists() const { return exists_; }
  std::uint8_t Version() const { return version_; }
  bool LyricsPresent() const { return lyricsPresent_; }
  std::int32_t LyricsSize() const { return lyricsSize_; }
  const std::string& LongTitle() const { return longTitle_; }
  const std::string& LongArtist() const { return longArtist_; }
  const std::string& LongAlbum() const { return longAlbum_; }
  const std::string& LongComment() const { return longComment_; }
  const std::string& ImageLinks() const { return imageLinks_; }
  const std::string& LyricsAuthor() const { return lyricsAuthor_; }
  const std::string& Lyrics() const { return lyrics_; }
  // The Lyrics3 fields from the first one the read did not take (an unknown name) to the
  // end of the block, in the code page, as they stand: a write puts them back after the
  // fields it writes.
  const std::string& UnreadLyricsFields() const { return lyricsTail_; }
  // Bytes after the audio: Lyrics3 block (LyricsSize + 15) and the 128-byte tag.
  std::int64_t TrailingTagSize() const;

 private:
  // The Lyrics3 block and the tag over the old ones; with `close` the file is closed (and
  // its result counted) before the object notes the new tag.
  bool WriteTrailing(TUpdateFile& file, const std::vector<std::uint8_t>& block, bool close);
  // Cuts the Lyrics3 block and the tag off the file; with `close` the file is closed (and
  // its result counted) before the object notes them gone.
  bool CutTrailing(TUpdateFile& file, bool close);
  // What the end of the file holds, read into the object; false on a read error.
  bool ScanTagArea(const TReadFile& file, bool parseFields);
  void ParseTag(std::span<const std::uint8_t> tag);
  void ParseLyricsFields(std::span<const std::uint8_t> block);
  bool ApplyLyricsField(std::string_view name, std::string_view data);
  void SetTextField(std::string& shortField, std::string& longField, std::string_view v);
  void SetTextFieldFromTag(std::string& shortField, std::string& longField, std::string_view bytes);
  void SetLongField(const std::string& shortField, std::string& longField) const;
  void SetTrailerState(bool exists, bool lyricsPresent, std::int32_t lyricsSize);
  // The 128 bytes to write, and the Lyrics3 block (empty when none is due; nullopt when a
  // value does not fit its length field).
  std::vector<std::uint8_t> RenderTag() const;
  std::optional<std::vector<std::uint8_t>> RenderLyrics3() const;
  void PutText(std::vector<std::uint8_t>& out, std::string_view utf8, std::size_t width) const;
  void PutText(std::vector<std::uint8_t>& out, std::size_t at, std::string_view utf8,
               std::size_t width) const;
  // Marks `field` changed when `set` changes what `readOut` gives.
  template <class Get, class Set>
  void SetTracked(unsigned field, Get readOut, Set set);

  const TCodePage* codePage_;
  bool exists_ = false;
  std::uint8_t version_ = 1;
  std::string title_, artist_, album_, year_, comment_;
  std::uint8_t track_ = 0;
  std::uint8_t genreIndex_ = 255;
  bool lyricsPresent_ = false;
  std::int32_t lyricsSize_ = 0;
  std::string longArtist_, longAlbum_, longTitle_, longComment_;
  std::string imageLinks_, lyricsAuthor_, lyrics_;
  std::string lyricsTail_;
  // The known Lyrics3 fields as the last read found them, in their order, and the values
  // they gave: a field whose value was not changed since is written back with its own
  // bytes (blanks, lone CRs and all).
  struct TReadField {
    std::string name;
    std::string data;  // in the code page, as it stood
  };
  std::vector<TReadField> lyricsRead_;
  struct TLyricsValues {
    std::string album, artist, title, comment, author, lyrics, images;
  };
  TLyricsValues lyricsReadOut_;
  TLyricsValues LyricsValues() const;
  // The value field `name` writes now, and whether it is the one the read gave.
  std::pair<const std::string*, bool> LyricsValue(std::string_view name) const;
  // The 128 bytes the last read found, and which fields were changed since: a field not
  // changed is written back with its own bytes, those after a zero byte included.
  std::array<std::uint8_t, 128> readTag_{};
  bool readTagValid_ = false;
  unsigned changed_ = 0;
  std::vector<std::uint8_t> writtenTrailing_;
};

// Where the trailing tags of the open file (the Lyrics3 block and the 128-byte tag) begin,
// as a write or a removal of them finds them: the file's size when it has neither; nullopt
// on a read error.
std::optional<std::int64_t> TrailingTagsStart(const TReadFile& file);
std::optional<std::int64_t> TrailingTagsStart(const TUpdateFile& file);

#pragma once

// The workers of the CD-database lookup: the album list of a folder, the read of one album,
// and the writers that put an album into the folder's files, file i getting track i.

#include <functional>
#include <memory>
#include <string>

#include "core/HttpRequest.h"

#include "core/thRorirozBaseThread.h"
#include "freedb/clFreeDBBase.h"
#include "writing/TagFields.h"
#include "writing/thWritingBase.h"

// The folder as a CD: the lengths of its files, then the discid and query commands. `done`
// gets the lookup on the user-interface thread when the run ends.
class Tth_GettingAlbums : public Vor_ArarozeVidiRideva {
 public:
  Tth_GettingAlbums(IOperationHost& host, TWindowHandle owner, TFreeDBBase client,
                    std::string server, bool SubDir, std::string Directory,
                    std::function<void(const TFreeDBLookup&)> done);

 protected:
  void Execute() override;

 private:
  TFreeDBBase client_;
  std::string server_;
  bool subDir_;
  std::string directory_;
  TFreeDBLookup result_;
  // Shared with the progress window's Stop, which abandons the request at once.
  std::shared_ptr<THttpAbort> abort_ = std::make_shared<THttpAbort>();
};

// One album entry: the read command for a category and disc ID.
class Tth_ReadingAlbum : public Vor_ArarozeVidiRideva {
 public:
  Tth_ReadingAlbum(IOperationHost& host, TWindowHandle owner, TFreeDBBase client,
                   std::string server, std::string discId, std::string category,
                   std::function<void(const TFreeDBReply&)> done);

 protected:
  void Execute() override;

 private:
  TFreeDBBase client_;
  std::string server_, discId_, category_;
  TFreeDBReply result_;
  std::shared_ptr<THttpAbort> abort_ = std::make_shared<THttpAbort>();
};

// Writes an album into the files of the folder in collection order: the fields of the mask
// among Artist, Album, Title, Year, Track, Genre and Comment; file i gets track i + 1. A file
// past the entry's last track is skipped.
class Tth_FreeDB : public Tth_WritingBase {
 public:
  Tth_FreeDB(IOperationHost& host, TWindowHandle owner, std::string Directory, bool SubDir,
             std::uint8_t TagVersionSet, bool Confirm, bool NoWarning, CD_record record,
             TagFieldMask mask, std::string codePage = "ISO-8859-1");

  // Whether the entry has a track for file `index`.
  static bool HasTrack(const CD_record& record, std::size_t index);
  // Files of a folder of `files` that the entry has no track for.
  static std::size_t FilesWithoutTrack(const CD_record& record, std::size_t files) {
    return files > record.Tracks ? files - record.Tracks : 0;
  }
  // What file `index` receives, field by field (TagFieldValues order).
  static TagFieldValues ValuesForFile(const CD_record& record, std::size_t index);

 protected:
  void Execute() override;

  CD_record Record;
  TagFieldMask FieldMask;
};

// The album of a local entry file's text, parsed when the run starts; a text that is no
// xmcd entry ends the run before its first file.
class Tth_FreeDB_LocalFile : public Tth_FreeDB {
 public:
  Tth_FreeDB_LocalFile(IOperationHost& host, TWindowHandle owner, std::string Directory,
                       std::string entryText, TagFieldMask mask, bool NoWarning, bool Confirm,
                       std::uint8_t TagVersionSet, bool SubDir,
                       std::string codePage = "ISO-8859-1");

 protected:
  void Execute() override;

 private:
  std::string entryText_;
};

// The album info text: artist, album, year and genre, a blank line, then every track up to
// the first without a title with its extended data.
std::string AlbumInfoText(const CD_record& record);
// "No match or connection error", with the reason after a colon when there is one.
std::string NoMatchText(const std::string& reason);
// The fields a lookup writes by default: artist, album, title, year, track and genre.
inline constexpr TagFieldMask kFreeDBDefaultMask = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20;
// The fields the writer knows: those of the default and Comment.
inline constexpr TagFieldMask kFreeDBFieldsMask = kFreeDBDefaultMask | 0x40;

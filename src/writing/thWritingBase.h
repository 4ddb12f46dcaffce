#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/FileUtils.h"
#include "core/TagChange.h"
#include "core/thRorirozBaseThread.h"

class TMPEGaudio;
struct TLoadParts;

// A host that also wants to see what each confirmed write would change (the command line's
// dry run). A host that implements it is told just before every write question.
class ITagChangeObserver {
 public:
  virtual ~ITagChangeObserver() = default;
  virtual void TagChanges(const std::string& path, const std::vector<TTagChange>& changes) = 0;
};

// What every tag-changing worker shares: the folder, the tag versions to write, the
// question before a change and the saving of the two tags.
class Tth_WritingBase : public Vor_ArarozeVidiRideva {
 public:
  static constexpr std::uint8_t kID3v1 = 1;
  static constexpr std::uint8_t kID3v2 = 2;

  Tth_WritingBase(IOperationHost& host, TWindowHandle owner, std::string Directory, bool SubDir,
                  std::uint8_t TagVersionSet, bool Confirm, bool NoWarning,
                  std::string codePage = "ISO-8859-1");

 protected:
  // The optional question, then ID3v2 and ID3v1 as TagVersionSet says, each only when one
  // of its fields differs from the load. Raises EWritingTag2Error / EWritingTag1Error.
  // False, with the file's outcome noted, when nothing was due (Unchanged, no question) or
  // the user declined (Skipped).
  bool ConfirmAndSave(const std::string& path, TMPEGaudio& audio);
  // The write question for `path` when Confirm is on; true when the change may go ahead.
  bool AskWriteConfirmation(const std::string& path, const std::vector<TTagChange>& changes);

  std::vector<std::string> CollectFiles();
  // LoadFile, raising EReadingFileError; remembers the loaded fields, which tell what a
  // write would change.
  // ForWriting lets ConfirmAndSave write through the descriptor of the load.
  void LoadAudio(TMPEGaudio& audio, const std::string& path,
                 TOpenMode mode = TOpenMode::ForWriting);
  // LoadAudio of the tag versions TagVersionSet writes, without the audio: for a worker
  // that reads nothing else of the file (the other version reads as absent).
  void LoadWrittenTags(TMPEGaudio& audio, const std::string& path);
  // The per-file loop with the writers' error set (reading and writing errors). A file
  // reached before under another name is not processed again: unchanged, the reason naming
  // that name.
  void ForEachWriterFile(const std::vector<std::string>& files,
                         const std::function<void(std::size_t, const std::string&)>& process);
  // A preview's stand-in for the write of the tags due: raises the per-file error the real
  // write would raise before it touches the file (no write access, a tag it refuses).
  void PlanTagWrite(const std::string& path, TMPEGaudio& audio, bool v1, bool v2);
  // Whether the write could open `path` for writing (the failure cause set when not), and
  // whether a rebuild could put a new file beside it.
  static bool MayWriteFile(const std::string& path);
  static bool MayRebuildIn(const std::string& path);
  bool WritesID3v1() const { return (TagVersionSet & kID3v1) != 0; }
  bool WritesID3v2() const { return (TagVersionSet & kID3v2) != 0; }
  ITagChangeObserver* Observer() const { return observer_; }
  // After a change that built `path` anew (another inode): a later name of it (a symlink)
  // is known by the new one too.
  void NoteRebuiltFile(const std::string& path, const TMPEGaudio& audio);
  // `path` as "./sub/x.mp3" below Directory, else whole.
  std::string ShownBelowFolder(const std::string& path) const;

  std::string Directory;
  bool SubDir;
  std::uint8_t TagVersionSet;
  bool Confirm;
  bool NoWarning;
  std::string CodePageName;

 private:
  // The fields of the versions written that differ from the load, and which versions.
  struct TChanges {
    std::vector<TTagChange> fields;
    bool v1 = false, v2 = false;
  };
  TChanges ChangesSinceLoad(const TMPEGaudio& audio);
  void LoadParts(TMPEGaudio& audio, const std::string& path, TOpenMode mode, TLoadParts parts);

  ITagChangeObserver* observer_ = nullptr;
  // The files loaded by this run (or the host's runs together), with the first name each
  // was reached by; set during ForEachWriterFile. Thrown from the load of a later name.
  TReachedFiles* reached_ = nullptr;
  // The identities the file in hand was loaded or rebuilt under, in its step.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stepFiles_;
  // The lock on the folder of the files being written (see TFolderLock); set during
  // ForEachWriterFile.
  TFolderLock* folderLock_ = nullptr;
  struct TReachedBefore {
    std::string path;
  };
  // The fields of the versions written as loaded, and as they stand before the write;
  // their strings serve every file.
  std::vector<std::string> loadedV2_, loadedV1_, nowV2_, nowV1_;
};

#include "tools/thUnfilledFiles_Loading.h"

#include <vector>

#include "core/Exceptions.h"
#include "core/functions.h"
#include "tags/MPEGaudio.h"

Tth_UnfilledFiles_Loading::Tth_UnfilledFiles_Loading(
    IOperationHost& host, TWindowHandle owner, std::string Directory, bool SubDir, bool NoWarning,
    std::shared_ptr<TUnfilledFilesList> list, std::string codePage, std::function<void()> onEnd)
    : Vor_ArarozeVidiRideva(host, owner),
      Directory(std::move(Directory)),
      SubDir(SubDir),
      NoWarning(NoWarning),
      CodePageName(std::move(codePage)),
      list_(std::move(list)) {
  list_->Clear();
  OnTerminate = std::move(onEnd);
}

void Tth_UnfilledFiles_Loading::Execute() {
  std::vector<std::string> files = ListRunFiles(Directory, SubDir, NoWarning);
  if (files.empty()) return;
  list_->Reserve(files.size());
  TMPEGaudio audio(CodePageName);
  ForEachFile(files, NoWarning, kCatchReading, [&](std::size_t, const std::string& path) {
    if (!audio.LoadFile(path)) throw EReadingFileError("Could not read the file.");
    list_->Append(MakeUnfilledFileInfo(path, audio));
    NoteFileOutcome(TFileOutcome::Unchanged);  // files are only read
  });
}

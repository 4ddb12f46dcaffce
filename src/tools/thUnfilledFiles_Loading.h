#pragma once

#include <memory>
#include <string>

#include "core/thRorirozBaseThread.h"
#include "tools/UnfilledFilter.h"

// Reads every file of the folder once and appends its record to the list the finder window
// filters. A file that cannot be read gets no record (and its message, unless NoWarning).
// The list is shared, so it outlives the worker whichever ends first.
class Tth_UnfilledFiles_Loading : public Vor_ArarozeVidiRideva {
 public:
  // Empties `list`. `onEnd` becomes the end notice (OnTerminate), run on the user-interface
  // thread once every record is in.
  Tth_UnfilledFiles_Loading(IOperationHost& host, TWindowHandle owner, std::string Directory,
                            bool SubDir, bool NoWarning, std::shared_ptr<TUnfilledFilesList> list,
                            std::string codePage = "ISO-8859-1", std::function<void()> onEnd = {});

 protected:
  void Execute() override;

  std::string Directory;
  bool SubDir;
  bool NoWarning;
  std::string CodePageName;

 private:
  std::shared_ptr<TUnfilledFilesList> list_;
};

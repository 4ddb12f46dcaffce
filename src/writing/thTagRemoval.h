#pragma once

#include "writing/thWritingBase.h"

// Removes the ID3v2 and/or ID3v1 tag (with its Lyrics3 block) from every file of the folder.
class Tth_TagRemoval : public Tth_WritingBase {
 public:
  using Tth_WritingBase::Tth_WritingBase;

 protected:
  void Execute() override;
  // The optional question, then the removal of the selected tags the file carries. Raises
  // EWritingTag2Error / EWritingTag1Error. False when the user declined.
  bool ConfirmAndRemove(const std::string& path, TMPEGaudio& audio);
  // A preview's stand-in for the removal: the per-file error the real one would raise
  // before it touches the file.
  void PlanRemoval(const std::string& path, TMPEGaudio& audio, bool v1, bool v2);
};

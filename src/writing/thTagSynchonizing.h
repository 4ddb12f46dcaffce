#pragma once

#include <cstdint>

#include "writing/thWritingBase.h"

// Copies the seven common fields from one tag version to the other.
class Tth_TagSynchonizing : public Tth_WritingBase {
 public:
  static constexpr std::uint8_t kV1ToV2 = 0;
  static constexpr std::uint8_t kV2ToV1 = 1;

  Tth_TagSynchonizing(IOperationHost& host, TWindowHandle owner, std::string Directory, bool SubDir,
                      std::uint8_t TagVersionSet, bool Confirm, bool NoWarning,
                      std::uint8_t Direction, std::string codePage = "ISO-8859-1");

 protected:
  void Execute() override;
  // False when the file lacks the source tag: copying its empty fields would wipe the target.
  bool HasSourceTag(const TMPEGaudio& audio) const;
  void CopyFields(TMPEGaudio& audio) const;

  std::uint8_t Direction;
};

#pragma once

#include <string>

// One field a write is about to change, as shown before the question or in a preview:
// "ID3v2 Artist", "ID3v1 tag" (for a removal) and so on.
struct TTagChange {
  std::string field;  // in English, as the command line shows it: "ID3v2 Artist"
  std::string oldValue;
  std::string newValue;
  // The same for a window that names the field in its own language: the tag ("ID3v2") and
  // the field number (TTagField), or -1 for the tag as a whole.
  std::string tag;
  int fieldNumber = -1;
  // The name a machine-readable listing keys the field by: the ID3v2 frame id ("TIT2"), the
  // ID3v1 field name ("title"), or "tag" for the tag as a whole.
  std::string key;

  bool operator==(const TTagChange&) const = default;
};

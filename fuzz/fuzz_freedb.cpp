// Parses whatever text the fuzzer gives as an xmcd entry and as a query answer, and checks
// what must hold for any text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "freedb/clFreeDBBase.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  CD_record record;
  TFreeDBBase::ParseEntry(text, record);
  // Every field comes from the text, and unescaping never more than doubles it.
  for (const std::string* field : {&record.Artist, &record.Album, &record.Year, &record.Genre})
    Check(field->size() <= 2 * size);

  const std::string unescaped = TFreeDBBase::Unescape(text);
  Check(unescaped.size() <= 2 * size);
  if (text.find('\\') == std::string_view::npos) Check(unescaped == text);

  for (const TFreeDBMatch& m : TFreeDBBase::ReadMatches(text)) {
    Check(!m.Category.empty() && !m.DiscID.empty());
    Check(m.DiscID.size() <= 8 && m.Category.size() + m.Title.size() <= size);
  }
  TFreeDBReply reply;
  reply.Text = std::string(text);
  Check(TFreeDBBase::NoMatchReason(reply).size() <= size);
  Check(!EntryFileText(text, "windows-1250").empty() || size == 0);
  return 0;
}

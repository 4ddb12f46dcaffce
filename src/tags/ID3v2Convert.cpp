#include "tags/ID3v2Convert.h"

#include <cctype>
#include <utility>

#include "core/CodePage.h"
#include "tags/ID3v2Text.h"

namespace id3v2 {

namespace {

// The 2.2 frames that have a 2.3 counterpart with the same body (PIC changes its body),
// with the sort-order frames a well-known player added to 2.2.
constexpr std::pair<std::string_view, std::string_view> kV22Ids[] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"MCI", "MCDI"}, {"MLL", "MLLT"},
    {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"},
    {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"},
    {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"},
    {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"},
    {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"},
    {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"},
    {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TSI", "TSIZ"},
    {"TSS", "TSSE"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"},
    {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"}, {"WAF", "WOAF"},
    {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"},
    {"WXX", "WXXX"}, {"TCP", "TCMP"}, {"TST", "TSOT"}, {"TSP", "TSOP"}, {"TSA", "TSOA"},
    {"TS2", "TSO2"}, {"TSC", "TSOC"},
};

// 2.4 frames whose body holds positions in a 2.4 tag: no mechanical 2.3 form.
bool BoundToV24Layout(std::string_view id) {
  return id == "SEEK" || id == "ASPI";
}

bool IsChapterFrame(std::string_view id) {
  return id == "CHAP" || id == "CTOC";
}

// Skips one terminated ISO-8859-1 string; false when the body ends first.
bool SkipTerminated(ByteReader& r) {
  auto rest = r.peek(r.remaining());
  if (!rest) return false;
  TStringExtent e = FindString(kEncodingCodePage, *rest);
  return e.terminator != 0 && r.skip(e.length + 1);
}

// CHAP and CTOC: the fixed part (element id, times or the child list) as it is, then the
// embedded 2.4 frames in their 2.3 form. nullopt when the fixed part does not fit the body.
std::optional<std::vector<std::uint8_t>> ConvertChapterBody(std::string_view id,
                                                            std::span<const std::uint8_t> body) {
  ByteReader r(body);
  if (!SkipTerminated(r)) return std::nullopt;
  if (id == "CHAP") {
    r.skip(16);  // start and end time, start and end offset
  } else {
    r.skip(1);  // flags
    const std::uint8_t children = r.u8();
    for (unsigned i = 0; i < children && r.ok(); ++i)
      if (!SkipTerminated(r)) return std::nullopt;
  }
  if (!r.ok()) return std::nullopt;
  const std::size_t fixed = r.position();
  ByteWriter w;
  w.bytes(body.first(fixed));
  // Embedded frames that cannot be carried over, or bytes that are none, make the whole
  // chapter frame one that cannot be written as 2.3.
  const TScanResult embedded = ScanEmbeddedFrames(body.subspan(fixed));
  if (!embedded.unwritable.empty() || embedded.damagedAt >= 0) return std::nullopt;
  for (const TFrame& f : embedded.frames) RenderFrame(w, f);
  return w.take();
}

std::string MimeOfV22Format(std::string_view format) {
  if (format == "JPG") return "image/jpeg";
  if (format == "PNG") return "image/png";
  if (format == "-->") return "-->";
  std::string mime = "image/";
  for (char c : format)
    if (c != 0) mime.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return mime;
}

// One field of a frame body that carries texts.
enum class K { Enc, Fixed1, Fixed3, Fixed8, Latin1, Text, TextList, TextStrings, Synced, Rest };

const std::vector<K>* LayoutOf(std::string_view id) {
  using enum K;
  // TCON keeps the values of its list apart: each names a genre of its own.
  static const std::vector<K> text{Enc, TextList}, genres{Enc, TextStrings},
      txxx{Enc, Text, TextList}, wxxx{Enc, Text, Rest}, comm{Enc, Fixed3, Text, TextList},
      apic{Enc, Latin1, Fixed1, Text, Rest}, geob{Enc, Latin1, Text, Text, Rest},
      user{Enc, Fixed3, TextList}, owne{Enc, Latin1, Fixed8, TextList},
      comr{Enc, Latin1, Fixed8, Latin1, Fixed1, Text, Text, Latin1, Rest},
      sylt{Enc, Fixed3, Fixed1, Fixed1, Text, Synced}, people{Enc, TextStrings};
  if (id == "TXXX") return &txxx;
  if (id == "TIPL" || id == "TMCL" || id == "IPLS") return &people;
  if (id == "TCON") return &genres;
  if (id.starts_with("T")) return &text;
  if (id == "WXXX") return &wxxx;
  if (id == "COMM" || id == "USLT") return &comm;
  if (id == "APIC") return &apic;
  if (id == "GEOB") return &geob;
  if (id == "USER") return &user;
  if (id == "OWNE") return &owne;
  if (id == "COMR") return &comr;
  if (id == "SYLT") return &sylt;
  return nullptr;
}

// Walks a body field by field and writes it again with its texts in UTF-16 (encodings 2
// and 3), or with the several strings of a text list joined by "/" as 2.3 expects.
class TTextRewriter {
 public:
  TTextRewriter(std::span<const std::uint8_t> in) : in_(in) {}

  bool Field(K k);
  bool changed() const { return changed_; }
  std::vector<std::uint8_t> take() { return out_.take(); }

 private:
  bool Copy(std::size_t n);
  bool Latin1();
  bool Text(bool terminated);
  void TextList(bool join);
  std::vector<std::uint8_t> Recode(std::span<const std::uint8_t> s) const;

  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  std::uint8_t enc_ = 0;
  std::uint8_t outEnc_ = 0;
  bool changed_ = false;
  ByteWriter out_;
};

bool TTextRewriter::Field(K k) {
  switch (k) {
    case K::Enc:
      if (pos_ >= in_.size()) return false;
      enc_ = in_[pos_++];
      outEnc_ = enc_ >= kEncodingUtf16Be ? kEncodingUtf16 : enc_;
      changed_ = changed_ || enc_ != outEnc_;
      out_.u8(outEnc_);
      return true;
    case K::Fixed1:
      return Copy(1);
    case K::Fixed3:
      return Copy(3);
    case K::Fixed8:
      return Copy(8);
    case K::Latin1:
      return Latin1();
    case K::Text:
      return Text(true);
    case K::TextList:
      TextList(true);
      return true;
    case K::TextStrings:
      TextList(false);
      return true;
    case K::Synced:
      while (pos_ < in_.size())
        if (!Text(true) || !Copy(4)) return false;
      return true;
    case K::Rest:
      return Copy(in_.size() - pos_);
  }
  return false;
}

bool TTextRewriter::Copy(std::size_t n) {
  if (n > in_.size() - pos_) return false;
  out_.bytes(in_.subspan(pos_, n));
  pos_ += n;
  return true;
}

bool TTextRewriter::Latin1() {
  TStringExtent e = FindString(kEncodingCodePage, in_.subspan(pos_));
  return e.terminator != 0 && Copy(e.length + 1);
}

std::vector<std::uint8_t> TTextRewriter::Recode(std::span<const std::uint8_t> s) const {
  if (enc_ == outEnc_) return {s.begin(), s.end()};
  return EncodeUtf16Bom(DecodeString(enc_, s, TCodePage::Latin1()));
}

bool TTextRewriter::Text(bool terminated) {
  auto rest = in_.subspan(pos_);
  TStringExtent e = FindString(enc_, rest);
  if (terminated && e.terminator == 0) return false;
  out_.bytes(Recode(rest.first(e.length)));
  if (terminated) out_.bytes(Terminator(outEnc_));
  pos_ += e.length + e.terminator;
  return true;
}

void TTextRewriter::TextList(bool join) {
  std::vector<std::span<const std::uint8_t>> strings;
  for (auto rest = in_.subspan(pos_); !rest.empty();) {
    TStringExtent e = FindString(enc_, rest);
    strings.push_back(rest.first(e.length));
    rest = rest.subspan(e.length + e.terminator);
  }
  pos_ = in_.size();
  while (!strings.empty() && strings.back().empty()) strings.pop_back();
  if (!join) {
    for (auto s : strings) {
      out_.bytes(Recode(s));
      out_.bytes(Terminator(outEnc_));
    }
    return;
  }
  changed_ = changed_ || strings.size() > 1;
  if (enc_ == kEncodingCodePage) {
    for (std::size_t i = 0; i < strings.size(); ++i) {
      if (i) out_.u8('/');
      out_.bytes(strings[i]);
    }
    return;
  }
  std::string joined;
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (i) joined += '/';
    joined += DecodeString(enc_, strings[i], TCodePage::Latin1());
  }
  out_.bytes(EncodeUtf16Bom(joined));
}

}  // namespace

std::optional<std::string> MapV22Id(std::string_view id22) {
  for (const auto& [from, to] : kV22Ids)
    if (from == id22) return std::string(to);
  return std::nullopt;
}

std::optional<TFrame> ConvertV22Frame(const std::string& id, std::span<const std::uint8_t> data) {
  if (id != "APIC") return TFrame{id, 0, {data.begin(), data.end()}};
  ByteReader r(data);
  std::uint8_t encoding = r.u8();
  std::string_view format = r.chars(3);
  if (!r.ok()) return std::nullopt;
  ByteWriter w;
  w.u8(encoding);
  w.chars(MimeOfV22Format(format));
  w.u8(0);
  w.bytes(r.rest());
  return TFrame{id, 0, w.take()};
}

std::optional<std::vector<std::uint8_t>> ConvertV24Texts(std::string_view id,
                                                         std::span<const std::uint8_t> content) {
  std::vector<std::uint8_t> same(content.begin(), content.end());
  const auto* layout = LayoutOf(id);
  if (!layout || content.empty() || content[0] > kEncodingUtf8) return same;
  TTextRewriter rewriter(content);
  for (K k : *layout) {
    if (rewriter.Field(k)) continue;
    // A body that does not parse stays as it is, unless its texts are not valid in 2.3.
    if (content[0] >= kEncodingUtf16Be) return std::nullopt;
    return same;
  }
  return rewriter.changed() ? rewriter.take() : same;
}

std::optional<TFrame> ConvertV24Frame(const std::string& id, std::uint16_t flags,
                                      bool tagUnsynchronised, std::span<const std::uint8_t> data,
                                      bool embedded) {
  if (BoundToV24Layout(id)) return std::nullopt;
  // Chapters hold frames, not chapters; one level also bounds the recursion.
  if (IsChapterFrame(id) && embedded) return std::nullopt;
  bool grouped = flags & 0x0040, compressed = flags & 0x0008, encrypted = flags & 0x0004;
  bool unsynchronised = (flags & 0x0002) || tagUnsynchronised, lengthGiven = flags & 0x0001;
  ByteReader r(data);
  std::uint8_t group = grouped ? r.u8() : 0;
  std::uint8_t method = encrypted ? r.u8() : 0;
  std::uint32_t dataLength = lengthGiven ? r.synchsafe32() : 0;
  auto rest = r.rest();
  if (!r.ok() || (compressed && !lengthGiven)) return std::nullopt;
  std::vector<std::uint8_t> content = unsynchronised
                                          ? UndoUnsynchronisation(rest)
                                          : std::vector<std::uint8_t>(rest.begin(), rest.end());
  if (IsChapterFrame(id)) {
    // Compressed or encrypted, the embedded frames stay in their 2.4 form: none there.
    auto body = compressed || encrypted ? std::nullopt : ConvertChapterBody(id, content);
    if (!body) return std::nullopt;
    content = std::move(*body);
  } else if (!compressed && !encrypted) {
    auto texts = ConvertV24Texts(id, content);
    if (!texts) return std::nullopt;
    content = std::move(*texts);
  }
  auto flags23 =
      static_cast<std::uint16_t>(((flags & 0x7000) << 1) | (compressed ? kFlagCompressed : 0) |
                                 (encrypted ? kFlagEncrypted : 0) | (grouped ? kFlagGrouped : 0));
  ByteWriter w;
  if (compressed) w.u32be(dataLength);
  if (encrypted) w.u8(method);
  if (grouped) w.u8(group);
  w.bytes(content);
  return TFrame{id, flags23, w.take()};
}

}  // namespace id3v2

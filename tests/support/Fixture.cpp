#include "support/Fixture.h"

#include <grp.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixture {

Bytes B(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Repeat(std::uint8_t byte, std::size_t n) {
  return Bytes(n, byte);
}

Bytes FromHex(std::string_view hex) {
  auto digit = [](char c) {
    return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  };
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(digit(hex[i]) << 4 | digit(hex[i + 1])));
  return out;
}

namespace {

const int kBitratesV1[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // layer III
};
const int kBitratesV2[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},  // layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // layer II, III
};

int BitrateIndex(const FrameSpec& f) {
  const int* table =
      f.version == Mpeg::V1 ? kBitratesV1[f.layer - 1] : kBitratesV2[f.layer == 1 ? 0 : 1];
  for (int i = 1; i < 15; ++i)
    if (table[i] == f.bitrateKbps) return i;
  throw std::invalid_argument("fixture: no such bit rate");
}

int SampleRateIndex(const FrameSpec& f) {
  int base = f.version == Mpeg::V1 ? 44100 : f.version == Mpeg::V2 ? 22050 : 11025;
  int rates[3] = {base, base * 48000 / 44100, base * 32000 / 44100};
  for (int i = 0; i < 3; ++i)
    if (rates[i] == f.sampleRate) return i;
  throw std::invalid_argument("fixture: no such sample rate");
}

void PutBE32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

int XingOffset(const FrameSpec& f) {
  bool mono = f.mode == Mode::Mono;
  if (f.version == Mpeg::V1) return mono ? 21 : 36;
  return mono ? 13 : 21;
}

}  // namespace

Bytes FrameHeader(const FrameSpec& f) {
  std::uint8_t b1 = static_cast<std::uint8_t>(0xE0 | (static_cast<int>(f.version) << 3) |
                                              ((4 - f.layer) << 1) | 1);  // no CRC
  std::uint8_t b2 = static_cast<std::uint8_t>((BitrateIndex(f) << 4) | (SampleRateIndex(f) << 2) |
                                              (f.padding ? 2 : 0));
  std::uint8_t b3 = static_cast<std::uint8_t>(static_cast<int>(f.mode) << 6);
  return {0xFF, b1, b2, b3};
}

int FrameLength(const FrameSpec& f) {
  long long bits = static_cast<long long>(f.bitrateKbps) * 1000;
  if (f.layer == 1) return static_cast<int>(12 * bits / f.sampleRate) * 4 + (f.padding ? 4 : 0);
  int coefficient = (f.layer == 3 && f.version != Mpeg::V1) ? 72 : 144;
  return static_cast<int>(coefficient * bits / f.sampleRate) + (f.padding ? 1 : 0);
}

Bytes Frames(const FrameSpec& f, int count, std::uint8_t fill) {
  Bytes one = FrameHeader(f) + Repeat(fill, static_cast<std::size_t>(FrameLength(f) - 4));
  Bytes out;
  out.reserve(one.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.insert(out.end(), one.begin(), one.end());
  return out;
}

Bytes XingFrame(const FrameSpec& f, std::uint32_t frames, std::uint32_t bytes, std::uint32_t flags,
                std::string_view tag) {
  Bytes fr = Frames(f, 1);
  std::size_t p = static_cast<std::size_t>(XingOffset(f));
  std::copy(tag.begin(), tag.end(), fr.begin() + static_cast<long>(p));
  PutBE32(fr, p + 4, flags);
  std::size_t at = p + 8;
  if (flags & 1) {
    PutBE32(fr, at, frames);
    at += 4;
  }
  if (flags & 2) PutBE32(fr, at, bytes);
  return fr;
}

Bytes VbriFrame(const FrameSpec& f, std::uint32_t frames, std::uint32_t bytes) {
  Bytes fr = Frames(f, 1);
  std::size_t p = 36;
  std::string_view id = "VBRI";
  std::copy(id.begin(), id.end(), fr.begin() + static_cast<long>(p));
  fr[p + 4] = 0;
  fr[p + 5] = 1;  // version
  PutBE32(fr, p + 10, bytes);
  PutBE32(fr, p + 14, frames);
  return fr;
}

Bytes Id3v1(const V1Spec& v) {
  Bytes t(128, 0);
  auto put = [&](std::size_t at, std::size_t n, const std::string& s) {
    for (std::size_t i = 0; i < n && i < s.size(); ++i) t[at + i] = static_cast<std::uint8_t>(s[i]);
  };
  put(0, 3, "TAG");
  put(3, 30, v.title);
  put(33, 30, v.artist);
  put(63, 30, v.album);
  put(93, 4, v.year);
  put(97, v.track >= 0 ? 28 : 30, v.comment);
  if (v.track >= 0) {
    t[125] = 0;
    t[126] = static_cast<std::uint8_t>(v.track);
  }
  t[127] = v.genre;
  return t;
}

Bytes Lyrics3(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body = "LYRICSBEGIN";
  for (const auto& [name, value] : fields) {
    char len[6];
    std::snprintf(len, sizeof len, "%05zu", value.size());
    body += name + len + value;
  }
  char size[7];
  std::snprintf(size, sizeof size, "%06zu", body.size());
  return B(body + size + "LYRICS200");
}

std::uint32_t Synchsafe(std::uint32_t v) {
  return (v & 0x7F) | ((v << 1) & 0x7F00) | ((v << 2) & 0x7F0000) | ((v << 3) & 0x7F000000);
}

Bytes Frame(int version, std::string_view id, const Bytes& body, std::uint16_t flags) {
  Bytes out = B(id);
  std::uint32_t n = static_cast<std::uint32_t>(body.size());
  if (version == 2) {
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
    return out + body;
  }
  std::uint32_t size = version == 4 ? Synchsafe(n) : n;
  Bytes head(6, 0);
  PutBE32(head, 0, size);
  head[4] = static_cast<std::uint8_t>(flags >> 8);
  head[5] = static_cast<std::uint8_t>(flags);
  return out + head + body;
}

Bytes FramePlainSize(std::string_view id, const Bytes& body, std::uint16_t flags) {
  return Frame(3, id, body, flags);
}

Bytes TextBody(std::uint8_t encoding, const Bytes& text) {
  return Bytes{encoding} + text;
}

Bytes Latin1(std::string_view s) {
  Bytes out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0xC2 && c <= 0xC3 && i + 1 < s.size()) {
      out.push_back(static_cast<std::uint8_t>(((c & 0x1F) << 6) | (s[++i] & 0x3F)));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Bytes Utf16LeBom(std::string_view ascii) {
  Bytes out{0xFF, 0xFE};
  for (std::uint8_t c : Latin1(ascii)) {
    out.push_back(c);
    out.push_back(0);
  }
  return out;
}

Bytes Utf16Be(std::string_view ascii) {
  Bytes out;
  for (std::uint8_t c : Latin1(ascii)) {
    out.push_back(0);
    out.push_back(c);
  }
  return out;
}

Bytes Utf16BeBom(std::string_view ascii) {
  return Bytes{0xFE, 0xFF} + Utf16Be(ascii);
}

Bytes Id3v2(int version, const Bytes& frames, std::size_t padding, std::uint8_t flags) {
  Bytes head = B("ID3");
  head.push_back(static_cast<std::uint8_t>(version));
  head.push_back(0);
  head.push_back(flags);
  Bytes size(4, 0);
  PutBE32(size, 0, Synchsafe(static_cast<std::uint32_t>(frames.size() + padding)));
  return head + size + frames + Repeat(0, padding);
}

namespace {

// Every test process keeps the undo journals of its runs (and of the command-line runs it
// starts) in a folder of its own, removed when it exits: no test touches the user's
// ~/.local/state, and no other test's runs count towards a test's journal retention.
class TStateHome {
 public:
  TStateHome() : owner_(::getpid()) {
    std::string templ = (std::filesystem::temp_directory_path() / "roriroz-state-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("fixture: mkdtemp failed");
    path_ = templ;
    setenv("XDG_STATE_HOME", path_.c_str(), 1);
  }
  ~TStateHome() {
    if (::getpid() != owner_) return;  // a forked child leaves it to its parent
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  pid_t owner_;
  std::string path_;
};
const TStateHome stateHome;

}  // namespace

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "roriroz-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("fixture: mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only files or folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("fixture: cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  const Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

std::uint64_t Digest(const Bytes& data, std::size_t from, std::size_t to) {
  std::uint64_t h = 1469598103934665603ull;
  to = std::min(to, data.size());
  for (std::size_t i = from; i < to; ++i) {
    h ^= data[i];
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace fixture

namespace fixture {

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> Links(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out[fs::relative(e.path(), root).string()] =
        e.is_symlink()     ? "-> " + fs::read_symlink(e.path()).string()
        : e.is_directory() ? "/"
                           : std::to_string(fs::hard_link_count(e.path())) + " links";
  return out;
}

std::optional<std::string> AttributeOf(const std::string& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
  if (n < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(n));
  return value;
}

std::optional<int> RunAsOtherUser(const std::function<int()>& body) {
  return RunAsUser(kOtherUser, kOtherUser, body);
}

std::optional<int> RunAsUser(unsigned uid, unsigned gid, const std::function<int()>& body) {
  if (::geteuid() != 0) return std::nullopt;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // Groups first: once the user is dropped, they may no longer be changed.
    const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
                         ::setresuid(uid, uid, uid) == 0;
    ::_exit(dropped ? body() : 125);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

template <class T, class Read>
std::map<std::string, T> Tree(const std::string& root, Read read) {
  std::map<std::string, T> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    out[std::filesystem::relative(e.path(), root).string() + (e.is_directory() ? "/" : "")] =
        e.is_directory() ? T{} : read(e.path().string());
  return out;
}

}  // namespace

std::map<std::string, Bytes> TreeBytes(const std::string& root) {
  return Tree<Bytes>(root, [](const std::string& path) { return ReadFile(path); });
}

std::map<std::string, std::uint64_t> TreeDigests(const std::string& root) {
  return Tree<std::uint64_t>(root, [](const std::string& path) { return Digest(ReadFile(path)); });
}

std::map<std::string, std::uint64_t> MoveFolders(
    std::map<std::string, std::uint64_t> tree,
    const std::vector<std::pair<std::string, std::string>>& moves) {
  for (const auto& [from, to] : moves) {
    std::map<std::string, std::uint64_t> moved;
    for (const auto& [path, digest] : tree)
      moved[path.compare(0, from.size(), from) == 0 ? to + path.substr(from.size()) : path] =
          digest;
    tree = std::move(moved);
  }
  return tree;
}

}  // namespace fixture

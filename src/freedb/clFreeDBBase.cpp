#include "freedb/clFreeDBBase.h"

#include <discid/discid.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>

#include "Version.h"
#include "core/HttpRequest.h"
#include "core/functions.h"
#include "tags/MPEGaudio.h"

namespace {

// Used as the hello's user and host when no e-mail address is set.
constexpr std::string_view kDefaultUser = "roriroz";
constexpr std::string_view kDefaultHost = "roriroz.localhost";
constexpr std::string_view kCgiPath = "/~cddb/cddb.cgi";
constexpr std::size_t kMaxAnswer = 1 << 20;
// libdiscid's table: the lead-out in [0], tracks 1 to 99 after it.
constexpr std::size_t kDiscIdTracks = 99;
constexpr long double kFrameTolerance = 1e-6L;

// The command travels as form data: anything but the unreserved characters is
// percent-encoded, so a value can neither split a hello field ("+" is a space there) nor
// add a parameter ("&").
std::string EncodeField(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Replace(std::string text, std::string_view placeholder, const std::string& value) {
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

bool IsHexDigits(std::string_view s) {
  for (const char c : s)
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  return true;
}

// The disc ID at the end of a discid answer ("200 Disc ID is 890e120a"), line ends aside.
std::optional<std::string> DiscIdOfAnswer(const TFreeDBReply& reply) {
  if (reply.Failed()) return std::nullopt;
  const std::string text = TrimRight(reply.Text);
  if (text.size() < 8) return std::nullopt;
  const std::string id = text.substr(text.size() - 8);
  if (!IsHexDigits(id)) return std::nullopt;
  if (text.size() > 8 && std::isxdigit(static_cast<unsigned char>(text[text.size() - 9])) != 0)
    return std::nullopt;  // more digits than an ID has
  return id;
}

std::string FirstLine(std::string_view text) {
  const std::vector<std::string_view> lines = SplitAnswerLines(text);
  return lines.empty() ? std::string() : Trim(lines.front());
}

}  // namespace

std::string TTrackTable::Text() const {
  std::string t = std::to_string(Offsets.size());
  for (const std::int64_t offset : Offsets) t += "+" + std::to_string(offset);
  return t + "+" + std::to_string(Seconds());
}

TFreeDBBase::TFreeDBBase(std::string email, std::string version)
    : user_(kDefaultUser), host_(kDefaultHost), version_(std::move(version)) {
  if (version_.empty()) version_ = RORIROZ_VERSION;
  const std::string address = Trim(email);
  const std::size_t at = address.rfind('@');
  // Only a whole address stands in for the program's own fields.
  if (at != std::string::npos && at > 0 && at + 1 < address.size()) {
    user_ = address.substr(0, at);
    host_ = address.substr(at + 1);
  }
}

std::string TFreeDBBase::Hello() const {
  return EncodeField(user_) + "+" + EncodeField(host_) + "+Roriroz+" + EncodeField("v" + version_);
}

std::string TFreeDBBase::DiscIdCommandFormat() const {
  return "cmd=discid+%s&hello=" + Hello() + "&proto=6";
}

std::string TFreeDBBase::QueryCommandFormat() const {
  return "cmd=cddb+query+%s&hello=" + Hello() + "&proto=6";
}

std::string TFreeDBBase::ReadCommandFormat() const {
  return "cmd=cddb+read+%s+%s&hello=" + Hello() + "&proto=6";
}

// The track text is made of numbers and the "+" that stand for the command's spaces.
std::string TFreeDBBase::DiscIdCommand(const std::string& trackText) const {
  return Replace(DiscIdCommandFormat(), "%s", trackText);
}

std::string TFreeDBBase::QueryCommand(const std::string& discId,
                                      const std::string& trackText) const {
  return Replace(QueryCommandFormat(), "%s", EncodeField(discId) + "+" + trackText);
}

std::string TFreeDBBase::ReadCommand(const std::string& category, const std::string& discId) const {
  return Replace(Replace(ReadCommandFormat(), "%s", EncodeField(category)), "%s",
                 EncodeField(discId));
}

std::int32_t TFreeDBBase::SecondsToFrames(double seconds) {
  // 176400 bytes of CD audio a second, 2352 bytes a frame. Seconds are rarely exact in
  // binary (215.4 is 215.400000000000006): a millionth of a frame is not one more frame.
  const long double exact = static_cast<long double>(seconds) * 176400 / 2352;
  const long double frames = std::ceil(exact - kFrameTolerance);
  if (!(frames > 0)) return 0;
  if (frames > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(frames);
}

double TFreeDBBase::FileDuration(const std::string& path) {
  TMPEGaudio audio;
  if (!audio.LoadFile(path)) return 0;
  return audio.Duration();
}

double TFreeDBBase::TotalDuration(const std::vector<std::string>& paths) {
  double total = 0;
  for (const std::string& path : paths) total += FileDuration(path);
  return total;
}

std::int64_t TFreeDBBase::FileFrames(const std::string& path) {
  TMPEGaudio audio;
  if (!audio.LoadFile(path)) return 0;
  const std::optional<std::int64_t> samples = audio.ExactSampleCount();
  const std::int64_t rate = audio.SampleRate();
  // Integers only: seconds as a double would turn an exact 12617 frames into 12618.
  if (samples && rate > 0) return (*samples * kCDFramesPerSecond + rate - 1) / rate;
  return SecondsToFrames(audio.Duration());
}

TTrackTable TFreeDBBase::MakeTrackTable(const std::vector<std::int64_t>& frames) {
  TTrackTable table;
  table.Frames = frames;
  for (const std::int64_t f : frames) {
    table.Offsets.push_back(table.LeadOut);
    table.LeadOut += f;
  }
  return table;
}

std::optional<std::string> TFreeDBBase::LocalDiscID(const TTrackTable& table) {
  const std::size_t n = table.Offsets.size();
  if (n == 0 || n > kDiscIdTracks) return std::nullopt;
  int offsets[kDiscIdTracks + 1] = {};
  offsets[0] = static_cast<int>(std::min<std::int64_t>(table.LeadOut, INT32_MAX));
  for (std::size_t i = 0; i < n; ++i)
    offsets[i + 1] = static_cast<int>(std::min<std::int64_t>(table.Offsets[i], INT32_MAX));
  std::unique_ptr<DiscId, void (*)(DiscId*)> disc(discid_new(), discid_free);
  if (!disc || discid_put(disc.get(), 1, static_cast<int>(n), offsets) == 0) return std::nullopt;
  return std::string(discid_get_freedb_id(disc.get()));
}

std::string TFreeDBBase::ServerURL(const std::string& server) {
  std::string s = Trim(server);
  if (!s.starts_with("http://") && !s.starts_with("https://"))
    return "http://" + s + std::string(kCgiPath);
  while (s.size() > 8 && s.back() == '/') s.pop_back();
  if (s.ends_with("/cddb.cgi")) return s;
  return s + std::string(kCgiPath);
}

TFreeDBReply TFreeDBBase::SendCommand(
    const std::string& command, const std::string& server, THttpAbort* abort,
    std::optional<std::chrono::steady_clock::time_point> deadline) const {
  THttpRequest request;
  request.url = ServerURL(server);
  request.postBody = command;
  request.contentType = "application/octet-stream";
  request.timeoutSeconds = TimeoutSeconds;
  request.deadline = deadline;
  request.maxBodyBytes = kMaxAnswer;
  const THttpAnswer http = HttpPerform(request, abort);
  TFreeDBReply reply;
  if (!http.received) {
    reply.Failure = http.error;
    reply.TimedOut = http.timedOut;
    reply.Stopped = http.abandoned;
  } else if (http.status != 200) {
    reply.Failure = "HTTP " + std::to_string(http.status);
    if (const std::string line = FirstLine(http.body); !line.empty()) reply.Failure += ": " + line;
  } else if (FirstLine(http.body).empty()) {
    reply.Failure = "empty answer";
  } else if (const char c = http.body.front(); c == '3' || c == '4' || c == '5') {
    reply.Failure = FirstLine(http.body);
  } else {
    // Protocol level 6 answers in UTF-8; older servers sent Latin-1.
    reply.Text = EntryFileText(http.body, "ISO-8859-1");
  }
  return reply;
}

TFreeDBLookup TFreeDBBase::QueryFolder(const std::string& folder, bool subDir,
                                       const std::string& server, const TLookupProgress& progress,
                                       THttpAbort* abort) const {
  TFreeDBLookup lookup;
  ListFilesWithExtension(folder, subDir, lookup.Files, ".mp3");
  if (lookup.Files.empty()) {
    lookup.QueryReply.Failure = "no MP3 files in the folder";
    return lookup;
  }
  std::vector<std::int64_t> frames;
  for (std::size_t i = 0; i < lookup.Files.size(); ++i) {
    if (progress) progress(i, lookup.Files.size());
    frames.push_back(FileFrames(lookup.Files[i]));
  }
  lookup.Table = MakeTrackTable(frames);
  const std::string trackText = lookup.Table.Text();
  lookup.LocalID = LocalDiscID(lookup.Table).value_or("");
  // One limit for both requests: a silent server holds the user once, not twice.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
  lookup.DiscIdReply = SendCommand(DiscIdCommand(trackText), server, abort, deadline);
  if (lookup.DiscIdReply.TimedOut || lookup.DiscIdReply.Stopped) {
    lookup.QueryReply = lookup.DiscIdReply;
    return lookup;
  }
  // Servers that do not answer discid over HTTP still take a query with the local ID.
  lookup.DiscID =
      DiscIdOfAnswer(lookup.DiscIdReply)
          .value_or(lookup.LocalID.empty() ? std::string(kFreeDBFailure) : lookup.LocalID);
  lookup.QueryReply = SendCommand(QueryCommand(lookup.DiscID, trackText), server, abort, deadline);
  return lookup;
}

TFreeDBReply TFreeDBBase::ReadAlbum(const std::string& category, const std::string& discId,
                                    const std::string& server, THttpAbort* abort) const {
  return SendCommand(ReadCommand(category, discId), server, abort);
}

// `roriroz-cli info [--json] FILE...`: what one load reads from each file, the two tags and
// the first audio frame, as a readable block or one JSON object per line.

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/CliCommand.h"
#include "core/FailureCause.h"
#include "core/JsonWriter.h"
#include "core/OrderedWork.h"
#include "core/functions.h"
#include "tags/MPEGaudio.h"

namespace {

// Output is gathered here and handed to the stream in large pieces: over a library, the
// per-call cost of the stream is the larger part of the time.
constexpr std::size_t kFlushAt = 256 * 1024;

void Id3v1Json(TJsonWriter& w, const TID3v1& t) {
  // An absent tag reads as empty fields; a Lyrics3 block may still stand on its own.
  const bool e = t.Exists();
  w.BeginObject();
  w.Key("exists").Bool(e);
  w.Key("version").Int(e ? t.Version() : 0);
  w.Key("title").String(t.Title());
  w.Key("artist").String(t.Artist());
  w.Key("album").String(t.Album());
  w.Key("year").String(t.Year());
  w.Key("comment").String(t.Comment());
  w.Key("track").Int(e ? t.Track() : 0);
  w.Key("genreIndex").Int(e ? t.GenreIndex() : 0);
  w.Key("genre").String(e ? t.Genre() : std::string());
  w.Key("lyrics3").Bool(t.LyricsPresent());
  w.Key("lyrics").String(t.Lyrics());
  w.Key("lyricsAuthor").String(t.LyricsAuthor());
  w.EndObject();
}

void Id3v2Json(TJsonWriter& w, const TID3v2& t) {
  w.BeginObject();
  w.Key("exists").Bool(t.Exists());
  w.Key("version").Int(t.Version());
  w.Key("size").Int(t.Size());
  w.Key("title").String(t.Title());
  w.Key("artist").String(t.Artist());
  w.Key("album").String(t.Album());
  w.Key("track").Int(t.Track());
  w.Key("trackText").String(t.TrackText());
  w.Key("year").String(t.Year());
  w.Key("genre").String(t.Genre());
  w.Key("comment").String(t.Comment());
  w.Key("composer").String(t.Composer());
  w.Key("encoder").String(t.Encoder());
  w.Key("copyright").String(t.Copyright());
  w.Key("language").String(t.Language());
  w.Key("link").String(t.Link());
  w.Key("discNumber").String(t.DiscNumber());
  w.Key("audioSizeText").String(t.AudioSizeText());
  w.Key("otherFrames").BeginArray();
  for (const std::string& id : t.OtherFrameIds()) w.String(id);
  w.EndArray();
  // Frames a write cannot carry over refuse it as damage does, so they are shown alike.
  if (t.WriteRefusedAt() >= 0) {
    w.Key("damaged").Int(t.WriteRefusedAt());
  } else {
    w.Key("damaged").Null();
  }
  w.EndObject();
}

void AudioJson(TJsonWriter& w, const TMPEGaudio& mp3) {
  const TVBRInfo& vbr = mp3.VBRInfo();
  w.BeginObject();
  w.Key("found").Bool(mp3.FrameInfo().Found);
  w.Key("bitRate").Int(mp3.BitRate());
  w.Key("sampleRate").Int(mp3.SampleRate());
  w.Key("duration").Double(mp3.Duration());
  w.Key("frameCount").Int(mp3.FrameCount().value_or(0));
  w.Key("layer").String(mp3.LayerName());
  w.Key("channelMode").String(mp3.ChannelModeName());
  w.Key("audioStart").Int(mp3.AudioStart());
  w.Key("audioEnd").Int(mp3.AudioEnd());
  w.Key("vbr").String(vbr.Found ? std::string_view(vbr.ID) : std::string_view());
  w.Key("encoderDelay").Int(mp3.EncoderDelay());
  w.Key("encoderPadding").Int(mp3.EncoderPadding());
  w.EndObject();
}

void PrintJson(std::string& out, const std::string& path, bool ok, const TMPEGaudio& mp3) {
  TJsonWriter w(out);
  w.BeginObject();
  w.Key("path").ByteString(path);
  w.Key("ok").Bool(ok);
  w.Key("id3v1");
  Id3v1Json(w, mp3.ID3v1());
  w.Key("id3v2");
  Id3v2Json(w, mp3.ID3v2());
  w.Key("audio");
  AudioJson(w, mp3);
  w.EndObject();
  out += '\n';
}

void AppendInt(std::string& out, std::int64_t v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// "    Name: value" for the fields that hold something.
void Field(std::string& out, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  out += "    ";
  out += name;
  out += ": ";
  out += VisibleControls(value);  // a tag's ESC or BEL must not reach the terminal
  out += '\n';
}

void PrintId3v1(std::string& out, const TID3v1& t) {
  if (!t.Exists() && !t.LyricsPresent()) {
    out += "  ID3v1: none\n";
    return;
  }
  out += "  ID3v1: ";
  out += t.Exists() ? (t.Version() == 2 ? "v1.1" : "v1.0") : "none";
  out += t.LyricsPresent() ? ", Lyrics3 v2\n" : "\n";
  Field(out, "Title", t.Title());
  Field(out, "Artist", t.Artist());
  Field(out, "Album", t.Album());
  Field(out, "Year", t.Year());
  Field(out, "Comment", t.Comment());
  if (t.Exists() && t.Track() != 0) Field(out, "Track", std::to_string(t.Track()));
  if (t.Exists()) Field(out, "Genre", t.Genre());
  Field(out, "Lyrics author", t.LyricsAuthor());
  Field(out, "Lyrics", t.Lyrics());
}

void PrintId3v2(std::string& out, const TID3v2& t) {
  if (!t.Exists()) {
    out += "  ID3v2: none\n";
    return;
  }
  out += "  ID3v2: v2.";
  AppendInt(out, t.Version());
  out += ", ";
  AppendInt(out, t.Size());
  out += " bytes\n";
  const std::pair<const char*, const std::string*> fields[] = {
      {"Title", &t.Title()},       {"Artist", &t.Artist()},
      {"Album", &t.Album()},       {"Track", &t.TrackText()},
      {"Year", &t.Year()},         {"Genre", &t.Genre()},
      {"Comment", &t.Comment()},   {"Composer", &t.Composer()},
      {"Encoder", &t.Encoder()},   {"Copyright", &t.Copyright()},
      {"Language", &t.Language()}, {"Link", &t.Link()},
      {"Disc", &t.DiscNumber()},   {"Audio size", &t.AudioSizeText()}};
  for (const auto& [name, value] : fields) Field(out, name, *value);
  std::string others;
  for (const std::string& id : t.OtherFrameIds()) others += (others.empty() ? "" : " ") + id;
  Field(out, "Other frames", others);
  // Frames with no 2.3 form are lost by any write; the user should learn that before one.
  if (t.DroppedFrameCount() > 0)
    Field(out, "Dropped by a write", std::to_string(t.DroppedFrameCount()) + " frame(s)");
  if (!t.UnwritableFrames().empty()) {
    std::string ids;
    for (const std::string& id : t.UnwritableFrames()) ids += (ids.empty() ? "" : ", ") + id;
    Field(out, "Not writable as ID3v2.3",
          std::to_string(t.UnwritableFrames().size()) + " frame(s) (" + ids +
              "); writes are refused");
  }
  if (t.DamagedAt() >= 0)
    Field(out, "Damaged",
          "from byte " + std::to_string(t.DamagedAt()) + " on; writes and removal are refused");
}

void PrintAudio(std::string& out, const TMPEGaudio& mp3) {
  if (!mp3.FrameInfo().Found) {
    out += "  Audio: no MPEG audio frame found\n";
    return;
  }
  char seconds[32];
  const auto end =
      std::to_chars(seconds, seconds + sizeof seconds, mp3.Duration(), std::chars_format::fixed, 2);
  out += "  Audio: ";
  out += mp3.LayerName();
  out += ", ";
  AppendInt(out, mp3.BitRate());
  out += " kbit/s";
  if (mp3.VBRInfo().Found) out += " (" + mp3.VBRInfo().ID + ")";
  out += ", ";
  AppendInt(out, mp3.SampleRate());
  out += " Hz, ";
  out += mp3.ChannelModeName();
  out += ", ";
  out.append(seconds, end.ptr);
  out += " s, ";
  AppendInt(out, mp3.FrameCount().value_or(0));
  out += " frames, bytes ";
  AppendInt(out, mp3.AudioStart());
  out += " to ";
  AppendInt(out, mp3.AudioEnd());
  out += '\n';
}

void PrintText(std::string& out, const std::string& path, bool ok, const TMPEGaudio& mp3,
               const std::string& cause) {
  out += VisibleControls(path);  // a file name is outside input too
  out += '\n';
  if (!ok) {
    out += "  could not be read";
    out += cause.empty() ? "\n" : " (" + VisibleControls(cause) + ")\n";
    return;
  }
  PrintAudio(out, mp3);
  PrintId3v2(out, mp3.ID3v2());
  PrintId3v1(out, mp3.ID3v1());
}

void Flush(std::ostream& out, std::string& buffer) {
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  buffer.clear();
}

// Files are loaded in chunks of consecutive arguments, on a few threads when there are many.
constexpr std::size_t kChunkFiles = 32;
// A thread is worth its start for this many chunks or more.
constexpr std::size_t kChunksPerThread = 2;
constexpr unsigned kMaxThreads = 8;
// Chunks made ahead of the one written, per thread: enough that no thread waits for the
// writer's turn, few enough that memory stays small whatever the number of files.
constexpr std::size_t kChunksAhead = 4;

// The output of a chunk, and where each file that could not be read begins in it.
struct TInfoChunk {
  std::string text;
  struct TFailure {
    std::size_t at;
    const std::string* path;
    std::string cause;  // noted on the loading thread
  };
  std::vector<TFailure> failures;
};

// What one thread needs: its own object (its buffers and tags are per load).
class TInfoWorker {
 public:
  TInfoWorker(const std::vector<std::string>& paths, bool json) : paths_(paths), json_(json) {}

  TInfoChunk operator()(std::size_t chunk) {
    TInfoChunk out;
    const std::size_t end = std::min(paths_.size(), (chunk + 1) * kChunkFiles);
    for (std::size_t i = chunk * kChunkFiles; i < end; ++i) {
      const std::string& path = paths_[i];
      ClearFailureCause();
      const bool ok = mp3_.LoadFile(path);
      const std::string cause = ok ? std::string() : TakeFailureCause();
      if (!ok) out.failures.push_back({out.text.size(), &path, cause});
      if (json_)
        PrintJson(out.text, path, ok, mp3_);
      else
        PrintText(out.text, path, ok, mp3_, cause);
    }
    return out;
  }

 private:
  const std::vector<std::string>& paths_;
  bool json_;
  TMPEGaudio mp3_;
};

// RORIROZ_INFO_THREADS=N runs on N threads whatever the count of files (the tests compare
// runs on one thread and on several); 0 when unset or not a count.
unsigned ForcedThreads() {
  const char* value = std::getenv("RORIROZ_INFO_THREADS");
  if (value == nullptr) return 0;
  const std::string_view text(value);
  unsigned n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  return error == std::errc() && end == text.data() + text.size() && n <= 64 ? n : 0;
}

// Writes the chunks in the order of the arguments, as one thread would: each message of a
// file that could not be read follows, on a terminal, everything written before it.
class TInfoWriter {
 public:
  explicit TInfoWriter(TCliInvocation& inv) : inv_(inv) { buffer_.reserve(kFlushAt + 64 * 1024); }

  void operator()(TInfoChunk chunk) {
    std::size_t from = 0;
    for (const auto& [at, path, cause] : chunk.failures) {
      allRead_ = false;
      buffer_.append(chunk.text, from, at - from);
      from = at;
      Flush(*inv_.out, buffer_);
      inv_.out->flush();
      *inv_.err << "roriroz-cli: could not read the file " << VisibleControls(*path)
                << (cause.empty() ? "" : " (" + VisibleControls(cause) + ")") << "\n";
    }
    buffer_.append(chunk.text, from);
    if (buffer_.size() >= kFlushAt) Flush(*inv_.out, buffer_);
  }

  bool Finish() {
    Flush(*inv_.out, buffer_);
    inv_.out->flush();
    return allRead_;
  }

 private:
  TCliInvocation& inv_;
  std::string buffer_;
  bool allRead_ = true;
};

int RunInfo(TCliInvocation& inv) {
  if (inv.positional.empty()) {
    *inv.err << "roriroz-cli info: no FILE given (see roriroz-cli info --help)\n";
    return kExitUsage;
  }
  const bool json = inv.Has("json");
  const std::size_t chunks = (inv.positional.size() + kChunkFiles - 1) / kChunkFiles;
  const unsigned threads = ThreadsFor(chunks, kChunksPerThread, kMaxThreads, ForcedThreads());
  TInfoWriter writer(inv);
  RunInOrder(
      chunks, threads, threads * kChunksAhead, [&] { return TInfoWorker(inv.positional, json); },
      [&](TInfoChunk&& chunk) { writer(std::move(chunk)); });
  return writer.Finish() ? kExitOk : kExitFailed;
}

const bool registered = RegisterCliCommand({
    "info",
    "show what is read from MP3 files: both tags and the audio stream",
    "For each FILE: the ID3v2 and ID3v1 tags (with Lyrics3) and the first MPEG audio frame\n"
    "with its Xing or VBRI header. Exit status 1 when a file could not be read.",
    {{"json", false, "one JSON object per line and file"}},
    false,
    RunInfo,
    "FILE...",
});

}  // namespace

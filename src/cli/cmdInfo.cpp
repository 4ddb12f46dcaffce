// `roriroz-cli info [--json] FILE...`: what one load reads from each file, the two tags and
// the first audio frame, as a readable block or one JSON object per line.

#include <charconv>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/CliCommand.h"
#include "core/JsonWriter.h"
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
  if (t.DamagedAt() >= 0) {
    w.Key("damaged").Int(t.DamagedAt());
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
  w.Key("path").String(path);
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
  out += value;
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

void PrintText(std::string& out, const std::string& path, bool ok, const TMPEGaudio& mp3) {
  out += path;
  out += '\n';
  if (!ok) {
    out += "  could not be read\n";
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

int RunInfo(TCliInvocation& inv) {
  if (inv.positional.empty()) {
    *inv.err << "roriroz-cli info: no FILE given (see roriroz-cli info --help)\n";
    return kExitUsage;
  }
  const bool json = inv.Has("json");
  TMPEGaudio mp3;
  bool allRead = true;
  std::string buffer;
  buffer.reserve(kFlushAt + 64 * 1024);
  for (const std::string& path : inv.positional) {
    const bool ok = mp3.LoadFile(path);
    if (!ok) {
      allRead = false;
      Flush(*inv.out, buffer);  // the message follows what came before it on a terminal
      inv.out->flush();
      *inv.err << "roriroz-cli: could not read the file " << path << "\n";
    }
    if (json)
      PrintJson(buffer, path, ok, mp3);
    else
      PrintText(buffer, path, ok, mp3);
    if (buffer.size() >= kFlushAt) Flush(*inv.out, buffer);
  }
  Flush(*inv.out, buffer);
  inv.out->flush();
  return allRead ? kExitOk : kExitFailed;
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

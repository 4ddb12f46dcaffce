// `roriroz-cli info [--json] FILE...`: what one load reads from each file, the two tags and
// the first audio frame, as a readable block or one JSON object per line.

#include <iomanip>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>

#include "cli/CliCommand.h"
#include "tags/MPEGaudio.h"

namespace {

using Json = nlohmann::ordered_json;

Json Id3v1Json(const TID3v1& t) {
  // An absent tag reads as empty fields; a Lyrics3 block may still stand on its own.
  const bool e = t.Exists();
  return Json{{"exists", e},
              {"version", e ? t.Version() : 0},
              {"title", t.Title()},
              {"artist", t.Artist()},
              {"album", t.Album()},
              {"year", t.Year()},
              {"comment", t.Comment()},
              {"track", e ? t.Track() : 0},
              {"genreIndex", e ? t.GenreIndex() : 0},
              {"genre", e ? t.Genre() : std::string()},
              {"lyrics3", t.LyricsPresent()},
              {"lyrics", t.Lyrics()},
              {"lyricsAuthor", t.LyricsAuthor()}};
}

Json Id3v2Json(const TID3v2& t) {
  return Json{{"exists", t.Exists()},
              {"version", t.Version()},
              {"size", t.Size()},
              {"title", t.Title()},
              {"artist", t.Artist()},
              {"album", t.Album()},
              {"track", t.Track()},
              {"trackText", t.TrackText()},
              {"year", t.Year()},
              {"genre", t.Genre()},
              {"comment", t.Comment()},
              {"composer", t.Composer()},
              {"encoder", t.Encoder()},
              {"copyright", t.Copyright()},
              {"language", t.Language()},
              {"link", t.Link()},
              {"discNumber", t.DiscNumber()},
              {"audioSizeText", t.AudioSizeText()},
              {"otherFrames", t.OtherFrameIds()}};
}

Json AudioJson(const TMPEGaudio& mp3) {
  const TVBRInfo& vbr = mp3.VBRInfo();
  return Json{{"found", mp3.FrameInfo().Found},
              {"bitRate", mp3.BitRate()},
              {"sampleRate", mp3.SampleRate()},
              {"duration", mp3.Duration()},
              {"frameCount", mp3.FrameCount().value_or(0)},
              {"layer", std::string(mp3.LayerName())},
              {"channelMode", std::string(mp3.ChannelModeName())},
              {"audioStart", mp3.AudioStart()},
              {"audioEnd", mp3.AudioEnd()},
              {"vbr", vbr.Found ? vbr.ID : std::string()},
              {"encoderDelay", mp3.EncoderDelay()},
              {"encoderPadding", mp3.EncoderPadding()}};
}

void PrintJson(std::ostream& out, const std::string& path, bool ok, const TMPEGaudio& mp3) {
  const Json line{{"path", path},
                  {"ok", ok},
                  {"id3v1", Id3v1Json(mp3.ID3v1())},
                  {"id3v2", Id3v2Json(mp3.ID3v2())},
                  {"audio", AudioJson(mp3)}};
  // Tag bytes that are not valid UTF-8 become U+FFFD instead of stopping the writer.
  out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

// "  Name: value" for the fields that hold something.
void Field(std::ostream& out, const char* name, const std::string& value) {
  if (!value.empty()) out << "    " << name << ": " << value << "\n";
}

void PrintId3v1(std::ostream& out, const TID3v1& t) {
  if (!t.Exists() && !t.LyricsPresent()) {
    out << "  ID3v1: none\n";
    return;
  }
  out << "  ID3v1: " << (t.Exists() ? (t.Version() == 2 ? "v1.1" : "v1.0") : "none")
      << (t.LyricsPresent() ? ", Lyrics3 v2" : "") << "\n";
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

void PrintId3v2(std::ostream& out, const TID3v2& t) {
  if (!t.Exists()) {
    out << "  ID3v2: none\n";
    return;
  }
  out << "  ID3v2: v2." << int{t.Version()} << ", " << t.Size() << " bytes\n";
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
}

void PrintAudio(std::ostream& out, const TMPEGaudio& mp3) {
  if (!mp3.FrameInfo().Found) {
    out << "  Audio: no MPEG audio frame found\n";
    return;
  }
  std::ostringstream s;
  s << std::fixed << std::setprecision(2) << mp3.Duration();
  out << "  Audio: " << mp3.LayerName() << ", " << mp3.BitRate() << " kbit/s"
      << (mp3.VBRInfo().Found ? " (" + mp3.VBRInfo().ID + ")" : std::string()) << ", "
      << mp3.SampleRate() << " Hz, " << mp3.ChannelModeName() << ", " << s.str() << " s, "
      << mp3.FrameCount().value_or(0) << " frames, bytes " << mp3.AudioStart() << " to "
      << mp3.AudioEnd() << "\n";
}

void PrintText(std::ostream& out, const std::string& path, bool ok, const TMPEGaudio& mp3) {
  out << path << "\n";
  if (!ok) {
    out << "  could not be read\n";
    return;
  }
  PrintAudio(out, mp3);
  PrintId3v2(out, mp3.ID3v2());
  PrintId3v1(out, mp3.ID3v1());
}

int RunInfo(TCliInvocation& inv) {
  if (inv.positional.empty()) {
    *inv.err << "roriroz-cli info: no FILE given (see roriroz-cli info --help)\n";
    return kExitUsage;
  }
  const bool json = inv.Has("json");
  TMPEGaudio mp3;
  bool allRead = true;
  for (const std::string& path : inv.positional) {
    const bool ok = mp3.LoadFile(path);
    if (!ok) {
      allRead = false;
      *inv.err << "roriroz-cli: could not read the file " << path << "\n";
    }
    if (json)
      PrintJson(*inv.out, path, ok, mp3);
    else
      PrintText(*inv.out, path, ok, mp3);
  }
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
});

}  // namespace

#pragma once

// The CDDB client: a folder of MP3 files read as the tracks of one CD, the discid, query and
// read commands over HTTP, and the xmcd entry text parsed into an album record.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kCDRecordTracks = 100;
// What a failed request gives in place of an answer.
inline constexpr std::string_view kFreeDBFailure = "-1";
// CD audio: 75 frames a second; every table of contents starts after a 2-second lead-in.
inline constexpr std::int64_t kCDFramesPerSecond = 75;
inline constexpr std::int64_t kCDLeadIn = 150;
// The server of a lookup when none is chosen: the service users reach today.
inline constexpr std::string_view kDefaultFreeDBServer = "gnudb.gnudb.org";
// What one lookup (its requests together) or one read may take.
inline constexpr long kFreeDBTimeoutSeconds = 60;

class THttpAbort;

// One album as a value.
struct CD_record {
  std::string Artist;
  std::string Album;
  std::string Year;
  std::string Genre;
  std::array<std::string, kCDRecordTracks> TrackTitles;
  std::array<std::string, kCDRecordTracks> TrackExtras;
  // The tracks the entry has (TTITLE0 up to the first gap); later files have no track.
  std::size_t Tracks = 0;
};

// One row of a query answer.
struct TFreeDBMatch {
  std::string DiscID;
  std::string Category;
  std::string Title;  // "Artist / Album" as the database stores it
};

// The answer of one command: the text, or "-1" with the reason (the server's status line,
// the HTTP status or the transport's error text).
struct TFreeDBReply {
  std::string Text = std::string(kFreeDBFailure);
  std::string Failure;
  bool TimedOut = false;
  bool Stopped = false;  // the user abandoned the request
  bool Failed() const { return Text == kFreeDBFailure; }
};

// The folder as a CD: track lengths in frames, offsets from 150, the lead-out.
struct TTrackTable {
  std::vector<std::int64_t> Frames;   // one per file, in collection order
  std::vector<std::int64_t> Offsets;  // 150, then each adding the previous track's frames
  std::int64_t LeadOut = kCDLeadIn;   // 150 + every track's frames
  std::int64_t Seconds() const { return LeadOut / kCDFramesPerSecond; }  // nsecs
  // "N+offset 1+...+offset N+nsecs"
  std::string Text() const;
};

// What a folder lookup sent and got.
struct TFreeDBLookup {
  std::vector<std::string> Files;
  TTrackTable Table;
  std::string DiscID;   // the ID the query was sent with
  std::string LocalID;  // computed from the table; empty when it cannot be
  TFreeDBReply DiscIdReply;
  TFreeDBReply QueryReply;  // the lookup's result
};

// Called before the length of file `index` of `count` is read.
using TLookupProgress = std::function<void(std::size_t index, std::size_t count)>;

class TFreeDBBase {
 public:
  // `email` names the client to the server (empty: the program's own hello); `version` is
  // the program's full version text.
  explicit TFreeDBBase(std::string email = "", std::string version = "");

  // "user+host+Roriroz+vVERSION", each field encoded so that it stays one field.
  std::string Hello() const;
  std::string DiscIdCommandFormat() const;  // one %s: the track text
  std::string QueryCommandFormat() const;   // one %s: disc ID + "+" + track text
  std::string ReadCommandFormat() const;    // two %s: category, disc ID
  std::string DiscIdCommand(const std::string& trackText) const;
  std::string QueryCommand(const std::string& discId, const std::string& trackText) const;
  std::string ReadCommand(const std::string& category, const std::string& discId) const;

  // Ceiling of seconds x 75, for callers that only have seconds.
  static std::int32_t SecondsToFrames(double seconds);
  // The file's duration as the tag reader gives it (0 for a file that cannot be read).
  static double FileDuration(const std::string& path);
  static double TotalDuration(const std::vector<std::string>& paths);
  // The file's length in CD frames: exact from the encoder's delay and padding when the
  // file tells them, else from its duration.
  static std::int64_t FileFrames(const std::string& path);
  static TTrackTable MakeTrackTable(const std::vector<std::int64_t>& frames);
  // The CDDB disc ID of a table (eight hexadecimal digits); nullopt when the table is no
  // possible CD (more than 99 tracks, a track of no length).
  static std::optional<std::string> LocalDiscID(const TTrackTable& table);

  // "http://HOST/~cddb/cddb.cgi", or the http:// or https:// base given in place of a host.
  static std::string ServerURL(const std::string& server);
  // `abort` lets another thread abandon the request; the deadline (when set) ends it.
  TFreeDBReply SendCommand(
      const std::string& command, const std::string& server, THttpAbort* abort = nullptr,
      std::optional<std::chrono::steady_clock::time_point> deadline = {}) const;

  // The files of the folder as one CD: the discid command, then the query, both within
  // TimeoutSeconds together (the query is not sent once the discid command timed out or was
  // abandoned).
  TFreeDBLookup QueryFolder(const std::string& folder, bool subDir, const std::string& server,
                            const TLookupProgress& progress = {},
                            THttpAbort* abort = nullptr) const;
  TFreeDBReply ReadAlbum(const std::string& category, const std::string& discId,
                         const std::string& server, THttpAbort* abort = nullptr) const;

  long TimeoutSeconds = kFreeDBTimeoutSeconds;

  // Fills the fields found in an xmcd entry text; other fields keep their values.
  static void ParseEntry(std::string_view entry, CD_record& record);
  // Why a local file's text is no xmcd entry (neither the "# xmcd" first line nor a DTITLE
  // line, or no TTITLEn line); empty when it is one.
  static std::string NotAnEntryReason(std::string_view text);
  // \n (CR LF), \t (tab) and \\ (backslash), letter case ignored, in one pass.
  static std::string Unescape(std::string_view text);
  // The matches of a query answer: one on a 200 status line, else the lines between the
  // status line and the terminating ".".
  static std::vector<TFreeDBMatch> ReadMatches(std::string_view answer);
  // Why a reply lists no match: its failure, else its status line.
  static std::string NoMatchReason(const TFreeDBReply& reply);

 private:
  std::string user_, host_, version_;
};

// Lines at CR, LF or CR LF; a break at the very end adds no empty line.
std::vector<std::string_view> SplitAnswerLines(std::string_view text);
// An entry file's text: UTF-8 when it is valid UTF-8, else through `codePage`.
std::string EntryFileText(std::string_view bytes, const std::string& codePage);

// A local entry file for the writer: its text, or why it is refused (empty: it cannot be
// read; else why it is no xmcd entry).
struct TEntryFile {
  bool ok = false;
  std::string text;
  std::string reason;
};
TEntryFile ReadEntryFile(const std::string& path, const std::string& codePage);

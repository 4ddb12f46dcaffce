// The CDDB texts without a server: entries, escapes, match lists, the hello and the
// commands, frames and the table of contents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "freedb/clFreeDBBase.h"

namespace {

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

CD_record Parse(const std::string& entry, CD_record record = {}) {
  TFreeDBBase::ParseEntry(entry, record);
  return record;
}

TEST(FreeDBParseEntry, FieldsOfAnEntry) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string artist, album, year, genre;
    std::vector<std::string> titles, extras;  // the first ones; the rest must be empty
  };
  const Case cases[] = {
      {"a whole entry",
       {"# xmcd", "DISCID=890e120a", "DTITLE=Various / Hits", "DYEAR=1999", "DGENRE=Pop",
        "TTITLE0=One", "TTITLE1=Two", "EXTD=notes", "EXTT0=first", "EXTT1=", "PLAYORDER="},
       "Various",
       "Hits",
       "1999",
       "Pop",
       {"One", "Two"},
       {"first", ""}},
      {"no separator in the title",
       {"DTITLE=Hits", "TTITLE0=x"},
       "Hits",
       "Hits",
       "",
       "",
       {"x"},
       {}},
      {"only the first separator splits", {"DTITLE=A / B / C"}, "A", "B / C", "", "", {}, {}},
      {"a value over several lines is joined",
       {"DTITLE=The Long Artist Name / The Long Al", "DTITLE=bum Name", "TTITLE0=Part",
        "TTITLE0= one", "EXTT0=a", "EXTT0=b"},
       "The Long Artist Name",
       "The Long Album Name",
       "",
       "",
       {"Part one"},
       {"ab"}},
      {"keywords inside values are text",
       {"DTITLE=A / B", "TTITLE0=DYEAR=2020 remix", "TTITLE1=DTITLE=x", "TTITLE2=Three"},
       "A",
       "B",
       "",
       "",
       {"DYEAR=2020 remix", "DTITLE=x", "Three"},
       {}},
      {"TTITLE1 is not TTITLE10 or TTITLE11",
       {"TTITLE0=t0", "TTITLE10=t10", "TTITLE11=t11", "TTITLE1=t1", "TTITLE2=t2", "TTITLE3=t3",
        "TTITLE4=t4", "TTITLE5=t5", "TTITLE6=t6", "TTITLE7=t7", "TTITLE8=t8", "TTITLE9=t9"},
       "",
       "",
       "",
       "",
       {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10", "t11"},
       {}},
      {"escapes",
       {"DTITLE=A\\tB / C\\\\D", "TTITLE0=Line\\none", "TTITLE1=C:\\\\new"},
       "A\tB",
       "C\\D",
       "",
       "",
       {"Line\r\none", "C:\\new"},
       {}},
      {"a gap ends the titles",
       {"TTITLE0=a", "TTITLE1=b", "TTITLE3=d", "EXTT1=x"},
       "",
       "",
       "",
       "",
       {"a", "b"},
       {}},
      {"empty values", {"DTITLE=", "DYEAR=", "DGENRE=", "TTITLE0="}, "", "", "", "", {""}, {}},
      {"comments, the status line and blanks",
       {"210 rock 890e120a CD database entry follows", "# TTITLE0=comment", " TTITLE0=indented",
        "=nothing", "TTITLE0=real", "."},
       "",
       "",
       "",
       "",
       {"real"},
       {}},
      {"line ends of every kind",
       {"DTITLE=A / B\rDYEAR=2001\nDGENRE=Jazz\r\nTTITLE0=x"},
       "A",
       "B",
       "2001",
       "Jazz",
       {"x"},
       {}},
      {"UTF-8 stays",
       {"DTITLE=Čechomor / Proměny", "TTITLE0=Мой путь ☃"},
       "Čechomor",
       "Proměny",
       "",
       "",
       {"Мой путь ☃"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CD_record r = Parse(Lines(c.lines));
    EXPECT_EQ(r.Artist, c.artist);
    EXPECT_EQ(r.Album, c.album);
    EXPECT_EQ(r.Year, c.year);
    EXPECT_EQ(r.Genre, c.genre);
    for (std::size_t i = 0; i < kCDRecordTracks; ++i) {
      EXPECT_EQ(r.TrackTitles[i], i < c.titles.size() ? c.titles[i] : "") << i;
      EXPECT_EQ(r.TrackExtras[i], i < c.extras.size() ? c.extras[i] : "") << i;
    }
  }
}

TEST(FreeDBParseEntry, KeepsWhatTheEntryLacksAndIgnoresTracksFrom100) {
  CD_record before;
  before.Artist = "Old artist";
  before.Genre = "Old genre";
  before.Year = "1980";
  std::vector<std::string> lines{"DGENRE=", "DYEAR="};
  for (int n = 0; n <= 120; ++n)
    lines.push_back("TTITLE" + std::to_string(n) + "=T" + std::to_string(n));
  lines.push_back("EXTT100=beyond");
  lines.push_back("EXTT999999999999999999999=beyond");
  const CD_record r = Parse(Lines(lines), before);
  EXPECT_EQ(r.Artist, "Old artist");
  EXPECT_EQ(r.Genre, "Old genre");  // an empty DGENRE leaves the genre alone
  EXPECT_EQ(r.Year, "");            // an empty DYEAR is an empty year
  EXPECT_EQ(r.TrackTitles[0], "T0");
  EXPECT_EQ(r.TrackTitles[99], "T99");
  for (const std::string& extra : r.TrackExtras) EXPECT_EQ(extra, "");
}

TEST(FreeDBParseEntry, TracksCountUpToTheFirstGap) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::size_t tracks;
  };
  const Case cases[] = {
      {"no track", {"DTITLE=A / B"}, 0},
      {"one track", {"DTITLE=A / B", "TTITLE0=x"}, 1},
      {"an empty title is a track", {"TTITLE0=x", "TTITLE1=", "TTITLE2=z"}, 3},
      {"a gap ends the tracks", {"TTITLE0=x", "TTITLE1=y", "TTITLE3=w"}, 2},
      {"no track 0", {"TTITLE1=y"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Parse(Lines(c.lines)).Tracks, c.tracks);
  }
  std::vector<std::string> many;
  for (int n = 0; n <= 120; ++n) many.push_back("TTITLE" + std::to_string(n) + "=T");
  EXPECT_EQ(Parse(Lines(many)).Tracks, 100u);
}

// A local file must look like an xmcd entry before the writer takes it: the signature or a
// DTITLE line, and a track title.
TEST(FreeDBEntryFile, WhatIsAnEntry) {
  struct Case {
    const char* what;
    std::string text;
    bool entry;
  };
  const Case cases[] = {
      {"a whole entry", "# xmcd\n#\nDISCID=12345678\nDTITLE=A / B\nTTITLE0=x\n", true},
      {"signature and a title", "# xmcd CD database file\r\nTTITLE0=x\r\n", true},
      {"DTITLE and a title, no signature", "DTITLE=A / B\nTTITLE0=x\n", true},
      {"a later track only", "# xmcd\nTTITLE7=x\n", true},
      {"empty", "", false},
      {"one line of text", "hello\n", false},
      {"random bytes", std::string("\x00\x9f\xff=\x01\nTT\x02", 9), false},
      {"signature only", "# xmcd\n", false},
      {"DTITLE only", "DTITLE=A / B\nDYEAR=2001\n", false},
      {"a title without signature or DTITLE", "TTITLE0=x\n", false},
      {"signature not on the first line", "hello\n# xmcd\nTTITLE0=x\n", false},
      {"DTITLE inside a comment", "# DTITLE=A\nTTITLE0=x\n", false},
      {"track 100 is no CD track", "# xmcd\nTTITLE100=x\n", false},
      {"TTITLE without a number", "# xmcd\nTTITLE=x\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TFreeDBBase::NotAnEntryReason(c.text).empty(), c.entry);
  }
}

TEST(FreeDBUnescape, OnePassFromTheLeft) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"a\\nb", "a\r\nb"},
      {"a\\Nb", "a\r\nb"},
      {"a\\tb\\Tc", "a\tb\tc"},
      {"a\\\\b", "a\\b"},
      {"\\\\n", "\\n"},  // an escaped backslash, then the letter n
      {"\\\\\\n", "\\\r\n"},
      {"\\x\\", "\\x\\"},  // unknown escapes and a last backslash stay
      {"\\", "\\"},
      {"", ""},
      {"Zürich\\n", "Zürich\r\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TFreeDBBase::Unescape(in), out) << in;
}

TEST(FreeDBMatches, EachAnswerKindIsListedRight) {
  using M = std::vector<std::vector<std::string>>;  // category, disc ID, title
  struct Case {
    const char* what;
    std::string answer;
    M matches;
  };
  const Case cases[] = {
      {"one exact match on the status line",
       "200 rock 890e120a Artist / Album\r\n",
       {{"rock", "890e120a", "Artist / Album"}}},
      {"exact matches",
       "210 Found exact matches, list follows (until terminating `.')\r\n"
       "rock 890e120a Artist / Album\r\nmisc 890e120a Other / Record\r\n.\r\n",
       {{"rock", "890e120a", "Artist / Album"}, {"misc", "890e120a", "Other / Record"}}},
      {"inexact matches, LF line ends",
       "211 Found inexact matches, list follows (until terminating `.')\n"
       "jazz 7a0b9c08  Spaced / Title  \n.\n",
       {{"jazz", "7a0b9c08", "Spaced / Title"}}},
      {"no match", "202 No match for disc ID 890e120a.\r\n", {}},
      {"a failed request", "-1", {}},
      {"fewer than three lines", "210 Found exact matches\r\nrock 890e120a Cut / Off\r\n", {}},
      {"an empty list", "211 Found inexact matches\r\n.\r\n", {}},
      {"lines after the terminator",
       "210 x\r\nrock 890e120a A / B\r\n.\r\nrock 11111111 C\r\n",
       {{"rock", "890e120a", "A / B"}}},
      {"a line without a space",
       "210 x\r\nnonsense\r\nrock 890e120a A / B\r\n.\r\n",
       {{"rock", "890e120a", "A / B"}}},
      {"a title of UTF-8",
       "200 folk 12345678 Čechomor / Proměny",
       {{"folk", "12345678", "Čechomor / Proměny"}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TFreeDBMatch> got = TFreeDBBase::ReadMatches(c.answer);
    ASSERT_EQ(got.size(), c.matches.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Category, c.matches[i][0]);
      EXPECT_EQ(got[i].DiscID, c.matches[i][1]);
      EXPECT_EQ(got[i].Title, c.matches[i][2]);
    }
  }
}

TEST(FreeDBMatches, NoMatchReasonIsTheFailureOrTheStatusLine) {
  TFreeDBReply failed;
  failed.Failure = "500 Invalid hello";
  EXPECT_EQ(TFreeDBBase::NoMatchReason(failed), "500 Invalid hello");
  TFreeDBReply none;
  none.Text = "202 No match for disc ID 890e120a.\r\n";
  EXPECT_EQ(TFreeDBBase::NoMatchReason(none), "202 No match for disc ID 890e120a.");
}

TEST(FreeDBHello, UserAndHostFromTheAddress) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "roriroz+roriroz.localhost+Roriroz+v1.2.3.4"},
      {"ann@example.org", "ann+example.org+Roriroz+v1.2.3.4"},
      {"  ann@example.org ", "ann+example.org+Roriroz+v1.2.3.4"},
      {"ann.lee@mail.example.org", "ann.lee+mail.example.org+Roriroz+v1.2.3.4"},
      // A "+" would split the field and a "&" add a parameter: both are encoded.
      {"ann+cd@example.org", "ann%2Bcd+example.org+Roriroz+v1.2.3.4"},
      {"a&proto=1@x.org", "a%26proto%3D1+x.org+Roriroz+v1.2.3.4"},
      {"a@b@x.org", "a%40b+x.org+Roriroz+v1.2.3.4"},
      {"no address", "roriroz+roriroz.localhost+Roriroz+v1.2.3.4"},
      {"@example.org", "roriroz+roriroz.localhost+Roriroz+v1.2.3.4"},
      {"ann@", "roriroz+roriroz.localhost+Roriroz+v1.2.3.4"},
  };
  for (const auto& [email, hello] : cases) {
    EXPECT_EQ(TFreeDBBase(email, "1.2.3.4").Hello(), hello) << email;
  }
  EXPECT_NE(TFreeDBBase().Hello().find("+Roriroz+v"), std::string::npos);
}

TEST(FreeDBCommands, FormatsAndFilledCommands) {
  const TFreeDBBase db("ann@example.org", "1.2.3.4");
  const std::string hello = "&hello=ann+example.org+Roriroz+v1.2.3.4&proto=6";
  EXPECT_EQ(db.DiscIdCommandFormat(), "cmd=discid+%s" + hello);
  EXPECT_EQ(db.QueryCommandFormat(), "cmd=cddb+query+%s" + hello);
  EXPECT_EQ(db.ReadCommandFormat(), "cmd=cddb+read+%s+%s" + hello);
  EXPECT_EQ(db.DiscIdCommand("3+150+300+450+9"), "cmd=discid+3+150+300+450+9" + hello);
  EXPECT_EQ(db.QueryCommand("890e120a", "3+150+300+450+9"),
            "cmd=cddb+query+890e120a+3+150+300+450+9" + hello);
  EXPECT_EQ(db.QueryCommand("-1", "1+150+2"), "cmd=cddb+query+-1+1+150+2" + hello);
  EXPECT_EQ(db.ReadCommand("rock", "890e120a"), "cmd=cddb+read+rock+890e120a" + hello);
  // Typed IDs cannot add words or parameters to the command.
  EXPECT_EQ(db.ReadCommand("rock x&proto=1", "%s+1"),
            "cmd=cddb+read+rock%20x%26proto%3D1+%25s%2B1" + hello);
}

TEST(FreeDBFrames, SecondsToFramesRoundsUp) {
  const std::pair<double, int> cases[] = {{0, 0},
                                          {2, 150},
                                          {3, 225},
                                          {0.01, 1},
                                          {215.4, 16155},
                                          {1.0 / 75, 1},
                                          {12617 / 75.0, 12617},
                                          {168.227, 12618},
                                          {-1, 0},
                                          {1e12, 2147483647}};
  for (const auto& [seconds, frames] : cases)
    EXPECT_EQ(TFreeDBBase::SecondsToFrames(seconds), frames) << seconds;
}

TEST(FreeDBFrames, TableOfContentsOfARealCD) {
  const std::vector<std::int64_t> frames{12617, 27720, 22738, 30185, 24705,
                                         33750, 32475, 30920, 32195, 22880};
  const TTrackTable t = TFreeDBBase::MakeTrackTable(frames);
  EXPECT_EQ(t.Offsets, (std::vector<std::int64_t>{150, 12767, 40487, 63225, 93410, 118115, 151865,
                                                  184340, 215260, 247455}));
  EXPECT_EQ(t.LeadOut, 270335);
  EXPECT_EQ(t.Seconds(), 3604);
  EXPECT_EQ(t.Text(), "10+150+12767+40487+63225+93410+118115+151865+184340+215260+247455+3604");
  EXPECT_EQ(TFreeDBBase::LocalDiscID(t), "890e120a");
}

TEST(FreeDBFrames, TablesNoCDCanHave) {
  const TTrackTable one = TFreeDBBase::MakeTrackTable({16155});
  EXPECT_EQ(one.Text(), "1+150+217");
  EXPECT_TRUE(TFreeDBBase::LocalDiscID(one).has_value());
  EXPECT_EQ(TFreeDBBase::LocalDiscID(TFreeDBBase::MakeTrackTable({})), std::nullopt);
  EXPECT_EQ(
      TFreeDBBase::LocalDiscID(TFreeDBBase::MakeTrackTable(std::vector<std::int64_t>(100, 750))),
      std::nullopt);
  EXPECT_TRUE(
      TFreeDBBase::LocalDiscID(TFreeDBBase::MakeTrackTable(std::vector<std::int64_t>(99, 750))));
}

TEST(FreeDBServerURL, HostOrBase) {
  const std::pair<std::string, std::string> cases[] = {
      {"gnudb.gnudb.org", "http://gnudb.gnudb.org/~cddb/cddb.cgi"},
      {" 127.0.0.1:8880 ", "http://127.0.0.1:8880/~cddb/cddb.cgi"},
      {"https://gnudb.gnudb.org", "https://gnudb.gnudb.org/~cddb/cddb.cgi"},
      {"https://gnudb.gnudb.org/", "https://gnudb.gnudb.org/~cddb/cddb.cgi"},
      {"http://x.org/~cddb/cddb.cgi", "http://x.org/~cddb/cddb.cgi"},
      {"http://x.org/mirror", "http://x.org/mirror/~cddb/cddb.cgi"},
  };
  for (const auto& [server, url] : cases) EXPECT_EQ(TFreeDBBase::ServerURL(server), url);
}

TEST(FreeDBEntryFile, Utf8OrTheCodePage) {
  EXPECT_EQ(EntryFileText("DTITLE=Čechomor", "ISO-8859-1"), "DTITLE=Čechomor");
  EXPECT_EQ(EntryFileText("DTITLE=Caf\xe9", "ISO-8859-1"), "DTITLE=Café");
  EXPECT_EQ(EntryFileText("DTITLE=\xc8"
                          "echomor",
                          "windows-1250"),
            "DTITLE=Čechomor");
}

}  // namespace

// The client against the tests' CDDB server on 127.0.0.1: what a folder lookup sends, how
// every kind of answer is read, and what a read gives.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/HttpRequest.h"
#include "freedb/clFreeDBBase.h"
#include "support/CdFiles.h"
#include "support/CddbServer.h"
#include "support/Fixture.h"
#include "support/LoopbackHttpServer.h"

namespace {

const char* const kDiscIdAnswer = "200 Disc ID is 890e120a\r\n";
const char* const kTenTrackQuery =
    "cddb query 890e120a 10 150 12767 40487 63225 93410 118115 151865 184340 215260 247455 3604";

class FreeDBServer : public ::testing::Test {
 protected:
  TCddbServer& server_ = CddbServer();
  TFreeDBBase db_{"ann@example.org", "1.2.3.4"};
};

TEST_F(FreeDBServer, FolderLookupSendsTheTableTheHelloAndTheDiscId) {
  fixture::TempDir dir;
  cd::WriteAlbum(dir, cd::kTenTracks);
  server_.Answer({{"discid", 200, kDiscIdAnswer},
                  {"cddb query", 200,
                   "210 Found exact matches, list follows (until terminating `.')\r\n"
                   "rock 890e120a Artist / Album\r\n.\r\n"}});
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  const TFreeDBLookup lookup =
      db_.QueryFolder(dir.path().string(), false, server_.Host(),
                      [&](std::size_t i, std::size_t n) { progress.emplace_back(i, n); });

  EXPECT_EQ(lookup.Table.Offsets, cd::kTenTrackOffsets);
  EXPECT_EQ(lookup.Table.Seconds(), 3604);
  EXPECT_EQ(lookup.LocalID, "890e120a");
  EXPECT_EQ(lookup.DiscID, "890e120a");
  ASSERT_EQ(progress.size(), 10u);
  EXPECT_EQ(progress.back(), (std::pair<std::size_t, std::size_t>{9, 10}));
  const std::vector<TCddbRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].cmd,
            "discid 10 150 12767 40487 63225 93410 118115 151865 184340 215260 247455 3604");
  EXPECT_EQ(requests[1].cmd, kTenTrackQuery);
  for (const TCddbRequest& r : requests) {
    EXPECT_EQ(r.hello, "ann example.org Roriroz v1.2.3.4");
    EXPECT_EQ(r.proto, "6");
    EXPECT_EQ(r.params, (std::vector<std::string>{"cmd", "hello", "proto"}));
    EXPECT_EQ(r.contentType, "application/octet-stream");
    EXPECT_EQ(r.path, "/~cddb/cddb.cgi");
    EXPECT_EQ(r.version, "HTTP/1.0");
  }
  const std::vector<TFreeDBMatch> matches = TFreeDBBase::ReadMatches(lookup.QueryReply.Text);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].Title, "Artist / Album");
}

TEST_F(FreeDBServer, DiscIdFromTheServerWhenItGivesOneElseTheLocalOne) {
  struct Case {
    const char* what;
    TCddbRule discid;
    const char* used;
  };
  const Case cases[] = {
      {"the server's ID", {"discid", 200, "200 Disc ID is 12345678\r\n"}, "12345678"},
      {"no line end", {"discid", 200, "200 Disc ID is abcdef01"}, "abcdef01"},
      {"a refusal", {"discid", 200, "500 Unrecognized command.\r\n"}, "890e120a"},
      {"an HTTP error", {"discid", 404, "not here"}, "890e120a"},
      {"no ID in the answer", {"discid", 200, "200 OK\r\n"}, "890e120a"},
      {"too many digits", {"discid", 200, "200 Disc ID is 1890e120a\r\n"}, "890e120a"},
  };
  fixture::TempDir dir;
  cd::WriteAlbum(dir, cd::kTenTracks);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Answer({c.discid, {"cddb query", 200, "202 No match found\r\n"}});
    const TFreeDBLookup lookup = db_.QueryFolder(dir.path().string(), false, server_.Host());
    EXPECT_EQ(lookup.DiscID, c.used);
    const std::vector<TCddbRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].cmd.substr(0, 19), std::string("cddb query ") + c.used);
  }
}

TEST_F(FreeDBServer, EveryAnswerKind) {
  struct Case {
    const char* what;
    TCddbRule query;
    std::size_t matches;
    std::string failure;  // empty: the answer is kept
  };
  const Case cases[] = {
      {"200: one exact match", {"cddb query", 200, "200 rock 890e120a Artist / Album\r\n"}, 1, ""},
      {"210: exact matches",
       {"cddb query", 200,
        "210 Found exact matches\r\nrock 890e120a A / B\r\nmisc 890e120a C / D\r\n.\r\n"},
       2,
       ""},
      {"211: inexact matches",
       {"cddb query", 200, "211 Found inexact matches\r\nrock 890e1209 A / B\r\n.\r\n"},
       1,
       ""},
      {"202: no match", {"cddb query", 200, "202 No match for disc ID 890e120a.\r\n"}, 0, ""},
      {"403: damaged entry",
       {"cddb query", 200, "403 Database entry is corrupt.\r\n"},
       0,
       "403 Database entry is corrupt."},
      {"500: refused hello", {"cddb query", 200, "500 Invalid hello\r\n"}, 0, "500 Invalid hello"},
      {"an HTTP error", {"cddb query", 503, "busy\r\n"}, 0, "HTTP 503: busy"},
      {"200 with an empty body", {"cddb query", 200, ""}, 0, "empty answer"},
      {"an answer over 1 MiB",
       {"cddb query", 200, "210 x\r\n", "", 200000},
       0,
       "the answer is larger than 1048576 bytes"},
  };
  fixture::TempDir dir;
  cd::WriteAlbum(dir, {750, 1500});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Answer({{"discid", 200, "200 Disc ID is 0a000202\r\n"}, c.query});
    const TFreeDBLookup lookup = db_.QueryFolder(dir.path().string(), false, server_.Host());
    EXPECT_EQ(TFreeDBBase::ReadMatches(lookup.QueryReply.Text).size(), c.matches);
    EXPECT_EQ(lookup.QueryReply.Failed(), !c.failure.empty());
    if (!c.failure.empty()) {
      EXPECT_EQ(TFreeDBBase::NoMatchReason(lookup.QueryReply), c.failure);
    }
  }
}

TEST_F(FreeDBServer, DefaultHelloWithoutAnAddressAndTheRefusalKept) {
  fixture::TempDir dir;
  cd::WriteAlbum(dir, {750});
  // Like today's service: a hello without a real user is refused.
  server_.Answer({{"cddb query", 200, "200 rock 0a000201 A / B\r\n", "ann "},
                  {"cddb query", 200, "500 Invalid hello\r\n"},
                  {"discid", 200, "500 Invalid hello\r\n"}});
  const TFreeDBLookup lookup =
      TFreeDBBase("", "1.2.3.4").QueryFolder(dir.path().string(), false, server_.Host());
  EXPECT_EQ(server_.Requests().at(0).hello, "roriroz roriroz.localhost Roriroz v1.2.3.4");
  EXPECT_EQ(TFreeDBBase::NoMatchReason(lookup.QueryReply), "500 Invalid hello");
  const TFreeDBLookup named = db_.QueryFolder(dir.path().string(), false, server_.Host());
  EXPECT_EQ(TFreeDBBase::ReadMatches(named.QueryReply.Text).size(), 1u);
}

TEST_F(FreeDBServer, ReadFillsTheRecord) {
  server_.Answer({{"cddb read rock 890e120a", 200,
                   Entry({"# xmcd", "DISCID=890e120a", "DTITLE=Čechomor / Proměny", "DYEAR=2001",
                          "DGENRE=Folk", "TTITLE0=Mezi horami", "TTITLE1=Proměny \\\\ live",
                          "EXTT0=first", "EXTT1="})},
                  {"cddb read", 200, "401 rock 00000000 No such CD entry in database.\r\n"}});
  const TFreeDBReply reply = db_.ReadAlbum("rock", "890e120a", server_.Host());
  ASSERT_FALSE(reply.Failed()) << reply.Failure;
  EXPECT_EQ(server_.Requests().at(0).cmd, "cddb read rock 890e120a");
  CD_record r;
  TFreeDBBase::ParseEntry(reply.Text, r);
  EXPECT_EQ(r.Artist, "Čechomor");
  EXPECT_EQ(r.Album, "Proměny");
  EXPECT_EQ(r.Year, "2001");
  EXPECT_EQ(r.Genre, "Folk");
  EXPECT_EQ(r.TrackTitles[0], "Mezi horami");
  EXPECT_EQ(r.TrackTitles[1], "Proměny \\ live");
  EXPECT_EQ(r.TrackTitles[2], "");
  EXPECT_EQ(r.TrackExtras[0], "first");

  const TFreeDBReply missing = db_.ReadAlbum("rock", "00000000", server_.Host());
  EXPECT_TRUE(missing.Failed());
  EXPECT_EQ(missing.Failure, "401 rock 00000000 No such CD entry in database.");
}

TEST_F(FreeDBServer, FullBaseAndUnreachableServers) {
  server_.Answer({{"cddb read", 200, Entry({"DTITLE=A / B"})}});
  EXPECT_FALSE(db_.ReadAlbum("rock", "890e120a", "http://" + server_.Host() + "/").Failed());
  // A server that does not speak TLS on an https base fails; nothing falls back to http.
  const TFreeDBReply tls = db_.ReadAlbum("rock", "890e120a", "https://" + server_.Host());
  EXPECT_TRUE(tls.Failed());
  EXPECT_FALSE(tls.Failure.empty());
  const TFreeDBReply refused = db_.ReadAlbum("rock", "890e120a", "127.0.0.1:1");
  EXPECT_TRUE(refused.Failed());
  EXPECT_FALSE(refused.Failure.empty());
  const TFreeDBReply other = db_.ReadAlbum("rock", "890e120a", "file:///etc/passwd#");
  EXPECT_TRUE(other.Failed());
}

TEST_F(FreeDBServer, EmptyFolderSendsNothing) {
  fixture::TempDir dir;
  server_.Answer({});
  const TFreeDBLookup lookup = db_.QueryFolder(dir.path().string(), false, server_.Host());
  EXPECT_TRUE(lookup.QueryReply.Failed());
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace

namespace {

// A server that takes each request and never answers.
class FreeDBSilentServer : public ::testing::Test {
 protected:
  TLoopbackHttpServer hanging_{TLoopbackHttpServer::Hang()};
  TFreeDBBase db_{"ann@example.org", "1.2.3.4"};
  fixture::TempDir dir_;
  void SetUp() override { cd::WriteAlbum(dir_, cd::kTenTracks); }
};

TEST_F(FreeDBSilentServer, TheDiscIdAndTheQueryShareOneTimeOut) {
  db_.TimeoutSeconds = 1;
  const TFreeDBLookup lookup = db_.QueryFolder(dir_.path().string(), false, hanging_.Url());
  EXPECT_TRUE(lookup.QueryReply.Failed());
  EXPECT_TRUE(lookup.QueryReply.TimedOut);
  EXPECT_EQ(hanging_.Requests().size(), 1u) << "the query waits no second time-out";
}

TEST_F(FreeDBSilentServer, AnAbortEndsTheLookupAtOnce) {
  THttpAbort abort;
  std::thread stopper([&] {
    hanging_.WaitForRequests(1);
    abort.Abort();
  });
  const auto start = std::chrono::steady_clock::now();
  const TFreeDBLookup lookup =
      db_.QueryFolder(dir_.path().string(), false, hanging_.Url(), {}, &abort);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(45));
  EXPECT_TRUE(lookup.QueryReply.Stopped);
  EXPECT_EQ(hanging_.Requests().size(), 1u);
  EXPECT_TRUE(db_.ReadAlbum("rock", "890e120a", hanging_.Url(), &abort).Stopped)
      << "an abandoned abort sends nothing more";
}

}  // namespace

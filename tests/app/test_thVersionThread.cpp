#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/clTrans.h"
#include "app/thVersionThread.h"
#include "support/Fixture.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestHost.h"

using fixture::TempDir;

namespace {

void LoadLanguage(const TempDir& dir, const std::string& body) {
  const std::string path = dir / "lang.xml";
  fixture::WriteFile(path, fixture::B("<lang app=\"Roriroz\">" + body + "</lang>"));
  Translator.LoadLanguageFile(path);
}

TEST(CompareVersions, ComparesThreePartsAsNumbers) {
  struct TCase {
    const char* current;
    const char* latest;
    std::optional<int> result;
  };
  const TCase cases[] = {
      {"3.2.7.0", "3.2.8", -1},
      {"3.2.7.0", "3.2.7.9", 0},  // a fourth part is never compared
      {"3.2.7.0", "3.2.7", 0},
      {"3.3.0.0", "3.2.99", 1},
      {"9.99.99.0", "10.0.0", -1},  // numbers, not text
      {"3.2.7.0", "4", -1},         // the first part decides; the rest is never reached
      {"3.2.7.0", "3.2", std::nullopt},
      {"3.2.7.0", "3.x.1", std::nullopt},
      {"3.2.7.0", "3.2.7 ", std::nullopt},
      {"3.2.7.0", "3.2.-1", std::nullopt},
      {"3.2.7.0", "3.2.+8", std::nullopt},
      {"3.2.7.0", "", std::nullopt},
      {"3.2.7.0", "3.2.99999999999999999999", std::nullopt},
      {"3..7.0", "3.2.7", std::nullopt},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(CompareVersions(c.current, c.latest), c.result) << c.current << " vs " << c.latest;
  }
}

TEST(VersionCheckRequest, AddsTheQueryToTheServerAddress) {
  struct TCase {
    const char* server;
    const char* url;
  };
  const TCase cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/?program=roriroz&ver=3.2.7.0"},
      {"http://example.org/", "http://example.org/?program=roriroz&ver=3.2.7.0"},
      {"HTTPS://example.org/check", "HTTPS://example.org/check?program=roriroz&ver=3.2.7.0"},
      {"ftp://example.org/", ""},
      {"file:///etc/passwd", ""},
      {"example.org", ""},
      {"http://example.org/?x=1", ""},
      {"http://example.org/a b", ""},
      {"http:///", ""},
      {"", ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(VersionCheckRequestURL(c.server, "3.2.7.0"), c.url) << c.server;
  }
}

TEST(VersionCheckRequest, TheSettingWinsOverTheBuiltInServer) {
  EXPECT_EQ(VersionCheckServer("http://127.0.0.1:1/"), "http://127.0.0.1:1/");
}

// One check of the program's flow, against a real server on 127.0.0.1.
class VersionThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadLanguage(scratch, ""); }

  struct TRun {
    std::vector<TVersionMessage> boxes;
    int progressWindows = 0;
    bool closed = false;
  };
  TRun Check(const std::string& server, const std::string& current, bool interactive) {
    TTestHost host;
    TRun run;
    Tth_VersionThread::Start(host, nullptr, current, interactive, server,
                             [&](const TVersionMessage& m) { run.boxes.push_back(m); });
    run.progressWindows = host.progressWindowsOpened;
    run.closed = host.Closed();
    return run;
  }

  TempDir scratch;
};

TEST_F(VersionThreadTest, EveryAnswerInBothModes) {
  enum TExpect { kNewer, kCurrent, kError };
  struct TCase {
    const char* name;
    std::string reply;  // empty: the port is closed
    const char* current;
    TExpect expect;
    std::string newerText = "";
  };
  using S = TLoopbackHttpServer;
  const TCase cases[] = {
      {"newer", S::Reply("roriroz\r\n3.2.8\r\nFaster.\r\nSafer.\r\n"), "3.2.7.0", kNewer,
       "What's new?\r\n\r\nFaster.\r\nSafer.\r\n"},
      {"fourth part ignored", S::Reply("roriroz\n3.2.7.9\n"), "3.2.7.0", kCurrent},
      {"older answer", S::Reply("roriroz\n3.2.99\n"), "3.3.0.0", kCurrent},
      {"numbers not text", S::Reply("roriroz\r3.0.0\r10.0.0 is out\r"), "2.99.99.0", kNewer,
       "What's new?\r\n\r\n10.0.0 is out\r\n"},
      {"ten against nine", S::Reply("roriroz\n10.0.0"), "9.99.99.0", kNewer, "What's new?\r\n\r\n"},
      {"notes kept as sent", S::Reply("roriroz\n3.2.8\n<b>bold</b> <a href=\"x\">link</a>\n\nend"),
       "3.2.7.0", kNewer, "What's new?\r\n\r\n<b>bold</b> <a href=\"x\">link</a>\r\n\r\nend\r\n"},
      {"any status counts", S::Reply("roriroz\n3.2.8\n", 500), "3.2.7.0", kNewer,
       "What's new?\r\n\r\n"},
      {"first line in other case", S::Reply("Roriroz\n3.2.8\n"), "3.2.7.0", kError},
      {"no version line", S::Reply("roriroz\n"), "3.2.7.0", kError},
      {"unreadable version", S::Reply("roriroz\n3.2\n"), "3.2.7.0", kError},
      {"empty answer", S::Reply(""), "3.2.7.0", kError},
      {"garbage", S::Reply("<html><body>It works!</body></html>"), "3.2.7.0", kError},
      {"not HTTP at all", "\x01\x02garbage\r\n\r\n", "3.2.7.0", kError},
      {"huge body", S::Reply("roriroz\n3.2.8\n" + std::string(64 * 1024, 'x')), "3.2.7.0", kError},
      {"closed port", "", "3.2.7.0", kError},
  };
  for (const TCase& c : cases) {
    for (const bool interactive : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (interactive ? ", interactive" : ", silent"));
      std::optional<TLoopbackHttpServer> server;
      std::string url = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
      if (!c.reply.empty()) {
        server.emplace([&](const std::string&) { return c.reply; });
        url = server->Url();
      }
      const TRun run = Check(url, c.current, interactive);
      if (server) {
        ASSERT_EQ(server->Requests().size(), 1u);
        EXPECT_EQ(server->Requests()[0].substr(0, server->Requests()[0].find("\r\n")),
                  std::string("GET /?program=roriroz&ver=") + c.current + " HTTP/1.0");
      }
      EXPECT_EQ(run.progressWindows, interactive ? 1 : 0);
      EXPECT_EQ(run.closed, interactive);
      if (c.expect == kNewer) {
        ASSERT_EQ(run.boxes.size(), 1u);  // in both modes
        EXPECT_EQ(run.boxes[0].caption, "New version found!");
        EXPECT_EQ(run.boxes[0].text, c.newerText);
        EXPECT_EQ(run.boxes[0].style, kVersionBoxInfo);
      } else if (!interactive) {
        EXPECT_TRUE(run.boxes.empty());
      } else if (c.expect == kCurrent) {
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].caption, "No new version found");
        EXPECT_EQ(run.boxes[0].text,
                  "Using current version (" + std::string(c.current).substr(0, 5) + ").");
        EXPECT_EQ(run.boxes[0].style, kVersionBoxInfo);
      } else {
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].caption, "Error!");
        EXPECT_EQ(run.boxes[0].text, "An error occured during new version check.");
        EXPECT_EQ(run.boxes[0].style, kVersionBoxError);
        EXPECT_FALSE(run.boxes[0].reason.empty());
      }
    }
  }
}

TEST_F(VersionThreadTest, WithoutAServerSilentDoesNothingAndInteractiveFails) {
  const TRun silent = Check("", "3.2.7.0", false);
  EXPECT_TRUE(silent.boxes.empty());
  EXPECT_EQ(silent.progressWindows, 0);

  const TRun interactive = Check("", "3.2.7.0", true);
  ASSERT_EQ(interactive.boxes.size(), 1u);
  EXPECT_EQ(interactive.boxes[0].style, kVersionBoxError);
  EXPECT_EQ(interactive.boxes[0].reason, "no version-check server is set");
  EXPECT_TRUE(interactive.closed);

  const TRun notHttp = Check("file:///etc/passwd", "3.2.7.0", true);
  ASSERT_EQ(notHttp.boxes.size(), 1u);
  EXPECT_EQ(notHttp.boxes[0].style, kVersionBoxError);
}

TEST_F(VersionThreadTest, TheHugeBodyIsRefusedAtTheLimit) {
  // A body of exactly 64 KiB is still read; one byte more is a check error.
  const std::string head = "roriroz\n3.2.8\n";
  for (const std::size_t size : {std::size_t{64 * 1024}, std::size_t{64 * 1024 + 1}}) {
    const std::string body = head + std::string(size - head.size(), 'n');
    for (const bool chunked : {false, true}) {
      // Without a length the limit must hold while the body streams in.
      const std::string reply =
          chunked ? "HTTP/1.0 200 OK\r\n\r\n" + body : TLoopbackHttpServer::Reply(body);
      TLoopbackHttpServer server([&](const std::string&) { return reply; });
      const TRun run = Check(server.Url(), "3.2.7.0", true);
      ASSERT_EQ(run.boxes.size(), 1u);
      EXPECT_EQ(run.boxes[0].style, size <= 64 * 1024 ? kVersionBoxInfo : kVersionBoxError)
          << size << (chunked ? " without a length" : " with a length");
    }
  }
}

// The texts are looked up when the end notice runs on the user-interface thread, so a
// language file loaded while the request ran is the one the box speaks.
class TLoadingHost : public TTestHost {
 public:
  std::function<void()> beforeStep;
  void Synchronize(const std::function<void()>& step) override {
    if (beforeStep) std::exchange(beforeStep, nullptr)();
    step();
  }
};

TEST_F(VersionThreadTest, TextsComeFromTheLanguageInPlaceAtTheEndNotice) {
  TLoopbackHttpServer server(
      [](const std::string&) { return TLoopbackHttpServer::Reply("roriroz\n0.0.1\n"); });
  TLoadingHost host;
  host.beforeStep = [&] {
    LoadLanguage(scratch,
                 "<NewVer><NoNewVersionFound value=\"Nová verze nebyla nalezena\"/>"
                 "<UsingActualVer value=\"Používáte aktuální verzi (%s).\"/></NewVer>");
  };
  std::vector<TVersionMessage> boxes;
  Tth_VersionThread::Start(host, nullptr, "3.2.7.0", true, server.Url(),
                           [&](const TVersionMessage& m) { boxes.push_back(m); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Nová verze nebyla nalezena");
  EXPECT_EQ(boxes[0].text, "Používáte aktuální verzi (3.2.7).");
}

TEST_F(VersionThreadTest, AnAbandonedCheckEndsAtOnceAndShowsNothing) {
  TLoopbackHttpServer server(TLoopbackHttpServer::Hang());
  std::thread closing([&] {
    server.WaitForRequests(1);
    AbandonRunningVersionChecks();
  });
  TTestHost host;
  std::vector<TVersionMessage> boxes;
  // A time-out of an hour: only the abandonment can end this request in a test's time.
  Tth_VersionThread::Start(
      host, nullptr, "3.2.7.0", true, server.Url(),
      [&](const TVersionMessage& m) { boxes.push_back(m); }, 3600);
  closing.join();
  server.WaitForClientClose();
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(host.Closed());  // its progress window went with the program
}

}  // namespace

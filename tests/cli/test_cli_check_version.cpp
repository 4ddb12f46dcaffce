// `roriroz-cli check-version` as a user runs it, against servers on 127.0.0.1.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Deployment.h"
#include "support/Fixture.h"
#include "support/LoopbackHttpServer.h"

using fixture::TempDir;

namespace {

struct TResult {
  int code = -1;
  std::string out, err;
};

class CliCheckVersion : public ::testing::Test {
 protected:
  TResult Cli(std::vector<std::string> args) const {
    const std::string outPath = dir_ / ".out", errPath = dir_ / ".err";
    const std::string config = dir_ / "config";
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(RORIROZ_CLI_PATH),
                              const_cast<char*>("check-version")};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(RORIROZ_CLI_PATH, argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, fixture::ReadText(outPath),
            fixture::ReadText(errPath)};
  }
  void WriteSettings(const std::string& text) const {
    std::filesystem::create_directories(dir_ / "config/Roriroz");
    fixture::WriteFile(dir_ / "config/Roriroz/roriroz.ini", fixture::B(text));
  }

  TempDir dir_;
};

TLoopbackHttpServer::TScript Answer(const std::string& body) {
  return [body](const std::string&) { return TLoopbackHttpServer::Reply(body); };
}

TEST_F(CliCheckVersion, PrintsTheBoxOfEachOutcome) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  struct TCase {
    const char* name;
    std::string body;  // empty: the closed port
    int code;
    std::string out, err;
  };
  const TCase cases[] = {
      {"newer", "roriroz\r\n99.0.0\r\nFaster.\r\n", 0,
       "New version found!\nWhat's new?\n\nFaster.\n", ""},
      {"current", "roriroz\n0.1.0\n", 0, "No new version found\nUsing current version (0.1.0).\n",
       ""},
      {"other service", "<html></html>", 1, "",
       "Error!\nAn error occured during new version check.\nroriroz-cli check-version: the "
       "answer does not come from a Roriroz version server\n"},
      {"closed port", "", 1, "", "Error!\nAn error occured during new version check.\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string url = closed;
    std::unique_ptr<TLoopbackHttpServer> server;
    if (!c.body.empty()) {
      server = std::make_unique<TLoopbackHttpServer>(Answer(c.body));
      url = server->Url();
    }
    const TResult r = Cli({"--url", url});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
}

TEST_F(CliCheckVersion, TakesTheServerFromTheSettingsOnlyWhenAsked) {
  TLoopbackHttpServer server(Answer("roriroz\n0.1.0\n"));
  WriteSettings("[Global]\nVersionCheckURL=" + server.Url() + "\n");
  EXPECT_EQ(Cli({"--settings"}).code, 0);
  EXPECT_EQ(server.Requests().size(), 1u);
  // --url wins over the settings.
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  EXPECT_EQ(Cli({"--settings", "--url", closed}).code, 1);
  EXPECT_EQ(server.Requests().size(), 1u);
  if (std::string(RORIROZ_VERSION_CHECK_URL).empty()) {
    // Without --settings the build's server counts, and this build has none.
    const TResult r = Cli({});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no version-check server is set"), std::string::npos) << r.err;
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST_F(CliCheckVersion, RefusesAPathArgument) {
  EXPECT_EQ(Cli({"/tmp"}).code, 2);
}

// An https server on 127.0.0.1 with a certificate that nobody signed: the check must refuse
// it rather than believe whoever answers.
TEST_F(CliCheckVersion, HttpsCertificatesAreVerified) {
  const std::string cert = dir_ / "cert.pem", key = dir_ / "key.pem";
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
      "/CN=127.0.0.1 -keyout " +
      key + " -out " + cert + " 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl is not installed";
  const std::string portFile = dir_ / "port";
  const std::string script =
      "import http.server, ssl, sys\n"
      "class H(http.server.BaseHTTPRequestHandler):\n"
      "  def do_GET(self):\n"
      "    self.send_response(200); self.end_headers(); self.wfile.write(b'roriroz\\n99.0.0\\n')\n"
      "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
      "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); c.load_cert_chain(sys.argv[1], sys.argv[2])\n"
      "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
      "open(sys.argv[3] + '.tmp', 'w').write(str(s.server_port))\n"
      "import os; os.rename(sys.argv[3] + '.tmp', sys.argv[3])\n"
      "s.handle_request()\n";
  fixture::WriteFile(dir_ / "server.py", fixture::B(script));
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/usr/bin/python3", "python3", (dir_ / "server.py").c_str(), cert.c_str(), key.c_str(),
          portFile.c_str(), nullptr);
    _exit(127);
  }
  while (access(portFile.c_str(), F_OK) != 0) {
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the https server did not start";
    usleep(10000);
  }
  const TResult r = Cli({"--url", "https://127.0.0.1:" + fixture::ReadText(portFile)});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("certificate"), std::string::npos) << r.err;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

#pragma once
// The tests' CDDB server: cddb_server.py on 127.0.0.1, started once per test program, with
// answers set per test and every request recorded.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "support/Fixture.h"

struct TCddbRule {
  TCddbRule(std::string cmd, int status, std::string body, std::string hello = "", int repeat = 1)
      : cmd(std::move(cmd)),
        status(status),
        body(std::move(body)),
        hello(std::move(hello)),
        repeat(repeat) {}
  std::string cmd;  // the decoded command begins so ("discid", "cddb query", "cddb read rock")
  int status;
  std::string body;
  std::string hello;  // when not empty, the decoded hello must begin so
  int repeat;         // the body this many times
};

struct TCddbRequest {
  std::string raw, cmd, hello, proto, contentType, path, version;
  std::vector<std::string> params;  // the form's parameter names, sorted
};

class TCddbServer {
 public:
  // The running server, started from `script` at the first call (see CddbServer() below).
  static TCddbServer& Get(const std::string& script);
  ~TCddbServer();

  // "127.0.0.1:PORT"
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  // Replaces the answers and forgets the requests seen so far.
  void Answer(const std::vector<TCddbRule>& rules);
  std::vector<TCddbRequest> Requests() const;

 private:
  explicit TCddbServer(const std::string& script);
  fixture::TempDir dir_;
  std::string rules_, log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The server of tests/freedb/cddb_server.py; the test programs know the source folder.
#ifdef RORIROZ_SOURCE_DIR
inline TCddbServer& CddbServer() {
  return TCddbServer::Get(RORIROZ_SOURCE_DIR "/tests/freedb/cddb_server.py");
}
#endif

// Answers of the kinds a CDDB server gives.
std::string Entry(const std::vector<std::string>& lines);  // "210 ..." + lines + "."

#include "support/CddbServer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

extern char** environ;

namespace {

const char* const kPython = "/usr/bin/python3";

std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace

TCddbServer& TCddbServer::Get(const std::string& script) {
  static TCddbServer server(script);
  return server;
}

TCddbServer::TCddbServer(const std::string& scriptPath)
    : rules_(dir_ / "rules.json"), log_(dir_ / "requests.log") {
  Answer({});
  int out[2];
  if (pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string script = scriptPath;
  std::string python = kPython;
  std::vector<char*> argv{python.data(), script.data(), rules_.data(), log_.data(), nullptr};
  const int rc = posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) pid_ = -1;
  if (pid_ > 0) port_ = std::atoi(ReadLine(out[0]).c_str());
  close(out[0]);
}

TCddbServer::~TCddbServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

void TCddbServer::Answer(const std::vector<TCddbRule>& rules) {
  nlohmann::json list = nlohmann::json::array();
  for (const TCddbRule& r : rules)
    list.push_back({{"cmd", r.cmd},
                    {"status", r.status},
                    {"body", r.body},
                    {"hello", r.hello},
                    {"repeat", r.repeat}});
  const std::string temp = rules_ + ".new";
  std::ofstream(temp) << list.dump();
  std::rename(temp.c_str(), rules_.c_str());  // never half a file for a request to read
  std::ofstream(log_, std::ios::trunc);
}

std::vector<TCddbRequest> TCddbServer::Requests() const {
  std::vector<TCddbRequest> out;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;
    TCddbRequest r{j["raw"],         j["cmd"],  j["hello"],   j["proto"],
                   j["contentType"], j["path"], j["version"], {}};
    for (const auto& p : j["params"]) r.params.push_back(p);
    out.push_back(r);
  }
  return out;
}

std::string Entry(const std::vector<std::string>& lines) {
  std::string text = "210 rock 890e120a CD database entry follows (until terminating `.')\r\n";
  for (const std::string& l : lines) text += l + "\r\n";
  return text + ".\r\n";
}

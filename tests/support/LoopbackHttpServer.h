#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP server on 127.0.0.1 (a free port) for the tests of the program's HTTP
// clients. Each connection's request head is read, recorded and answered by the script's
// raw reply; then the connection is closed. A hanging server reads the request and never
// answers, until the client gives up or the server stops.
class TLoopbackHttpServer {
 public:
  using TScript = std::function<std::string(const std::string& request)>;

  explicit TLoopbackHttpServer(TScript script);
  ~TLoopbackHttpServer();
  TLoopbackHttpServer(const TLoopbackHttpServer&) = delete;
  TLoopbackHttpServer& operator=(const TLoopbackHttpServer&) = delete;

  // A server that reads each request and holds its connection open without answering.
  static TScript Hang();
  // A reply "HTTP/1.0 <status>" with a Content-Length and the body.
  static std::string Reply(const std::string& body, int status = 200);

  int Port() const { return port_; }
  std::string Url() const;                    // http://127.0.0.1:PORT
  std::vector<std::string> Requests() const;  // the request heads, in arrival order
  // Waits until `count` requests have arrived.
  void WaitForRequests(std::size_t count) const;
  // Waits until a client closed a connection the server held open (Hang).
  void WaitForClientClose() const;

 private:
  void Serve();
  void Handle(int client);

  TScript script_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // a pipe that ends the serving loop
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> requests_;
  int clientCloses_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 that was free a moment ago and has no listener now.
int ClosedLoopbackPort();

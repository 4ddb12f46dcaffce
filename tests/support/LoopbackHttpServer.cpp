#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

const char kHangMark[] = "\x01hang";

int BoundLoopbackSocket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind on 127.0.0.1 failed");
  }
  port = ntohs(a.sin_port);
  return fd;
}

std::string ReadHead(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return head;
}

void SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client gave up; that is its right
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

TLoopbackHttpServer::TLoopbackHttpServer(TScript script) : script_(std::move(script)) {
  listener_ = BoundLoopbackSocket(port_);
  if (::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(listener_);
    throw std::runtime_error("listen failed");
  }
  thread_ = std::thread([this] { Serve(); });
}

TLoopbackHttpServer::~TLoopbackHttpServer() {
  (void)!::write(wake_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

TLoopbackHttpServer::TScript TLoopbackHttpServer::Hang() {
  return [](const std::string&) { return std::string(kHangMark); };
}

std::string TLoopbackHttpServer::Reply(const std::string& body, int status) {
  return "HTTP/1.0 " + std::to_string(status) + " Status\r\nContent-Type: text/plain\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string TLoopbackHttpServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> TLoopbackHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TLoopbackHttpServer::WaitForRequests(std::size_t count) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return requests_.size() >= count; });
}

void TLoopbackHttpServer::WaitForClientClose() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return clientCloses_ > 0; });
}

void TLoopbackHttpServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Handle(client);
    ::close(client);
  }
}

void TLoopbackHttpServer::Handle(int client) {
  const std::string head = ReadHead(client);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(head);
  }
  changed_.notify_all();
  const std::string reply = script_(head);
  if (reply != kHangMark) {
    SendAll(client, reply);
    return;
  }
  // Held open until the client closes it or the server stops.
  pollfd fds[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  char byte;
  while (::poll(fds, 2, -1) >= 0) {
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0 && ::recv(client, &byte, 1, 0) <= 0) break;
  }
  {
    std::lock_guard lock(mutex_);
    ++clientCloses_;
  }
  changed_.notify_all();
}

int ClosedLoopbackPort() {
  int port = 0;
  ::close(BoundLoopbackSocket(port));
  return port;
}

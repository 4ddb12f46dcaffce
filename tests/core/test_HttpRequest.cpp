// The HTTP helper against a server on 127.0.0.1 that never answers: abandoned from another
// thread, and a deadline shared by requests in a row.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/HttpRequest.h"
#include "support/LoopbackHttpServer.h"

namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

THttpRequest To(const TLoopbackHttpServer& server) {
  THttpRequest request;
  request.url = server.Url() + "/";
  request.timeoutSeconds = 90;
  return request;
}

TEST(HttpRequest, AnAbortFromAnotherThreadEndsTheWaitAtOnce) {
  TLoopbackHttpServer hanging(TLoopbackHttpServer::Hang());
  THttpAbort abort;
  std::thread stopper([&] {
    hanging.WaitForRequests(1);
    abort.Abort();
  });
  const auto start = steady_clock::now();
  const THttpAnswer answer = HttpPerform(To(hanging), &abort);
  stopper.join();
  EXPECT_LT(steady_clock::now() - start, seconds(45)) << "the time-out is 90 s";
  EXPECT_FALSE(answer.received);
  EXPECT_TRUE(answer.abandoned);
  EXPECT_FALSE(answer.timedOut);
  hanging.WaitForClientClose();
}

TEST(HttpRequest, ADeadlineEndsTheRequestBeforeItsTimeOut) {
  TLoopbackHttpServer hanging(TLoopbackHttpServer::Hang());
  THttpRequest request = To(hanging);
  request.deadline = steady_clock::now() + seconds(1);
  const auto start = steady_clock::now();
  const THttpAnswer answer = HttpPerform(request);
  EXPECT_LT(steady_clock::now() - start, seconds(45)) << "the time-out is 90 s";
  EXPECT_TRUE(answer.timedOut);
  EXPECT_FALSE(answer.abandoned);
  EXPECT_FALSE(answer.received);
}

TEST(HttpRequest, ARequestPastItsDeadlineIsNotSent) {
  TLoopbackHttpServer hanging(TLoopbackHttpServer::Hang());
  THttpRequest request = To(hanging);
  request.deadline = steady_clock::now() - seconds(1);
  const THttpAnswer answer = HttpPerform(request);
  EXPECT_TRUE(answer.timedOut);
  EXPECT_FALSE(answer.received);
  EXPECT_TRUE(hanging.Requests().empty());
}

}  // namespace

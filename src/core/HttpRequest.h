#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

// One HTTP request over libcurl. Only http:// and https:// addresses are taken; https
// certificates and host names are verified (libcurl's defaults); no proxy from the
// environment is used and redirects are not followed.
struct THttpRequest {
  std::string url;
  std::string postBody;  // sent as a POST with `contentType` when not empty, else a GET
  std::string contentType;
  long timeoutSeconds = 90;
  // When set, the request ends by then at the latest: one limit for several requests in a
  // row. A request whose deadline has passed is not sent.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // An answer body larger than this is a failure: a broken or hostile server must not be
  // able to fill the memory.
  std::size_t maxBodyBytes = 64 * 1024;
};

struct THttpAnswer {
  bool received = false;  // an HTTP answer arrived, whatever its status
  long status = 0;
  std::string body;
  std::string error;       // why nothing usable arrived, in libcurl's words or ours
  bool timedOut = false;   // the time-out or the deadline ran out
  bool abandoned = false;  // THttpAbort ended it
};

// Lets another thread abandon a request in flight: the request ends at once with an error,
// not when its time-out runs out.
class THttpAbort {
 public:
  void Abort();
  bool Aborted() const { return aborted_.load(); }

 private:
  friend class THttpTransfer;
  std::mutex mutex_;
  std::atomic<bool> aborted_{false};
  void* multi_ = nullptr;  // the transfer's CURLM while one runs
};

// Sends the request and waits for the answer or the failure.
THttpAnswer HttpPerform(const THttpRequest& request, THttpAbort* abort = nullptr);

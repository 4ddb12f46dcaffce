#pragma once

#include <cstddef>
#include <string>

// One HTTP/1.0 POST through libcurl: no proxy, no redirects, http and https only, the
// certificates of https checked.
struct THttpResult {
  bool Done = false;  // an answer arrived whole
  long Status = 0;    // its HTTP status
  std::string Body;
  std::string Error;  // why no answer arrived, as libcurl tells it
};

struct THttpRequest {
  std::string URL;
  std::string Body;
  std::string ContentType = "application/octet-stream";
  long TimeoutSeconds = 60;
  std::size_t MaxBytes = 1 << 20;  // a longer answer is a failure
};

THttpResult HttpPost(const THttpRequest& request);

#include "freedb/clHttpPost.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TSlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct TSink {
  std::string* body;
  std::size_t max;
  bool tooLong = false;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<TSink*>(user);
  const std::size_t n = size * count;
  if (sink->body->size() + n > sink->max) {
    sink->tooLong = true;
    return 0;  // ends the transfer with a write error
  }
  sink->body->append(data, n);
  return n;
}

void SetOptions(CURL* c, const THttpRequest& r, curl_slist* headers, TSink& sink, char* error) {
  curl_easy_setopt(c, CURLOPT_URL, r.URL.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.Body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.Body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy from the environment either
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, r.TimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // workers call this from their own threads
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
}

}  // namespace

THttpResult HttpPost(const THttpRequest& request) {
  InitCurlOnce();
  THttpResult result;
  std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
  if (!curl) {
    result.Error = "the HTTP client could not start";
    return result;
  }
  const std::string type = "Content-Type: " + request.ContentType;
  std::unique_ptr<curl_slist, TSlistDeleter> headers(curl_slist_append(nullptr, type.c_str()));
  char error[CURL_ERROR_SIZE] = {};
  TSink sink{&result.Body, request.MaxBytes};
  SetOptions(curl.get(), request, headers.get(), sink, error);
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    result.Body.clear();
    result.Error = sink.tooLong ? "the answer is larger than " +
                                      std::to_string(request.MaxBytes / 1024) + " KiB"
                                : (error[0] != '\0' ? error : curl_easy_strerror(code));
    return result;
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.Status);
  result.Done = true;
  return result;
}

#include "core/HttpRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

void InitCurlOnce() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

struct TEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TMultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct TListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct TSink {
  std::string* body;
  std::size_t limit;
  bool overflow = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<TSink*>(user);
  const std::size_t n = size * count;
  if (sink->body->size() + n > sink->limit) {
    sink->overflow = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  sink->body->append(data, n);
  return n;
}

}  // namespace

void THttpAbort::Abort() {
  std::lock_guard lock(mutex_);
  aborted_ = true;
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// Runs one easy handle inside a multi handle, so that THttpAbort can wake the wait.
class THttpTransfer {
 public:
  THttpTransfer(CURL* easy, THttpAbort* abort) : easy_(easy), abort_(abort) {}

  CURLcode Run() {
    std::unique_ptr<CURLM, TMultiDeleter> multi(curl_multi_init());
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (!Register(multi.get())) return CURLE_ABORTED_BY_CALLBACK;
    curl_multi_add_handle(multi.get(), easy_);
    CURLcode result = Loop(multi.get());
    curl_multi_remove_handle(multi.get(), easy_);
    Register(nullptr);
    return result;
  }

 private:
  // False when the request was abandoned before it started.
  bool Register(CURLM* multi) {
    if (abort_ == nullptr) return true;
    std::lock_guard lock(abort_->mutex_);
    abort_->multi_ = multi;
    return multi == nullptr || !abort_->aborted_;
  }

  CURLcode Loop(CURLM* multi) {
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
      int queued = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
        if (m->msg == CURLMSG_DONE) return m->data.result;
      }
      if (abort_ != nullptr && abort_->Aborted()) return CURLE_ABORTED_BY_CALLBACK;
      if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
    }
  }

  CURL* easy_;
  THttpAbort* abort_;
};

namespace {

long TimeoutMs(const THttpRequest& request) {
  long ms = request.timeoutSeconds * 1000;
  if (request.deadline) {
    using namespace std::chrono;
    const auto left = duration_cast<milliseconds>(*request.deadline - steady_clock::now());
    // Never 0, which libcurl reads as no time-out at all.
    ms = std::min<long>(ms, std::max<long>(1, static_cast<long>(left.count())));
  }
  return ms;
}

void SetOptions(CURL* c, const THttpRequest& request, TSink& sink, char* errorBuffer) {
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy, not even one from the environment
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, TimeoutMs(request));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  if (!request.postBody.empty()) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.postBody.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.postBody.size()));
  }
}

std::string ErrorText(CURLcode code, const TSink& sink, const char* errorBuffer,
                      std::size_t limit) {
  if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED) {
    return "the answer is larger than " + std::to_string(limit) + " bytes";
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) return "the request was abandoned";
  return errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
}

}  // namespace

THttpAnswer HttpPerform(const THttpRequest& request, THttpAbort* abort) {
  InitCurlOnce();
  THttpAnswer answer;
  if (request.deadline && std::chrono::steady_clock::now() >= *request.deadline) {
    answer.error = "the time-out ran out before the request";
    answer.timedOut = true;
    return answer;
  }
  std::unique_ptr<CURL, TEasyDeleter> easy(curl_easy_init());
  if (!easy) {
    answer.error = "the HTTP client could not start";
    return answer;
  }
  TSink sink{&answer.body, request.maxBodyBytes};
  char errorBuffer[CURL_ERROR_SIZE] = {};
  SetOptions(easy.get(), request, sink, errorBuffer);
  std::unique_ptr<curl_slist, TListDeleter> headers;
  if (!request.postBody.empty() && !request.contentType.empty()) {
    headers.reset(curl_slist_append(nullptr, ("Content-Type: " + request.contentType).c_str()));
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
  }
  const CURLcode code = THttpTransfer(easy.get(), abort).Run();
  if (code != CURLE_OK) {
    answer.error = ErrorText(code, sink, errorBuffer, request.maxBodyBytes);
    answer.timedOut = code == CURLE_OPERATION_TIMEDOUT;
    answer.abandoned = code == CURLE_ABORTED_BY_CALLBACK;
    answer.body.clear();
    return answer;
  }
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  answer.received = true;
  return answer;
}

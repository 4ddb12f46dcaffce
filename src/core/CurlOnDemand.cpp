// libcurl is opened at the first HTTP request instead of at every start of the programs.
// Linked as usual, it and the libraries it pulls in (two TLS stacks, Kerberos, LDAP, SSH,
// ...) cost each start about 8 ms of symbol binding, three times the rest of the start-up;
// `find | xargs roriroz-cli info` pays that once per batch of names.
//
// The definitions below stand in for the libcurl entry points the program calls (so the
// HTTP unit is written against libcurl as always) and forward to the library's own, bound
// with dlopen on the first call. When libcurl.so.4 cannot be opened they fail as libcurl
// does when it cannot start: no handle, an error code.
#define CURL_DISABLE_TYPECHECK  // curl_easy_setopt is defined here, not called
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

#include "core/FailureCause.h"

namespace {

struct TCurl {
  bool loaded = false;
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
};

template <typename F>
bool Bind(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

TCurl Open() {
  TCurl c;
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    SetFailureCause(dlerror());
    return c;
  }
  c.loaded =
      Bind(lib, "curl_global_init", c.global_init) && Bind(lib, "curl_easy_init", c.easy_init) &&
      Bind(lib, "curl_easy_cleanup", c.easy_cleanup) &&
      Bind(lib, "curl_easy_setopt", c.easy_setopt) &&
      Bind(lib, "curl_easy_getinfo", c.easy_getinfo) &&
      Bind(lib, "curl_easy_strerror", c.easy_strerror) &&
      Bind(lib, "curl_slist_append", c.slist_append) &&
      Bind(lib, "curl_slist_free_all", c.slist_free_all) &&
      Bind(lib, "curl_multi_init", c.multi_init) &&
      Bind(lib, "curl_multi_cleanup", c.multi_cleanup) &&
      Bind(lib, "curl_multi_add_handle", c.multi_add_handle) &&
      Bind(lib, "curl_multi_remove_handle", c.multi_remove_handle) &&
      Bind(lib, "curl_multi_perform", c.multi_perform) &&
      Bind(lib, "curl_multi_info_read", c.multi_info_read) &&
      Bind(lib, "curl_multi_poll", c.multi_poll) && Bind(lib, "curl_multi_wakeup", c.multi_wakeup);
  if (!c.loaded) SetFailureCause("libcurl.so.4 lacks a function this program needs");
  return c;
}

// Null when libcurl could not be opened; opened once, by whichever thread comes first.
const TCurl* Curl() {
  static const TCurl curl = Open();
  return curl.loaded ? &curl : nullptr;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const TCurl* c = Curl();
  return c != nullptr ? c->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const TCurl* c = Curl();
  return c != nullptr ? c->easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
  if (const TCurl* c = Curl(); c != nullptr) c->easy_cleanup(handle);
}

// The option's number tells the type of its one argument, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const TCurl* c = Curl();
  if (c == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result = CURLE_BAD_FUNCTION_ARGUMENT;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    result = c->easy_setopt(handle, option, va_arg(args, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT || option >= CURLOPTTYPE_BLOB)
    result = c->easy_setopt(handle, option, va_arg(args, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    result = c->easy_setopt(handle, option, va_arg(args, void (*)()));
  else
    result = c->easy_setopt(handle, option, va_arg(args, curl_off_t));
  va_end(args);
  return result;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const TCurl* c = Curl();
  if (c == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  const CURLcode result = c->easy_getinfo(handle, info, va_arg(args, void*));
  va_end(args);
  return result;
}

const char* curl_easy_strerror(CURLcode code) {
  const TCurl* c = Curl();
  return c != nullptr ? c->easy_strerror(code) : "libcurl.so.4 could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const TCurl* c = Curl();
  return c != nullptr ? c->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const TCurl* c = Curl(); c != nullptr) c->slist_free_all(list);
}

CURLM* curl_multi_init() {
  const TCurl* c = Curl();
  return c != nullptr ? c->multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  const TCurl* c = Curl();
  return c != nullptr ? c->multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  const TCurl* c = Curl();
  return c != nullptr ? c->multi_add_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  const TCurl* c = Curl();
  return c != nullptr ? c->multi_remove_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  const TCurl* c = Curl();
  return c != nullptr ? c->multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  const TCurl* c = Curl();
  return c != nullptr ? c->multi_info_read(multi, queued) : nullptr;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs,
                          int* ready) {
  const TCurl* c = Curl();
  return c != nullptr ? c->multi_poll(multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  const TCurl* c = Curl();
  return c != nullptr ? c->multi_wakeup(multi) : CURLM_INTERNAL_ERROR;
}

}  // extern "C"

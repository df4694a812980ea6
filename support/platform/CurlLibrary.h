// libcurl, loaded the first time a request goes out. The library and the dozens it brings along
// (TLS, compression, name lookup, Kerberos) cost every start of the program a few milliseconds in the
// dynamic loader, while most installations never download anything.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace fw::curl {

// The calls the HTTP socket makes.
struct Api {
  CURL* (*easyInit)();
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyPerform)(CURL*);
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
  const char* (*easyStrerror)(CURLcode);
  void (*easyCleanup)(CURL*);
  curl_slist* (*slistAppend)(curl_slist*, const char*);
  void (*slistFreeAll)(curl_slist*);
};

// The library's calls, loaded and set up once for the process; null, with the reason in `why`, when
// the library cannot be loaded (the request then fails like one that finds no network).
const Api* Library(std::string* why = nullptr);

// Tests: the calls every later request makes (a library that refuses an option, say); nullptr gives
// the loaded library back.
void SetLibraryForTesting(const Api* api);

// Owners of the library's handles, each freed by the library's own call whatever way the owner is left.
struct EasyCleanup {
  const Api* api;
  void operator()(CURL* handle) const { api->easyCleanup(handle); }
};
struct SlistFreeAll {
  const Api* api;
  void operator()(curl_slist* list) const { api->slistFreeAll(list); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using Slist = std::unique_ptr<curl_slist, SlistFreeAll>;

}  // namespace fw::curl

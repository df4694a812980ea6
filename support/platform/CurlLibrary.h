// libcurl, loaded the first time a request goes out. The library and the dozens it brings along
// (TLS, compression, name lookup, Kerberos) cost every start of the program a few milliseconds in the
// dynamic loader, while most installations never download anything.
#pragma once

#include <curl/curl.h>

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

}  // namespace fw::curl

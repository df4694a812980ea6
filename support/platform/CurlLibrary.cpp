// libcurl, by the file name the host gives its run-time library, opened the first time a request goes
// out.
#include "support/platform/CurlLibrary.h"

#include <atomic>

#include "support/platform/Host.h"
#include "support/platform/SharedLibrary.h"

namespace fw::curl {
namespace {

// One load attempt. On failure, why holds the first reason met.
struct Loaded {
  Api api{};
  bool ok = false;
  std::string why;
};

// Looks the symbol up by name as a function of type F. When it is missing, why names the function
// that is absent.
template <class F>
bool Bind(const SharedLibrary& library, const char* name, F& slot, std::string& why) {
  slot = library.Function<F>(name);
  if (!slot) why = host::CurlLibraryFile() + " has no " + name;
  return slot != nullptr;
}

Loaded Load() {
  Loaded l;
  const std::optional<SharedLibrary> library = SharedLibrary::Open(host::CurlLibraryFile(), l.why);
  if (!library) {
    l.why = "the HTTP library cannot be loaded: " + l.why;
    return l;
  }
  const SharedLibrary& h = *library;
  CURLcode (*globalInit)(long) = nullptr;
  Api& a = l.api;
  // The && chain stops at the first missing function, so why names that one. globalInit is called
  // only once every function is bound.
  l.ok = Bind(h, "curl_global_init", globalInit, l.why) && Bind(h, "curl_easy_init", a.easyInit, l.why) &&
         Bind(h, "curl_easy_setopt", a.easySetopt, l.why) &&
         Bind(h, "curl_easy_perform", a.easyPerform, l.why) &&
         Bind(h, "curl_easy_getinfo", a.easyGetinfo, l.why) &&
         Bind(h, "curl_easy_strerror", a.easyStrerror, l.why) &&
         Bind(h, "curl_easy_cleanup", a.easyCleanup, l.why) &&
         Bind(h, "curl_slist_append", a.slistAppend, l.why) &&
         Bind(h, "curl_slist_free_all", a.slistFreeAll, l.why);
  if (l.ok && globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    l.ok = false;
    l.why = "the HTTP library cannot be set up";
  }
  return l;
}

}  // namespace

namespace {
std::atomic<const Api*> gTestApi{nullptr};
}  // namespace

const Api* Library(std::string* why) {
  // An API set by a test skips loading altogether and leaves why untouched.
  if (const Api* api = gTestApi.load()) return api;
  // Loaded once, whichever thread asks first; the others wait for it.
  static const Loaded loaded = Load();
  // The reason is copied out only on the first-load path; a caller must not expect it after a test
  // API was set.
  if (why) *why = loaded.why;
  return loaded.ok ? &loaded.api : nullptr;
}

void SetLibraryForTesting(const Api* api) {
  gTestApi = api;
}

}  // namespace fw::curl

// libcurl on Linux: its run-time library by the name its interface has kept since 2006, found by the
// dynamic loader along the same paths it would have searched at start-up.
#include <dlfcn.h>

#include <atomic>

#include "support/platform/CurlLibrary.h"

namespace fw::curl {
namespace {

constexpr const char* kLibrary = "libcurl.so.4";

struct Loaded {
  Api api{};
  bool ok = false;
  std::string why;
};

template <class F>
bool Bind(void* handle, const char* name, F& slot, std::string& why) {
  void* symbol = ::dlsym(handle, name);
  if (!symbol) {
    why = std::string(kLibrary) + " has no " + name;
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

Loaded Load() {
  Loaded l;
  // It stays for the process: transfers may still run on worker threads at exit.
  void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* error = ::dlerror();
    l.why = "the HTTP library cannot be loaded: " + std::string(error ? error : kLibrary);
    return l;
  }
  CURLcode (*globalInit)(long) = nullptr;
  Api& a = l.api;
  l.ok = Bind(handle, "curl_global_init", globalInit, l.why) && Bind(handle, "curl_easy_init", a.easyInit, l.why) &&
         Bind(handle, "curl_easy_setopt", a.easySetopt, l.why) &&
         Bind(handle, "curl_easy_perform", a.easyPerform, l.why) &&
         Bind(handle, "curl_easy_getinfo", a.easyGetinfo, l.why) &&
         Bind(handle, "curl_easy_strerror", a.easyStrerror, l.why) &&
         Bind(handle, "curl_easy_cleanup", a.easyCleanup, l.why) &&
         Bind(handle, "curl_slist_append", a.slistAppend, l.why) &&
         Bind(handle, "curl_slist_free_all", a.slistFreeAll, l.why);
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
  if (const Api* api = gTestApi.load()) return api;
  // Loaded once, whichever thread asks first; the others wait for it.
  static const Loaded loaded = Load();
  if (why) *why = loaded.why;
  return loaded.ok ? &loaded.api : nullptr;
}

void SetLibraryForTesting(const Api* api) {
  gTestApi = api;
}

}  // namespace fw::curl

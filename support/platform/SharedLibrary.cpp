// Libraries opened with the dynamic loader.
#include "support/platform/SharedLibrary.h"

#include <dlfcn.h>

namespace fw {

std::optional<SharedLibrary> SharedLibrary::Open(const std::string& file, std::string& why) {
  // Never closed: transfers may still run on worker threads at exit, and wx cannot be started twice.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* error = ::dlerror();
    why = error ? error : file;
    return std::nullopt;
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::Symbol(const char* name) const {
  return ::dlsym(handle_, name);
}

}  // namespace fw

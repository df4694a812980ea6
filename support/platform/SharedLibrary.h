// A shared library opened with the dynamic loader while the program runs, for what most runs never
// need (libcurl, the wx module): mapping them at every start would cost each start their loading
// time. An opened library stays for the rest of the process.
#pragma once

#include <optional>
#include <string>

namespace fw {

class SharedLibrary {
 public:
  // Opens the library at a path, or, for a bare file name, the one the dynamic loader finds along
  // the paths it searched at start-up. Every symbol is bound at once, so that a library that does
  // not fit this program fails here, with the reason, and not at some later call. nullopt, with the
  // loader's reason (or else the file) in `why`, when it cannot be opened.
  static std::optional<SharedLibrary> Open(const std::string& file, std::string& why);

  // The function the library exports under this name, as the pointer type F; null when it has none.
  template <class F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(Symbol(name));
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* Symbol(const char* name) const;
  void* handle_;
};

}  // namespace fw

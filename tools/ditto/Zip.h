// Zip expansion and creation with libarchive, shared by our ditto and the bundle tool.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace tarvzip {

// Every failure: the message names the archive entry or file concerned.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Names inside archives are UTF-8, as on macOS, whatever the caller's locale: call once at start.
void UseUtf8Names();

// Expands the zip archive at `zip` into `folder`, creating the folder and its missing parents (a
// link on the way followed only when trusted, as fw::HeldFolder::Reach does). Permissions (without
// set-user and set-group bits) and symbolic links are kept. An entry that would land outside the
// folder (absolute path, "..", a write through a symbolic link, a link that points out of the
// folder), and a folder on an entry's way that is a link, is no folder or is replaced while the
// expansion runs, stop the expansion with an Error; nothing is written outside. Every item is made
// relative to the folder that holds it, held open. The "__MACOSX" folder of resource forks that
// macOS archives carry is not expanded.
void Expand(const std::filesystem::path& zip, const std::filesystem::path& folder);

// Receives the archive's bytes in order.
using Sink = std::function<void(const char* data, size_t size)>;

// Writes a deflate zip of the contents of `source` (a folder), or with keepParent of `source`
// itself as the archive's top level, to `sink`. A source that is not a folder is stored under its
// own name. Permissions and symbolic links are kept; entries come in byte order of their names,
// so equal trees give equal archives. `skip`, when it names a file inside the source (the
// archive being written), is left out.
void Create(const std::filesystem::path& source, bool keepParent, const Sink& sink,
            const std::filesystem::path& skip = {});

// Create into a file; a partly written file is removed on failure.
void CreateFile(const std::filesystem::path& source, bool keepParent, const std::filesystem::path& zip);

}  // namespace tarvzip

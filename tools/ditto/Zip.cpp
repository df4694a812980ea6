// Zip creation with libarchive, for ditto -ck and the bundle tool; the expansion is Expand.cpp.
#include "tools/ditto/Zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "tools/ditto/ZipShared.h"

namespace fs = std::filesystem;

namespace tarvzip {
namespace {

using shared::ArchiveError;
using shared::kBlock;
using shared::SystemError;

struct ArchiveWriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using WriteHandle = std::unique_ptr<archive, ArchiveWriteFree>;
using EntryHandle = std::unique_ptr<archive_entry, EntryFree>;

}  // namespace

void UseUtf8Names() {
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
}

namespace {

struct SinkState {
  const Sink* sink;
  std::string error;
};

la_ssize_t WriteToSink(archive*, void* client, const void* buffer, size_t length) {
  auto* state = static_cast<SinkState*>(client);
  try {
    (*state->sink)(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  } catch (const std::exception& ex) {
    state->error = ex.what();
    return -1;
  }
}

class ZipWriter {
 public:
  ZipWriter(const Sink& sink, const fs::path& skip) : a_(archive_write_new()), state_{&sink, {}} {
    if (!a_ || !entry_) throw Error("out of memory");
    struct stat st {};
    if (!skip.empty() && stat(skip.c_str(), &st) == 0) {
      skipDev_ = st.st_dev;
      skipIno_ = st.st_ino;
      haveSkip_ = true;
    }
    if (archive_write_set_format_zip(a_.get()) != ARCHIVE_OK ||
        archive_write_zip_set_compression_deflate(a_.get()) != ARCHIVE_OK ||
        archive_write_set_options(a_.get(), "zip:hdrcharset=UTF-8") != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a_.get(), 1) != ARCHIVE_OK ||
        archive_write_open2(a_.get(), &state_, nullptr, WriteToSink, nullptr, nullptr) != ARCHIVE_OK)
      Fail("cannot start the archive");
  }

  void AddTree(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename().string());
    if (ec) throw Error(dir.string() + ": " + ec.message());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      const fs::path path = dir / name;
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0) throw Error(SystemError(path.string()));
      if (haveSkip_ && st.st_dev == skipDev_ && st.st_ino == skipIno_) continue;
      if (S_ISDIR(st.st_mode)) {
        Add(path, prefix + name + "/", st);
        AddTree(path, prefix + name + "/");
      } else {
        Add(path, prefix + name, st);
      }
    }
  }

  void Add(const fs::path& path, const std::string& entryName, const struct stat& st) {
    const bool isFile = S_ISREG(st.st_mode), isLink = S_ISLNK(st.st_mode);
    if (!isFile && !isLink && !S_ISDIR(st.st_mode)) throw Error(path.string() + ": unsupported file type");
    // One entry object for the whole run, cleared for each item.
    archive_entry* e = entry_.get();
    archive_entry_clear(e);
    archive_entry_copy_stat(e, &st);
    // Only the modification time is part of the archive, so equal trees give equal bytes.
    archive_entry_unset_atime(e);
    archive_entry_unset_ctime(e);
    archive_entry_unset_birthtime(e);
    archive_entry_copy_pathname(e, entryName.c_str());
    if (!isFile) archive_entry_set_size(e, 0);
    if (isLink) {
      std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
      ssize_t n = readlink(path.c_str(), target.data(), target.size());
      if (n < 0) throw Error(SystemError(path.string()));
      target.resize(static_cast<size_t>(n));
      archive_entry_copy_symlink(e, target.c_str());
    }
    if (archive_write_header(a_.get(), e) != ARCHIVE_OK) Fail(path.string());
    if (isFile) WriteFileData(path);
  }

  void Close() {
    if (archive_write_close(a_.get()) != ARCHIVE_OK) Fail("cannot finish the archive");
  }

 private:
  // Reads through the one buffer of the run.
  void WriteFileData(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw Error(SystemError(path.string()));
    struct Closer {
      int fd;
      ~Closer() { close(fd); }
    } closer{fd};
    for (;;) {
      ssize_t n = read(fd, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Error(SystemError(path.string()));
      if (n == 0) break;
      if (archive_write_data(a_.get(), buffer_.data(), static_cast<size_t>(n)) < 0) Fail(path.string());
    }
  }

  [[noreturn]] void Fail(const std::string& what) {
    if (!state_.error.empty()) throw Error(state_.error);
    throw Error(what + ": " + ArchiveError(a_.get(), "archive error"));
  }

  WriteHandle a_;
  SinkState state_;
  EntryHandle entry_{archive_entry_new()};
  std::vector<char> buffer_ = std::vector<char>(kBlock);
  bool haveSkip_ = false;
  dev_t skipDev_ = 0;
  ino_t skipIno_ = 0;
};

}  // namespace

void Create(const fs::path& source, bool keepParent, const Sink& sink, const fs::path& skip) {
  struct stat st {};
  if (lstat(source.c_str(), &st) != 0) throw Error(SystemError(source.string()));
  fs::path normal = fs::absolute(source).lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();
  const std::string base = normal.filename().string();
  if (base.empty()) throw Error(source.string() + ": has no name to store");

  ZipWriter writer(sink, skip);
  if (S_ISDIR(st.st_mode)) {
    const std::string prefix = keepParent ? base + "/" : "";
    if (keepParent) writer.Add(source, prefix, st);
    writer.AddTree(source, prefix);
  } else {
    writer.Add(source, base, st);
  }
  writer.Close();
}

namespace {

// Where a path leads: its folder with every link resolved, and its own name as it stands.
fs::path Located(const fs::path& p) {
  fs::path abs = fs::absolute(p).lexically_normal();
  if (!abs.has_filename()) abs = abs.parent_path();
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(abs.parent_path(), ec);
  return (ec ? abs.parent_path() : folder) / abs.filename();
}

// An archive written over its own source, or into the folder it is made of, would destroy or
// swallow what it is meant to hold.
void RefuseOutputInSource(const fs::path& source, const struct stat& sourceStat, const fs::path& zip) {
  const fs::path from = Located(source), to = Located(zip);
  struct stat zipStat {};
  if (from == to || (lstat(zip.c_str(), &zipStat) == 0 && zipStat.st_dev == sourceStat.st_dev &&
                     zipStat.st_ino == sourceStat.st_ino))
    throw Error(zip.string() + ": the archive would replace its own source");
  if (!S_ISDIR(sourceStat.st_mode)) return;
  const std::string folder = from.string() + "/";
  if (to.string().rfind(folder, 0) == 0)
    throw Error(zip.string() + ": the archive would lie inside its own source " + source.string());
}

mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void CreateFile(const fs::path& source, bool keepParent, const fs::path& zip) {
  // Everything that can be checked before writing is checked first: a missing source or an
  // impossible output leaves an existing archive as it was.
  struct stat st {};
  if (lstat(source.c_str(), &st) != 0) throw Error(SystemError(source.string()));
  RefuseOutputInSource(source, st, zip);
  const fs::path target = fs::absolute(zip).lexically_normal();
  if (!target.has_filename()) throw Error(zip.string() + ": names a folder, not an archive");

  // The archive is written under a temporary name beside its place and renamed over it only when
  // whole, so a failure at any point leaves the previous archive untouched.
  std::string temporary =
      (target.parent_path() / ("." + target.filename().string() + ".ditto-XXXXXX")).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw Error(SystemError(zip.string()));
  std::unique_ptr<FILE, int (*)(FILE*)> f(fdopen(fd, "wb"), &std::fclose);
  try {
    if (!f) {
      close(fd);
      throw Error(SystemError(zip.string()));
    }
    if (fchmod(fd, CreationMode()) != 0) throw Error(SystemError(zip.string()));
    Sink sink = [&](const char* data, size_t size) {
      if (std::fwrite(data, 1, size, f.get()) != size) throw Error(SystemError(zip.string()));
    };
    Create(source, keepParent, sink, temporary);
    if (std::fclose(f.release()) != 0) throw Error(SystemError(zip.string()));
    if (rename(temporary.c_str(), target.c_str()) != 0) throw Error(SystemError(zip.string()));
  } catch (...) {
    f.reset();
    unlink(temporary.c_str());
    throw;
  }
}

}  // namespace tarvzip

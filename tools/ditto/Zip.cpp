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

namespace fs = std::filesystem;

namespace tarvzip {
namespace {

constexpr size_t kBlock = 64 * 1024;

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string ArchiveError(archive* a, const std::string& fallback) {
  const char* s = archive_error_string(a);
  return s ? s : fallback;
}

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ReadHandle = std::unique_ptr<archive, ArchiveFree>;
using WriteHandle = std::unique_ptr<archive, ArchiveWriteFree>;
using EntryHandle = std::unique_ptr<archive_entry, EntryFree>;

// The path's components, without empty ones and ".".
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// Why a name cannot be placed inside the folder; empty when it can.
std::string NameRefusal(const std::string& name) {
  if (!name.empty() && name[0] == '/') return "absolute path";
  for (const auto& part : Components(name))
    if (part == "..") return "path leaves the folder";
  return {};
}

// A link stays inside when its target is relative and climbs, with leading ".." only, no higher
// than the link's own folder chain, which the expansion has made of real folders. A ".." after a
// name could climb out of a folder that is itself a link, so it is not accepted.
bool LinkStaysInside(const std::string& name, const std::string& target) {
  if (target.empty() || target[0] == '/') return false;
  const size_t depth = Components(name).size() - 1;
  size_t ups = 0;
  bool sawName = false;
  for (const auto& part : Components(target)) {
    if (part == "..") {
      if (sawName || ++ups > depth) return false;
    } else {
      sawName = true;
    }
  }
  return true;
}

std::string EntryRefusal(archive_entry* e, const std::string& name) {
  std::string why = NameRefusal(name);
  if (!why.empty()) return why;
  const mode_t type = archive_entry_filetype(e);
  if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) return "unsupported entry type";
  if (const char* hard = archive_entry_hardlink(e)) {
    why = NameRefusal(hard);
    if (!why.empty()) return "hard link target: " + why;
  }
  if (type == AE_IFLNK) {
    const char* target = archive_entry_symlink(e);
    if (!target || !LinkStaysInside(name, target)) return "symbolic link points outside the folder";
  }
  return {};
}

// Works inside the destination folder, where the secure-extraction checks of libarchive apply.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) {
    saved_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved_ < 0) throw Error(SystemError("cannot open the current folder"));
    if (chdir(folder.c_str()) != 0) {
      const std::string msg = SystemError(folder.string());
      close(saved_);
      throw Error(msg);
    }
  }
  ~WorkingFolder() {
    if (fchdir(saved_) != 0) {
      // Nothing sensible is left to do: the process is ending its expansion either way.
    }
    close(saved_);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  int saved_ = -1;
};

void CopyEntryData(archive* in, archive* out, const std::string& name) {
  for (;;) {
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int rc = archive_read_data_block(in, &buf, &size, &offset);
    if (rc == ARCHIVE_EOF) return;
    if (rc != ARCHIVE_OK) throw Error(name + ": damaged archive: " + ArchiveError(in, "read error"));
    if (archive_write_data_block(out, buf, size, offset) != ARCHIVE_OK)
      throw Error(name + ": " + ArchiveError(out, "write error"));
  }
}

// ---------------------------------------------------------------- the archive's own directory

uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(Le16(p)) | static_cast<uint32_t>(Le16(p + 2)) << 16;
}
uint64_t Le64(const unsigned char* p) {
  return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

bool ReadAt(int fd, int64_t offset, unsigned char* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        pread(fd, into + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Code page 437, the zip format's own encoding of names, above ASCII.
const char* const kCodePage437[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì",      "Ä", "Å", "É", "æ", "Æ",
    "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á",      "í", "ó", "ú", "ñ", "Ñ",
    "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│",      "┤", "╡", "╢", "╖", "╕",
    "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞",      "╟", "╚", "╔", "╩", "╦",
    "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘",      "┌", "█", "▄", "▌", "▐",
    "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞",      "φ", "ε", "∩", "≡", "±",
    "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",
};

std::string FromCodePage437(const std::string& raw) {
  std::string out;
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
      out += c;
    else
      out += kCodePage437[byte - 0x80];
  }
  return out;
}

// Hosts of the "version made by" field whose file systems keep names in the DOS code page.
bool DosHost(unsigned host) {
  return host == 0 || host == 6 || host == 10 || host == 11 || host == 14;
}

// What the end of an archive says, read before libarchive sees it: libarchive looks for the end
// record only in the last 16 KiB, so an archive comment the format allows (up to 65,535 bytes)
// would hide it; an archive without entries is a whole archive that libarchive does not know; and
// a name without the UTF-8 flag from a DOS or Windows file system is in code page 437.
struct Directory {
  bool found = false;
  int64_t endRecord = 0;  // where the end-of-central-directory record starts
  uint64_t entries = 0;
  uint64_t size = 0;                         // of the central directory
  std::map<std::string, std::string> names;  // raw name -> its UTF-8 form, where the two differ
};

constexpr size_t kEndRecord = 22;
constexpr size_t kMaxComment = 65535;
constexpr uint64_t kMaxDirectoryRead = 64 * 1024 * 1024;

void ReadNames(int fd, int64_t start, uint64_t size, Directory& d) {
  if (size > kMaxDirectoryRead || start < 0) return;  // names are then taken as they are stored
  std::vector<unsigned char> cd(static_cast<size_t>(size));
  if (!ReadAt(fd, start, cd.data(), cd.size())) return;
  for (size_t at = 0; at + 46 <= cd.size() && Le32(&cd[at]) == 0x02014b50;) {
    const unsigned host = cd[at + 5];
    const bool utf8 = Le16(&cd[at + 8]) & 0x0800;
    const size_t nameLength = Le16(&cd[at + 28]);
    const size_t next = at + 46 + nameLength + Le16(&cd[at + 30]) + Le16(&cd[at + 32]);
    if (next > cd.size()) return;
    const std::string raw(reinterpret_cast<const char*>(&cd[at + 46]), nameLength);
    if (!utf8 && DosHost(host)) {
      const std::string name = FromCodePage437(raw);
      if (name != raw) d.names.emplace(raw, name);
    }
    at = next;
  }
}

Directory ReadDirectory(int fd, int64_t fileSize) {
  Directory d;
  const size_t tail = static_cast<size_t>(std::min<int64_t>(fileSize, kEndRecord + kMaxComment));
  if (tail < kEndRecord) return d;
  std::vector<unsigned char> buf(tail);
  const int64_t tailStart = fileSize - static_cast<int64_t>(tail);
  if (!ReadAt(fd, tailStart, buf.data(), buf.size())) return d;
  // The last record whose comment ends exactly at the end of the file.
  for (size_t i = tail - kEndRecord + 1; i-- > 0;) {
    if (Le32(&buf[i]) != 0x06054b50 || i + kEndRecord + Le16(&buf[i + 20]) != tail) continue;
    d.found = true;
    d.endRecord = tailStart + static_cast<int64_t>(i);
    d.entries = Le16(&buf[i + 10]);
    d.size = Le32(&buf[i + 12]);
    int64_t directoryEnd = d.endRecord;
    // Zip64: the locator just before the record leads to the larger record with the real figures.
    unsigned char locator[20], record[56];
    if (d.endRecord >= 20 && ReadAt(fd, d.endRecord - 20, locator, sizeof locator) &&
        Le32(locator) == 0x07064b50) {
      const int64_t at = static_cast<int64_t>(Le64(locator + 8));
      if (at >= 0 && at + 56 <= d.endRecord - 20 && ReadAt(fd, at, record, sizeof record) &&
          Le32(record) == 0x06064b50) {
        d.entries = Le64(record + 32);
        d.size = Le64(record + 40);
        directoryEnd = at;
      }
    }
    // Measured back from its end, so that data before the archive (a self-extractor) does not count.
    if (d.size <= static_cast<uint64_t>(directoryEnd))
      ReadNames(fd, directoryEnd - static_cast<int64_t>(d.size), d.size, d);
    break;
  }
  return d;
}

// The archive as libarchive reads it: the file up to the end of its end record, the record's
// comment length read as 0.
struct View {
  int fd = -1;
  int64_t size = 0;
  int64_t position = 0;
  int64_t commentLength = -1;  // the field's offset; -1 when the file is read as it is
  std::vector<unsigned char> buffer = std::vector<unsigned char>(kBlock);
};

la_ssize_t ViewRead(archive* a, void* client, const void** out) {
  auto* v = static_cast<View*>(client);
  const size_t want =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(v->buffer.size()), v->size - v->position));
  *out = v->buffer.data();
  if (want == 0) return 0;
  ssize_t n;
  do {
    n = pread(v->fd, v->buffer.data(), want, static_cast<off_t>(v->position));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    archive_set_error(a, errno, "read error");
    return -1;
  }
  for (int64_t at = v->commentLength; at >= 0 && at < v->commentLength + 2; ++at)
    if (at >= v->position && at < v->position + n) v->buffer[static_cast<size_t>(at - v->position)] = 0;
  v->position += n;
  return n;
}

la_int64_t ViewSeek(archive*, void* client, la_int64_t offset, int whence) {
  auto* v = static_cast<View*>(client);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? v->position : v->size;
  const int64_t to = base + offset;
  if (to < 0) return ARCHIVE_FATAL;
  v->position = std::min(to, v->size);
  return v->position;
}

la_int64_t ViewSkip(archive*, void* client, la_int64_t request) {
  auto* v = static_cast<View*>(client);
  const int64_t step = std::max<int64_t>(0, std::min<int64_t>(request, v->size - v->position));
  v->position += step;
  return step;
}

}  // namespace

void UseUtf8Names() {
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
}

void Expand(const fs::path& zip, const fs::path& folder) {
  struct stat zipStat {};
  if (stat(zip.c_str(), &zipStat) != 0) throw Error(SystemError(zip.string()));
  if (S_ISDIR(zipStat.st_mode)) throw Error(zip.string() + ": is a folder");

  View view;
  view.fd = open(zip.c_str(), O_RDONLY | O_CLOEXEC);
  if (view.fd < 0) throw Error(SystemError(zip.string()));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{view.fd};
  view.size = zipStat.st_size;
  const Directory directory = ReadDirectory(view.fd, view.size);
  if (directory.found) {
    view.size = directory.endRecord + static_cast<int64_t>(kEndRecord);
    view.commentLength = directory.endRecord + 20;
  }

  ReadHandle in(archive_read_new());
  if (!in) throw Error("out of memory");
  // Only the central directory makes an archive whole: a cut-off download must fail, not
  // expand whatever its local headers still hold.
  archive_read_support_format_zip_seekable(in.get());
  const bool empty = directory.found && directory.entries == 0 && directory.size == 0;
  if (!empty) {
    archive_read_set_callback_data(in.get(), &view);
    archive_read_set_read_callback(in.get(), ViewRead);
    archive_read_set_seek_callback(in.get(), ViewSeek);
    archive_read_set_skip_callback(in.get(), ViewSkip);
    if (archive_read_open1(in.get()) != ARCHIVE_OK)
      throw Error(zip.string() + ": " + ArchiveError(in.get(), "cannot open archive"));
  }

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    throw Error(folder.string() + ": cannot create folder" + (ec ? ": " + ec.message() : std::string()));
  }
  if (empty) return;

  WriteHandle out(archive_write_disk_new());
  if (!out) throw Error("out of memory");
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
  archive_write_disk_set_skip_file(out.get(), zipStat.st_dev, zipStat.st_ino);

  WorkingFolder inside(folder);
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(in.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN)
      throw Error(zip.string() + ": damaged archive: " + ArchiveError(in.get(), "unreadable entry"));
    const char* rawName = archive_entry_pathname(e);
    if (!rawName) throw Error(zip.string() + ": entry without a name");
    const auto encoded = directory.names.find(rawName);
    const std::string name = encoded == directory.names.end() ? std::string(rawName) : encoded->second;
    if (encoded != directory.names.end()) archive_entry_copy_pathname(e, name.c_str());
    const std::string why = EntryRefusal(e, name);
    if (!why.empty()) throw Error(name + ": refused: " + why);
    const std::vector<std::string> parts = Components(name);
    if (parts.empty()) continue;  // the folder itself
    // Resource forks and extended attributes that macOS keeps beside the files; this host has
    // nowhere to put them, and macOS itself never expands them as a folder.
    if (parts.front() == "__MACOSX") continue;
    // Set-user and set-group bits from an archive would hand its author the expanding account.
    archive_entry_set_perm(e, archive_entry_perm(e) & ~static_cast<mode_t>(S_ISUID | S_ISGID));

    rc = archive_write_header(out.get(), e);
    if (rc < ARCHIVE_WARN) throw Error(name + ": refused: " + ArchiveError(out.get(), "cannot write"));
    if (archive_entry_filetype(e) == AE_IFREG) CopyEntryData(in.get(), out.get(), name);
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      throw Error(name + ": " + ArchiveError(out.get(), "cannot finish"));
  }
  if (archive_write_close(out.get()) < ARCHIVE_WARN)
    throw Error(folder.string() + ": " + ArchiveError(out.get(), "cannot finish"));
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
